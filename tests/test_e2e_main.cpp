// End to end: the tool against the simulated cabinet on a pseudo-terminal, in this process
// (the main window's grids are read directly) and as the built program with its demonstration
// run and its pictures in both languages.
#include "app/UFrmMain.h"
#include "app/uStartup.h"
#include "cli/uCmdLine.h"
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uLocalPara.h"
#include "simharness/NetSim.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "ui/uStringGrid.h"
#include "ui/uUiSeam.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// cabinet-sim on a pseudo-terminal of its own, stopped when the test ends.
class SimulatedCabinet {
public:
    // Starts the simulator binary, whose path is fixed at build time, on a pseudo-terminal linked
    // at the given path at 19200 baud; --no-drift keeps its values fixed, so the grid texts below
    // can be exact. It succeeds only once the process has started and the link file exists, each
    // within ten seconds, because the tool cannot open the port before the simulator creates it.
    bool start(const QString& link, const QStringList& extra = {})
    {
        // The simulator's error output goes to the test output; its standard output stays in the
        // QProcess.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(ZYR_CABINET_SIM),
                       QStringList{"--pty", link, "--baud", "19200", "--no-drift"} + extra);
        if (!process_.waitForStarted(10000)) return false;
        return QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 10000);
    }
    // Asks the simulator to end and kills it if it is still running after five seconds, so no
    // simulator outlives the test and its link.
    ~SimulatedCabinet()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
};

class EndToEndTest : public ::testing::Test {
protected:
    // Each test starts from ResetAll and stops at once if its temporary directory, which holds the
    // settings and the link, could not be made.
    void SetUp() override
    {
        ResetAll();
        ASSERT_TRUE(dir_.isValid());
    }
    // Clears what a test set on shared state, above all the message-box hook, whose lambda may
    // hold references to locals of the test that just ended.
    void TearDown() override
    {
        SetSettingsFolderOverride(QString());
        TestContext().MessageBox = nullptr;
    }
    QTemporaryDir dir_;
};

