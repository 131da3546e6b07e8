// Program start and end: the always-present windows in their order, the defaults of a first
// start, the settings saved at the end, and the run's own port kept out of the file.
#include "app/UFrmMain.h"
#include "app/uStartup.h"
#include "app/uDemoCabinet.h"
#include "cli/uCmdLine.h"
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "diag/uFrmTrack.h"
#include "model/UShareData.h"
#include "model/uLocalPara.h"
#include "records/uRecDetail.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"

#include "ui/uUiSeam.h"
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The always-present window of that class, as the start created it.
QWidget* createdWindow(const TStartup& s, const char* className)
{
    for (QObject* o : s.Created())
        if (qstrcmp(o->metaObject()->className(), className) == 0) return qobject_cast<QWidget*>(o);
    return nullptr;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ResetAll runs before every test; the tests below write LocalPara and the shared test
        // values directly, yet each expects first-start defaults, so they depend on this reset.
        ResetAll();
        // Without a valid temporary directory every settings path would be wrong, so the test
        // stops here before anything is read or written.
        ASSERT_TRUE(dir_.isValid());
    }
    // Clearing the override after each test keeps a later test from using this test's folder,
    // which QTemporaryDir deletes when the fixture is destroyed.
    void TearDown() override { SetSettingsFolderOverride(QString()); }

    // writeSettings, readSettings and the --settings-dir option all point at this one file inside
    // the temporary folder.
    QString iniPath() const { return dir_.filePath(QStringLiteral("UserParaIni.ini")); }
    // Seeds the file before TStartup reads it; the QFile closes at the end of the helper, so the
    // text is on disk before the start opens it.
    void writeSettings(const char* text)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file gives an empty string, so a later contains() check fails instead of the test
    // stopping on a read error.
    QString readSettings() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Every startup test parses the same base list: the program name, then --settings-dir with the
    // temporary folder, then the extra arguments. A parse failure is reported with its message,
    // but the options are still returned.
    TCmdLine options(QStringList extra = {})
    {
        TCmdLine o;
        QString error;
        EXPECT_TRUE(ParseCmdLine(QStringList{"zyrtool", "--settings-dir", dir_.path()} + extra, o, error))
            << error.toStdString();
        return o;
    }

    QTemporaryDir dir_;
};

TEST_F(StartupTest, WindowsAreCreatedInTheirOrderAfterTheSettingsAreRead)
{
    // The file sets protocol 2 and language 1, so the checks below can see that these values were
    // read before the windows that use them were built.
    writeSettings("[LocalPara]\ncurProtocol=2\nLanguage=1\n");
    TStartup s(options(), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error)) << error.toStdString();
    QStringList order;
    for (QObject* o : s.Created()) order << QString::fromLatin1(o->metaObject()->className());
    // The exact class names in creation order; adding, removing or reordering a window at start
    // changes this list.
    EXPECT_EQ(order, (QStringList{"TFrmMain", "TFrmCommInterface", "TFrmAbout", "TfrmTrack", "TFrmCom",
                                  "TfrmPassword", "TfrmViewMdbuff", "TfrmDict", "TfrmRecDetail", "TfrmMdbCfg",
                                  "TfrmRunTime", "TfrmEdtMdRegist"}));
    // The OPTION-port view's creation marks both codes as not read yet.
    EXPECT_EQ(TestValues().OptBaud, -1);
    EXPECT_EQ(TestValues().OptProtocol, -1);
    // The link form took the protocol the main window's creation had read.
    EXPECT_EQ(TestLinkState().ActiveProtocol, 2);
    // FrmCom is a global that window creation fills in; building it must not open the port.
    ASSERT_NE(FrmCom, nullptr);
    EXPECT_FALSE(FrmCom->PortOpen());
    TFrmMain* w = s.Main();
    // The file gives no address or module, so both start at 1.
    EXPECT_EQ(w->DevAddr, 1);
    EXPECT_EQ(w->CurModule, 1);
    EXPECT_NE(w->Journal, nullptr) << "the run's service journal is handed to the window that lists it";
    EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet1);
    // Start shows the main window; its timer is stopped at once, so no periodic tick alters the
    // state checked below.
    s.Start();
    w->tmr1->stop();
    EXPECT_TRUE(w->isVisible());
    // Language=1 from the file gives the Chinese title; the next test, with no Language key,
    // expects the English one.
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("工程工具(ZYR)"));
    // FormShow queued the version read.
    EXPECT_EQ(TestSlots()[3].Pending, FlagOn);
    EXPECT_EQ(TestSlots()[3].Func, 43);
    EXPECT_EQ(TestSlots()[3].StartReg, 2);
    ASSERT_NE(createdWindow(s, "TfrmTrack"), nullptr);
    EXPECT_FALSE(createdWindow(s, "TfrmTrack")->isVisible()); // the trace window stays hidden
    // The record detail view: hidden, on top, in its place, and the one the grid will show.
    QWidget* detail = createdWindow(s, "TfrmRecDetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail, w->RecDetail.data());
    EXPECT_FALSE(detail->isVisible());
    EXPECT_TRUE(detail->windowFlags() & Qt::WindowStaysOnTopHint);
    // The detail view gets a fixed position and size at creation, before it is ever shown.
    EXPECT_EQ(detail->pos(), QPoint(470, 200));
    EXPECT_EQ(detail->size(), QSize(432, 420));
    EXPECT_EQ(detail->windowTitle(), QStringLiteral("Record Detail"));
}