TEST_F(EndToEndTest, MainWindowShowsTheSimulatedCabinet)
{
    const QString link = dir_.filePath("ttyZYR");
    SimulatedCabinet sim;
    ASSERT_TRUE(sim.start(link));

    TCmdLine options;
    QString error;
    // The command line a user would give: settings in the temporary directory, the simulator's
    // link as port, the same 19200 baud, and --connect so startup opens the port.
    ASSERT_TRUE(ParseCmdLine(
        {"zyrtool", "--settings-dir", dir_.path(), "--port", link, "--baud", "19200", "--connect"}, options,
        error))
        << error.toStdString();
    QString shown;
    // Any message box is recorded and answered Ok instead of blocking; startup is expected to show
    // none, which is checked just after Start.
    TestContext().MessageBox = ([&shown](const TMessageBoxRequest& r) {
        shown = r.text;
        return QMessageBox::Ok;
    });
    TStartup startup(options, TestContext());
    ASSERT_TRUE(startup.CreateWindows(error)) << error.toStdString();
    startup.Start();
    ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    ASSERT_TRUE(FrmCom->PortOpen());
    TFrmMain* w = startup.Main();

    // The type read is the operator's Read button; the version comes with the start.
    w->btnRead->click();
    // Replies arrive asynchronously, so the test waits up to 20 seconds until every field shows
    // the simulator's value at once instead of checking right after the click.
    const bool arrived = QTest::qWaitFor(
        [&] {
            return CellText(w->sgrdUPS_AC, 1, 1) == "230.2" && CellText(w->sgrdUPS_DC, 1, 4) == "100.0" &&
                   w->edtUpsVer->text() == "V3.10.0025" && w->edtTypeInfo->text() == "ZYR" &&
                   w->edtSysState->text() == StateText(4);
        },
        20000);
    // On a timeout the message shows what had arrived, to tell which reply is missing.
    ASSERT_TRUE(arrived) << "AC " << CellText(w->sgrdUPS_AC, 1, 1).toStdString() << " version "
                         << w->edtUpsVer->text().toStdString() << " state "
                         << w->edtSysState->text().toStdString();

    // The simulator's values, as its register image holds them for address 1.
    struct CellCase {
        // CellText takes the column before the row, so each entry is grid, column, row and
        // expected text.
        QTableWidget* grid;
        int col, row;
        const char* text;
    } cells[] = {
        {w->sgrdUPS_AC, 2, 1, "229.7"}, {w->sgrdUPS_AC, 3, 1, "230.6"}, {w->sgrdUPS_AC, 1, 3, "50.0"},
        {w->sgrdUPS_AC, 1, 7, "50.0"},  {w->sgrdUPS_DC, 1, 1, "272.0"}, {w->sgrdUPS_DC, 2, 1, "271.6"},
        {w->sgrdUPS_DC, 1, 5, "45.0"},  {w->sgrdUPS_DC, 1, 6, "25.1"},  {w->sgrdUPS_DC, 1, 7, "30.5"}};
    // A mismatch names the grid and the cell, and the loop goes on to the others.
    for (const CellCase& c : cells)
        EXPECT_EQ(CellText(c.grid, c.col, c.row), QString::fromLatin1(c.text))
            << c.grid->objectName().toStdString() << " " << c.col << "," << c.row;
    EXPECT_EQ(w->edtMdRate->text(), "50");
    EXPECT_EQ(w->edtSysState->text(), StateText(4));
    // Checks the state text both as StateText gives it and as the literal "Online".
    EXPECT_EQ(w->edtSysState->text(), "Online");
    EXPECT_GT(TestCommDebug().AckCount, 0);

    // The link button closes the line; pressed again it opens it and polling goes on.
    w->spbComLinkClick();
    EXPECT_FALSE(FrmCom->PortOpen());
    w->tmr1Timer();
    EXPECT_EQ(w->spbComLink->toolTip(), "Trun On");
    w->spbComLinkClick();
    EXPECT_TRUE(FrmCom->PortOpen());
    // After reopening, polling must not stay paused.
    EXPECT_FALSE(TestLinkState().CommPaused);
    w->tmr1Timer();
    EXPECT_EQ(w->spbComLink->toolTip(), "Trun Off");

    w->close(); // closes the port and saves the settings
    EXPECT_FALSE(FrmCom->PortOpen());
}

// A cabinet that stops answering while its line stays open: its process stopped, the pseudo-
// terminal or the TCP connection still there. The window greys its values and names the last
// reply within a poll cycle's worth of asking, and is live again once the cabinet answers.
struct SilentLine {
    // Suffix of the test name.
    const char* name;
    // True runs the simulator over Modbus TCP; false runs it on a pseudo-terminal.
    bool network;
};

class EndToEndSilent : public EndToEndTest, public ::testing::WithParamInterface<SilentLine> {};

TEST_P(EndToEndSilent, AStoppedCabinetIsNotLiveUntilItAnswersAgain)
{
    const SilentLine& line = GetParam();
    simtest::SimProcess pty;
    simtest::NetSimProcess net;
    QString port;
    QProcess* sim = nullptr;
    if (line.network) {
        ASSERT_TRUE(net.start(QStringLiteral("--tcp"), {"--no-drift"}));
        port = QStringLiteral("tcp://127.0.0.1:%1").arg(net.port());
        sim = &net.process();
    } else {
        ASSERT_TRUE(pty.start({"--baud", "19200", "--no-drift"}));
        port = pty.link();
        sim = &pty.process();
    }
    // The process id is kept for SIGSTOP and SIGCONT: stopping the process instead of ending it
    // keeps the pseudo-terminal or socket open, so only the missing replies tell.
    const auto pid = static_cast<pid_t>(sim->processId());

    TCmdLine options;
    QString error;
    ASSERT_TRUE(ParseCmdLine(
        {"zyrtool", "--settings-dir", dir_.path(), "--port", port, "--baud", "19200", "--connect"}, options,
        error))
        << error.toStdString();
    // Message boxes are answered Ok so none blocks the run.
    TestContext().MessageBox = ([](const TMessageBoxRequest&) { return QMessageBox::Ok; });
    TStartup startup(options, TestContext());
    ASSERT_TRUE(startup.CreateWindows(error)) << error.toStdString();
    startup.Start();
    TFrmMain* w = startup.Main();
    // Values count as greyed when their active text colour equals the palette's disabled text
    // colour.
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    auto colour = [](const QWidget* v) { return v->palette().color(QPalette::Active, QPalette::Text); };

    // The window must first be live and online, so greying seen later comes from the stop.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w->edtSysState->text() == "Online" && !w->ValuesStale(); }, 30000));
    ASSERT_NE(colour(w->edtSysState), grey);

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The link keeps its port open and goes on asking; only the missing replies tell.
    // (A bound on the wait, not a measure of speed.)
    const bool greyed = QTest::qWaitFor([&] { return w->ValuesStale(); }, 60000);
    // The port state is read while the simulator is still stopped, and SIGCONT is sent before the
    // assertions, so a failing assertion cannot leave the simulator stopped.
    const bool open = FrmCom->PortOpen();
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(greyed) << "still live: " << w->lblStatus->text().toStdString();
    EXPECT_TRUE(open) << "the line stayed open";
    EXPECT_TRUE(w->lblStatus->text().startsWith("Not live: last reply at "))
        << w->lblStatus->text().toStdString();
    EXPECT_EQ(colour(w->edtSysState), grey);
    EXPECT_EQ(colour(w->sgrdUPS_AC), grey);
    EXPECT_EQ(w->edtSysState->text(), "Online") << "the last values stay on screen";

    // Once continued, the simulator answers again; the status line must then be empty and the
    // colour normal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->ValuesStale(); }, 60000)) << "the cabinet answers again";
    EXPECT_EQ(w->lblStatus->text(), "");
    EXPECT_NE(colour(w->edtSysState), grey);
    w->close();
}

// Runs the silent-line test once over the pseudo-terminal and once over TCP, named Pty and
// ModbusTcp.
INSTANTIATE_TEST_SUITE_P(Lines, EndToEndSilent,
                         ::testing::Values(SilentLine{"Pty", false}, SilentLine{"ModbusTcp", true}),
                         [](const ::testing::TestParamInfo<SilentLine>& i) {
                             return std::string(i.param.name);
                         });

// The built program, as the run command starts it.
struct Shot {
    // Stem of the picture file and suffix of the test name.
    const char* name;
    // Written as Language in the settings file before the run.
    int language;
};

class ProgramTest : public ::testing::TestWithParam<Shot> {};