TEST_F(StartupTest, FirstStartWritesTheLineKeysAndTheEndWritesAll)
{
    // No settings file is written here, so this is a first start.
    TStartup s(options(), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    // Read after CreateWindows and before Start: the line keys are already in the file with their
    // defaults, but the menu and page keys are not yet.
    const QString first = readSettings();
    for (const char* key :
         {"ComName=COM1", "BaudRate=2400", "curProtocol=0", "ModuleNum=1", "SelectedAddr=1"})
        EXPECT_TRUE(first.contains(QLatin1String(key), Qt::CaseInsensitive)) << key;
    EXPECT_FALSE(first.contains(QLatin1String("Menu02"), Qt::CaseInsensitive));
    s.Start();
    s.Main()->tmr1->stop();
    // The file has no Language key, so the English title is used.
    EXPECT_EQ(s.Main()->windowTitle(), "Engineering Tools(ZYR)");
    bool finished = false;
    // Connected before close() because finished is checked right after close() returns, with no
    // event loop run in between.
    QObject::connect(&s, &TStartup::finished, [&finished] { finished = true; });
    LocalPara.Language = 1; // changed during the run
    // Closing the main window ends the run and writes the full settings, including the Menu and
    // PageSheet keys that the first write left out.
    s.Main()->close();
    EXPECT_TRUE(finished);
    const QString last = readSettings();
    for (const char* key : {"ComName", "BaudRate", "curProtocol", "ModuleNum", "SelectedAddr", "Language",
                            "Menu01", "Menu02", "Menu03", "Menu04", "PageSheet"})
        EXPECT_TRUE(last.contains(QLatin1String(key), Qt::CaseInsensitive)) << key;
    // The saved language is the value changed during the run (1), not the one read at start.
    EXPECT_TRUE(last.contains(QLatin1String("Language=1"), Qt::CaseInsensitive));
}

TEST_F(StartupTest, TheRunsOwnPortStaysOutOfTheFile)
{
    // The file holds COM3 and 4800, and the command line gives another port and baud, so the saved
    // file shows which pair wins.
    writeSettings("[LocalPara]\nComName=COM3\nBaudRate=4800\n");
    TStartup s(options({"--port", "/dev/ttyUSB7", "--baud", "9600"}), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    s.Main()->tmr1->stop();
    // For the run itself the command-line port and baud replace the file's values in LocalPara.
    EXPECT_EQ(LocalPara.ComName, "/dev/ttyUSB7");
    EXPECT_EQ(LocalPara.BaudRate, 9600);
    // Calling the timer handler directly refreshes the label without waiting for the timer.
    s.Main()->tmr1Timer();
    EXPECT_TRUE(s.Main()->lblCommName->text().startsWith("/dev/ttyUSB7\n9600 bps"));
    s.Main()->close();
    const QString saved = readSettings();
    // The file still holds COM3 and 4800 after the end: a port given on the command line lasts
    // only for that run.
    EXPECT_TRUE(saved.contains(QLatin1String("ComName=COM3")));
    EXPECT_TRUE(saved.contains(QLatin1String("BaudRate=4800")));
}

TEST_F(StartupTest, APortConfirmedInTheDialogIsSaved)
{
    writeSettings("[LocalPara]\nComName=COM3\nBaudRate=4800\n");
    TStartup s(options({"--port", "/dev/ttyUSB7"}), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    s.Main()->tmr1->stop();
    // The --port option marks the port as overridden until the operator confirms a port.
    ASSERT_TRUE(s.PortOverridden());
    s.Main()->PortDialogDone(true); // as the dialog reports a Confirm
    // Once the dialog is confirmed, the run's port value is saved again; a later change to COM9
    // replaces COM3 in the file.
    LocalPara.ComName = "COM9";
    s.Main()->close();
    EXPECT_TRUE(readSettings().contains(QLatin1String("ComName=COM9")));
}

TEST_F(StartupTest, TimedEndClosesTheWindowSavesAndWritesThePicture)
{
    const QString png = dir_.filePath("shot.png");
    // --quit-after is given in seconds; 0.05 becomes 50 ms, just as 1.5 becomes 1500 in
    // NoOptionChangesNothing.
    TStartup s(options({"--quit-after", "0.05", "--screenshot", png}), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    bool finished = false;
    QObject::connect(&s, &TStartup::finished, [&finished] { finished = true; });
    s.Start();
    // The timed end is driven by the event loop, so the test runs the loop for up to 30 seconds
    // until finished is emitted.
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 30000));
    ASSERT_TRUE(finished);
    EXPECT_FALSE(s.Main()->isVisible());
    QImage image(png);
    EXPECT_EQ(image.size(), QSize(742, 582));
    // PageSheet is written only at the end of a run, so finding it shows that the timed end saved
    // the settings.
    EXPECT_TRUE(readSettings().contains(QLatin1String("PageSheet"), Qt::CaseInsensitive));
}

TEST_F(StartupTest, ALinkButtonThatCannotOpenShowsTheMessage)
{
    // The port is a path inside the temporary folder that was never created, and --connect asks
    // the link to open it during Start.
    TStartup s(options({"--port", dir_.filePath("no-such-tty"), "--connect"}), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    QString shown;
    // The hook is set after CreateWindows and before Start, because the failure message appears
    // during Start. Returning Ok stands in for the operator so no real box blocks the test.
    TestContext().MessageBox = ([&shown](const TMessageBoxRequest& r) {
        shown = r.text;
        return QMessageBox::Ok;
    });
    s.Start();
    s.Main()->tmr1->stop();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(FrmCom->PortOpen());
}

// Command-line options.
struct CmdCase {
    // The arguments that follow the program name.
    QStringList args;
    // Whether ParseCmdLine is expected to accept these arguments.
    bool ok;
};

class CmdLineTest : public ::testing::TestWithParam<CmdCase> {};

TEST_P(CmdLineTest, AcceptsGoodValuesAndRefusesBadOnes)
{
    TCmdLine o;
    QString error;
    // ParseCmdLine takes the whole argument list, program name included, so the name is put in
    // front of each case.
    EXPECT_EQ(ParseCmdLine(QStringList{"zyrtool"} + GetParam().args, o, error), GetParam().ok)
        << GetParam().args.join(' ').toStdString() << ": " << error.toStdString();
    // Every refused list must come with a non-empty message.
    if (!GetParam().ok) EXPECT_FALSE(error.isEmpty());
}

// Baud must be a positive number, and --quit-after must be a non-negative number. --screenshot
// alone is refused but accepted together with --demo and --quit-after. --demo and --port exclude
// each other. With --scan, only --port is accepted among the options tried.
INSTANTIATE_TEST_SUITE_P(
    Options, CmdLineTest,
    ::testing::Values(CmdCase{{}, true}, CmdCase{{"--port", "COM3", "--baud", "9600", "--connect"}, true},
                      CmdCase{{"--demo", "--quit-after", "2.5", "--screenshot", "a.png"}, true},
                      CmdCase{{"--baud", "fast"}, false}, CmdCase{{"--baud", "0"}, false},
                      CmdCase{{"--baud", "-9600"}, false}, CmdCase{{"--quit-after", "soon"}, false},
                      CmdCase{{"--quit-after", "-1"}, false}, CmdCase{{"--screenshot", "a.png"}, false},
                      CmdCase{{"--port"}, false}, CmdCase{{"--port", " "}, false},
                      CmdCase{{"--demo", "--port", "COM2"}, false}, CmdCase{{"--bogus"}, false},
                      CmdCase{{"stray"}, false}, CmdCase{{"--scan"}, true},
                      CmdCase{{"--scan", "--port", "/dev/ttyUSB0"}, true},
                      CmdCase{{"--scan", "--baud", "9600"}, false}, CmdCase{{"--scan", "--address", "2"}, false},
                      CmdCase{{"--scan", "--demo"}, false},
                      CmdCase{{"--scan", "--port", "COM1", "--snapshot", "-"}, false}));

// --restore needs --port and a non-empty file name. --dry-run and --force are accepted only with
// --restore, and neither --backup nor --scan may be combined with it.
INSTANTIATE_TEST_SUITE_P(
    Restore, CmdLineTest,
    ::testing::Values(CmdCase{{"--port", "COM1", "--restore", "b.json"}, true},
                      CmdCase{{"--port", "COM1", "--address", "3", "--restore", "b.json", "--dry-run"}, true},
                      CmdCase{{"--port", "COM1", "--restore", "b.json", "--force"}, true},
                      CmdCase{{"--restore", "b.json"}, false}, CmdCase{{"--port", "COM1", "--restore", ""}, false},
                      CmdCase{{"--port", "COM1", "--dry-run"}, false}, CmdCase{{"--port", "COM1", "--force"}, false},
                      CmdCase{{"--port", "COM1", "--restore", "b.json", "--backup", "c.json"}, false},
                      CmdCase{{"--port", "COM1", "--restore", "b.json", "--scan"}, false}));

TEST(CmdLine, ToolkitOptionsAreLeftOutAsTheApplicationWouldTakeThem)
{
    // Toolkit options are dropped together with their values (-platform offscreen, --style fusion,
    // -qwindowtitle x), as is the valueless -reverse; the program's own options keep their order.
    EXPECT_EQ(WithoutToolkitOptions({"zyrtool", "-platform", "offscreen", "--scan", "-reverse", "--style", "fusion",
                                     "--port", "COM1", "-qwindowtitle", "x"}),
              (QStringList{"zyrtool", "--scan", "--port", "COM1"}));
    // Only options: a value that looks like one stays with its own option.
    EXPECT_EQ(WithoutToolkitOptions({"zyrtool", "--port", "style"}), (QStringList{"zyrtool", "--port", "style"}));
    // The message's trailing full stop gives way to "; see --help", and the line is prefixed with
    // the program name.
    EXPECT_EQ(UsageErrorLine("Unknown option 'bogus'."), "zyrtool: Unknown option 'bogus'; see --help");
}

TEST(CmdLine, NoOptionChangesNothing)
{
    TCmdLine o;
    QString error;
    ASSERT_TRUE(ParseCmdLine({"zyrtool"}, o, error));
    EXPECT_TRUE(o.Port.isEmpty());
    // Baud 0 and QuitAfterMs -1 mean that neither was given.
    EXPECT_EQ(o.Baud, 0);
    EXPECT_FALSE(o.Connect || o.Demo || o.Help);
    EXPECT_EQ(o.QuitAfterMs, -1);
    EXPECT_TRUE(o.Screenshot.isEmpty());
    // The same TCmdLine is reused; parsing fills in the given options, and 1.5 seconds becomes
    // 1500 ms.
    ASSERT_TRUE(ParseCmdLine({"zyrtool", "--quit-after", "1.5", "--baud", "19200"}, o, error));
    EXPECT_EQ(o.QuitAfterMs, 1500);
    EXPECT_EQ(o.Baud, 19200);
    // The help text names each of these options.
    for (const char* opt : {"--port", "--baud", "--connect", "--demo", "--quit-after", "--screenshot"})
        EXPECT_TRUE(o.HelpText.contains(QLatin1String(opt))) << opt;
}

} // namespace

namespace {

TEST_F(StartupTest, PortDialogFromTheMenuAndTheLabelDecidesWhichPortIsSaved)
{
    // The file names COM3 while the command line overrides the port, so the dialog's result
    // decides which one the file keeps.
    writeSettings("[LocalPara]\nComName=COM3\n");
    TStartup s(options({"--port", "/dev/ttyUSB7"}), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    s.Main()->tmr1->stop();
    QStringList opened;
    int answer = QDialog::Rejected;
    // Instead of showing each modal dialog, the hook records its class name and returns the
    // current answer, which the test changes between the two openings.
    TestContext().Modal = ([&](QDialog* d) {
        opened << QString::fromLatin1(d->metaObject()->className());
        return answer;
    });
    s.Main()->mni1001->trigger(); // cancelled: the run keeps its own port
    EXPECT_EQ(opened, QStringList{"TFrmCommInterface"});
    EXPECT_TRUE(s.PortOverridden());
    answer = QDialog::Accepted;
    s.Main()->lblCommNameClick(); // confirmed: the operator's choice is the file's from now on
    // Clicking the label opens the same port dialog a second time.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_FALSE(s.PortOverridden());
    // The hook is cleared because its lambda captures locals of this test that end when the test
    // returns.
    TestContext().Modal = nullptr;
}

TEST_F(StartupTest, TraceWindowOpensFromTheMenuAndTheLeds)
{
    TStartup s(options(), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    TFrmMain* w = s.Main();
    w->tmr1->stop();
    QWidget* track = createdWindow(s, "TfrmTrack");
    ASSERT_NE(track, nullptr);
    EXPECT_FALSE(track->isVisible());
    // A double-click on the receive LED shows the hidden trace window.
    w->iLedRx->doubleClicked();
    EXPECT_TRUE(track->isVisible());
    // The window is hidden again so the menu item's own effect can be seen.
    track->hide();
    w->mni4002->trigger();
    EXPECT_TRUE(track->isVisible());
    // The main window's TrackWindow is the same object the start created, so both ways open that
    // one window.
    EXPECT_EQ(static_cast<QWidget*>(w->TrackWindow.data()), track);
    bool finished = false;
    QObject::connect(&s, &TStartup::finished, [&finished] { finished = true; });
    // The Exit item ends the run in the same way as closing the window.
    w->mni1002->trigger(); // Exit
    EXPECT_TRUE(finished);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(StartupTest, ALongPortNameIsShortenedOnTheLabelButShownWhole)
{
    // A long device path that cannot fit on the label.
    const QString path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    TStartup s(options({"--port", path}), TestContext());
    QString error;
    ASSERT_TRUE(s.CreateWindows(error));
    TFrmMain* w = s.Main();
    w->tmr1->stop();
    // The window is shown so the label has a real width to shorten the text against.
    w->show();
    w->tmr1Timer();
    EXPECT_TRUE(w->lblCommName->text().startsWith(path + "\n"));
    EXPECT_TRUE(w->lblCommName->isElided());
    EXPECT_EQ(w->lblCommName->toolTip(), w->lblCommName->text());
    // A short name fits, so the label no longer shortens it.
    LocalPara.ComName = "COM1";
    w->tmr1Timer();
    EXPECT_FALSE(w->lblCommName->isElided());
    // The tip names the port whether or not the label had to shorten it.
    EXPECT_EQ(w->lblCommName->toolTip(), w->lblCommName->text());
}

} // namespace

namespace {
// A demonstration folder as a run leaves it, with the marker given (none when empty).
QString demoFolder(const QString& in, const QString& name, const QString& marker)
{
    // The folder is created under the given parent with the given name; mkpath fails the test if
    // it cannot be made.
    const QString path = QDir(in).filePath(name);
    EXPECT_TRUE(QDir().mkpath(path));
    // The marker file is "pid" and holds the marker followed by a newline.
    if (!marker.isEmpty()) WriteFile(path + "/pid", (marker + "\n").toLatin1());
    // Every folder gets an extra file, so a kept folder can be checked for its contents as well as
    // its existence.
    WriteFile(path + "/other", "x");
    return path;
}
} // namespace

// A demonstration killed outright leaves its folder: a later start removes the folders whose
// run is gone, and only those: never one whose process lives, one without the marker, one of
// another user or one of another name.
TEST(DemoFolders, OnlyTheFoldersOfRunsThatAreGoneAreRemoved)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A short process is started and waited for, so its pid belongs to a process that has already
    // ended.
    QProcess gone;
    gone.start("/bin/sleep", {"0"});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // The marker of the test process itself, which is alive for the whole test.
    const QString mine = TDemoCabinet::ProcessMarker(QCoreApplication::applicationPid());
    ASSERT_FALSE(mine.isEmpty());
    const QString reused = QStringLiteral("%1 1").arg(QCoreApplication::applicationPid()); // same pid, other start

    // Each folder below covers one case: marked by the ended process, same pid with another
    // marker, the living process, no marker, a name outside the pattern, and (as root only)
    // another owner.
    const QString dead = demoFolder(tmp.path(), "zyr-Dead01", QStringLiteral("%1 12345").arg(deadPid));
    const QString pidReused = demoFolder(tmp.path(), "zyr-Reuse1", reused);
    const QString alive = demoFolder(tmp.path(), "zyr-Alive1", mine);
    const QString unmarked = demoFolder(tmp.path(), "zyr-NoMark", QString());
    const QString otherName = demoFolder(tmp.path(), "zyrx-Dead1", QStringLiteral("%1 12345").arg(deadPid));
    QString otherUser;
    // Only root can change a folder's owner, so the other-owner case is built only when the test
    // runs as root.
    if (::geteuid() == 0) {
        otherUser = demoFolder(tmp.path(), "zyr-Other1", QStringLiteral("%1 12345").arg(deadPid));
        ASSERT_EQ(::chown(QFile::encodeName(otherUser).constData(), 65534, 65534), 0);
    }

    // Removal order is not checked, so the list is sorted before it is compared.
    QStringList removed = TDemoCabinet::RemoveAbandonedFolders(tmp.path());
    removed.sort();
    EXPECT_EQ(removed, (QStringList{dead, pidReused}));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(pidReused));
    // otherUser is empty when the test does not run as root, and is skipped then.
    for (const QString& kept : {alive, unmarked, otherName, otherUser})
        if (!kept.isEmpty()) EXPECT_TRUE(QFileInfo::exists(kept + "/other")) << kept.toStdString();

    // A demonstration's own folder carries its marker, and its start removed the dead one.
    const QString dead2 = demoFolder(tmp.path(), "zyr-Dead02", QStringLiteral("%1 12345").arg(deadPid));
    // TMPDIR is pointed at the temporary folder so the demonstration creates its folder there. It
    // is restored right after Start, before any ASSERT could return early.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    {
        TDemoCabinet demo;
        QString error;
        const bool started = demo.Start(error, QStringLiteral(ZYR_CABINET_SIM));
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        ASSERT_TRUE(started) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dead2));
        // The demonstration's own folder is the directory that holds its port.
        const QString own = QFileInfo(demo.PortPath()).absolutePath();
        // Its marker is the same one ProcessMarker gives for the test process.
        EXPECT_EQ(FileBytes(own + "/pid"), (mine + "\n").toLatin1());
        // A second sweep removes nothing, because the folder's process is still running.
        EXPECT_TRUE(TDemoCabinet::RemoveAbandonedFolders(tmp.path()).isEmpty()) << "a living run's folder stays";
    }
}