TEST_P(ProgramTest, DemoRunWritesItsPictureAndKeepsTheSettingsFilesPort)
{
    // The settings file is written before the run with port COM2 and 2400 baud; the demonstration
    // uses a pseudo-terminal of its own, and afterwards the file must still hold the port and baud
    // given here.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile ini(dir.filePath("UserParaIni.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[LocalPara]\nComName=COM2\nBaudRate=2400\nLanguage=%1\n")
                      .arg(GetParam().language)
                      .toUtf8());
    }
    const QString png = dir.filePath(QStringLiteral("%1.png").arg(GetParam().name));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    // The offscreen platform needs no display, and --quit-after 6 ends the run by itself; 120
    // seconds bounds the wait.
    tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
               {"-platform", "offscreen", "--demo", "--settings-dir", dir.path(), "--quit-after", "6",
                "--screenshot", png});
    ASSERT_TRUE(tool.waitForStarted(10000));
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);

    const QFileInfo info(png);
    ASSERT_TRUE(info.exists());
    EXPECT_GT(info.size(), 0);
    const QImage image(png);
    // 742 by 582 is the size of the main window's picture; later tests use it to tell the main
    // window from other views.
    EXPECT_EQ(image.size(), QSize(742, 582));

    QFile ini(dir.filePath("UserParaIni.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(saved.contains("ComName=COM2")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("BaudRate=2400")) << saved.toStdString();
    // The test wrote no PageSheet key, so finding it shows the program saved the file itself.
    EXPECT_TRUE(saved.contains("PageSheet", Qt::CaseInsensitive));
    // Only the pictures and the settings file are left: the demo's pseudo-terminal is gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// Runs the demonstration once in each language, with Language 0 and 1.
INSTANTIATE_TEST_SUITE_P(Languages, ProgramTest, ::testing::Values(Shot{"English", 0}, Shot{"Chinese", 1}),
                         [](const ::testing::TestParamInfo<Shot>& i) { return std::string(i.param.name); });

TEST(Program, HelpListsTheOptions)
{
    // With a platform named, and on a machine with no display and none named.
    const QStringList withPlatform{"-platform", "offscreen", "--help"};
    // Both runs remove every display variable; the second also names no platform, and --help must
    // still exit with 0 and list the options on standard output.
    for (const QStringList& args : {withPlatform, QStringList{"--help"}}) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"), args);
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
        EXPECT_EQ(tool.exitCode(), 0) << args.join(' ').toStdString();
        const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        for (const char* opt : {"--port", "--baud", "--connect", "--demo", "--quit-after", "--screenshot"})
            EXPECT_TRUE(out.contains(QLatin1String(opt))) << opt;
    }
}

} // namespace

namespace {

// A port that cannot open, together with --connect, must not keep the program from ending after
// --quit-after 1; it still exits with 0 and saves its settings.
TEST(Program, ATimedEndIsNotHeldOffByAPortThatCannotOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
               {"-platform", "offscreen", "--settings-dir", dir.path(), "--port", dir.filePath("no-such-tty"),
                "--connect", "--quit-after", "1"});
    ASSERT_TRUE(tool.waitForStarted(10000));
    const bool ended = tool.waitForFinished(60000);
    // On a timeout the process is killed before the assertion fails, so it does not outlive the
    // test.
    if (!ended) tool.kill(), tool.waitForFinished(5000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("UserParaIni.ini")));
}

} // namespace

namespace {

TEST(Program, WindowOptionOpensTheViewAndPicturesIt)
{
    // frmTrack is a window of its own, so its picture must not have the main window's size.
    const TProgramRun run = RunViewScreenshot(QStringLiteral("frmTrack"), 0, 6);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_FALSE(run.picture.isNull());
    EXPECT_NE(run.picture.size(), QSize(742, 582))
        << "the picture is of the trace window, not the main window";
}

TEST(Program, TheModulePageByNameIsPicturedInTheMainWindow)
{
    // TabSheet2 is a page of the main window, so the picture has the main window's size and the
    // page's name must not appear in the errors.
    const TProgramRun run = RunViewScreenshot(QStringLiteral("TabSheet2"), 0, 6);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Neither "no view is named" nor "is not shown".
    EXPECT_FALSE(run.errors.contains(QStringLiteral("TabSheet2"))) << run.errors.toStdString();
    EXPECT_EQ(run.picture.size(), QSize(742, 582));
}

TEST(Program, AnUnknownViewIsNamedAndTheMainWindowPictured)
{
    // An unknown name still ends with 0: the errors name it, list the known views, and the main
    // window is pictured instead.
    const TProgramRun run = RunViewScreenshot(QStringLiteral("frmNoSuchView"), 0, 6);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("no view is named frmNoSuchView")))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("frmTrack"))) << "the known views are listed";
    EXPECT_EQ(run.picture.size(), QSize(742, 582));
}

} // namespace
