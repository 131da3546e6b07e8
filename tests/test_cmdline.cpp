// The command line: one table of options parsed once, each value kept where the run reads it,
// each refusal told with its own words, the run's command chosen by the parse; and a command's
// port and speed handed to the link, the settings record left as it was.
#include "cli/uCmdLine.h"
#include "cli/uHeadless.h"
#include "cli/uHeadlessLink.h"
#include "comm/uFrmCom.h"
#include "model/uLocalPara.h"
#include "support/TestSupport.h"
#include "test_comm_pty.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Puts the program name in front, because ParseCmdLine takes the whole argument list with the name
// first. A failed parse is recorded with the arguments and the error text. The object is still
// returned, so the calling test goes on. The error text is copied out only when asked for.
TCmdLine parsed(const QStringList& args, QString* error = nullptr)
{
    TCmdLine o;
    QString e;
    const bool ok = ParseCmdLine(QStringList{"zyrtool"} + args, o, e);
    EXPECT_TRUE(ok) << args.join(' ').toStdString() << ": " << e.toStdString();
    if (error) *error = e;
    return o;
}

// Each option's value lands in its own field, and the run does what the options ask.
struct TTakenCase {
    // args is the command line without the program name, command is the run the parse must choose,
    // and holds checks the fields that those options set.
    QStringList args;
    TCommand command;
    std::function<bool(const TCmdLine&)> holds;
};

TEST(CmdLineTable, EveryOptionKeepsItsValue)
{
    // The cases show values being trimmed (" ZH " gives language 1). Seconds turn into
    // milliseconds (2.5 gives 2500). Help outranks a command, --serve-metrics without --address
    // lists cabinet 1, and --log-values alone keeps an interval of 1000 and a duration of -1.
    const TTakenCase cases[] = {
        {{"--port", " /dev/ttyUSB0 "},
         TCommand::Window,
         [](const TCmdLine& o) { return o.Port == "/dev/ttyUSB0"; }},
        {{"--baud", "9600"}, TCommand::Window, [](const TCmdLine& o) { return o.Baud == 9600; }},
        {{"--port", "tcp://[::1]:1502"}, TCommand::Window, [](const TCmdLine& o) { return o.Port == "tcp://[::1]:1502"; }},
        {{"--port", "rtu-tcp://gw.local:4001", "--timeout", "800"},
         TCommand::Window,
         [](const TCmdLine& o) { return o.Port == "rtu-tcp://gw.local:4001" && o.TimeoutMs == 800; }},
        {{"--demo", "--tcp"}, TCommand::Window, [](const TCmdLine& o) { return o.Demo && o.DemoTcp; }},
        {{"--connect"}, TCommand::Window, [](const TCmdLine& o) { return o.Connect; }},
        {{"--demo"}, TCommand::Window, [](const TCmdLine& o) { return o.Demo && o.Port.isEmpty(); }},
        {{"--quit-after", "2.5"}, TCommand::Window, [](const TCmdLine& o) { return o.QuitAfterMs == 2500; }},
        {{"--quit-after", "0", "--screenshot", "a.png"},
         TCommand::Window,
         [](const TCmdLine& o) { return o.QuitAfterMs == 0 && o.Screenshot == "a.png"; }},
        {{"--window", " frmTrack:btnX "},
         TCommand::Window,
         [](const TCmdLine& o) { return o.Window == "frmTrack:btnX"; }},
        {{"--settings-dir", "/tmp/z"},
         TCommand::Window,
         [](const TCmdLine& o) { return o.SettingsDir == "/tmp/z"; }},
        {{"--time-first-values"}, TCommand::Window, [](const TCmdLine& o) { return o.TimeFirstValues; }},
        {{"--print-counters"}, TCommand::Window, [](const TCmdLine& o) { return o.PrintCounters; }},
        {{"--fast"}, TCommand::Window, [](const TCmdLine& o) { return o.Fast; }},
        {{"--language", " ZH "}, TCommand::Window, [](const TCmdLine& o) { return o.Language == 1; }},
        {{"--language", "en"}, TCommand::Window, [](const TCmdLine& o) { return o.Language == 0; }},
        {{"--from", "200"}, TCommand::Window, [](const TCmdLine& o) { return o.From == 200; }},
        {{"--analysis"}, TCommand::Window, [](const TCmdLine& o) { return o.Analysis; }},
        {{"--address", "15"}, TCommand::Window, [](const TCmdLine& o) { return o.Address == 15; }},
        {{"--address", "15"},
         TCommand::Window,
         [](const TCmdLine& o) { return o.Addresses == std::vector<int>{15}; }},
        {{"--port", "C", "--address", "3, 1,12", "--serve-metrics", "9210"},
         TCommand::ServeMetrics,
         [](const TCmdLine& o) {
             // The list keeps the given order rather than sorting it, and a blank after a comma is
             // dropped. Address takes the first entry, 3.
             return o.Addresses == std::vector<int>{3, 1, 12} && o.Address == 3 && o.ServeMetrics == "9210";
         }},
        {{"--port", "C", "--serve-metrics", " 0.0.0.0:9100 "},
         TCommand::ServeMetrics,
         [](const TCmdLine& o) { return o.ServeMetrics == "0.0.0.0:9100" && o.Addresses == std::vector<int>{1}; }},
        {{"--help"}, TCommand::Help, [](const TCmdLine& o) { return o.Help; }},
        {{"--help-all"}, TCommand::Help, [](const TCmdLine& o) { return o.Help; }},
        {{"-v"}, TCommand::Version, [](const TCmdLine& o) { return o.Version; }},
        // Help wins over a command, as it did before any command ran.
        {{"--help", "--port", "C", "--snapshot", "-"},
         TCommand::Help,
         [](const TCmdLine& o) { return o.Help; }},
        {{"--port", "C", "--snapshot", "-"},
         TCommand::Snapshot,
         [](const TCmdLine& o) { return o.Snapshot == "-"; }},
        {{"--port", "C", "--download-log", "x.mdb", "--from", "3"},
         TCommand::DownloadLog,
         [](const TCmdLine& o) { return o.DownloadLog == "x.mdb" && o.From == 3; }},
        {{"--port", "C", "--backup", "b.json"},
         TCommand::Backup,
         [](const TCmdLine& o) { return o.Backup == "b.json"; }},
        {{"--port", "C", "--log-values", "v.csv", "--interval", "0.5", "--duration", "60"},
         TCommand::LogValues,
         [](const TCmdLine& o) {
             // An interval of 0.5 s becomes 500 ms, and a duration of 60 s becomes 60000 ms.
             return o.LogValues == "v.csv" && o.LogIntervalMs == 500 && o.LogDurationMs == 60000;
         }},
        {{"--port", "C", "--log-values", "v.csv"},
         TCommand::LogValues,
         [](const TCmdLine& o) { return o.LogIntervalMs == 1000 && o.LogDurationMs == -1; }},
        {{"--scan"}, TCommand::Scan, [](const TCmdLine& o) { return o.Scan && o.Port.isEmpty(); }},
        {{"--port", "C", "--restore", "r.json", "--dry-run", "--force"},
         TCommand::Restore,
         [](const TCmdLine& o) { return o.Restore == "r.json" && o.DryRun && o.Force; }},
        // A flag said twice says the same thing once more.
        {{"--connect", "--connect", "--fast", "--fast"},
         TCommand::Window,
         [](const TCmdLine& o) { return o.Connect && o.Fast; }},
    };
    for (const TTakenCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TCmdLine o = parsed(c.args);
        EXPECT_EQ(o.Command, c.command);
        // Every case checks that NeedsNoWindow holds exactly when the chosen command is not
        // Window.
        EXPECT_EQ(NeedsNoWindow(o), c.command != TCommand::Window);
        EXPECT_TRUE(c.holds(o));
    }
}

// Baud 0 stands for no speed given: without --baud the link takes the settings file's speed, as a
// later test shows.
TEST(CmdLineTable, NoOptionAsksForNothing)
{
    const TCmdLine o = parsed({});
    EXPECT_EQ(o.Command, TCommand::Window);
    EXPECT_FALSE(NeedsNoWindow(o));
    EXPECT_TRUE(o.Port.isEmpty() && o.Snapshot.isEmpty() && o.Restore.isEmpty());
    EXPECT_EQ(o.Baud, 0);
    EXPECT_EQ(o.Address, 1);
    EXPECT_EQ(o.From, 1);
    // -1 marks no --quit-after, while "--quit-after 0" gives 0, so the two stay apart.
    EXPECT_EQ(o.QuitAfterMs, -1);
}

// Each refusal with its exact words: what the operator reads on standard error.
struct TRefusedCase {
    // error is the whole message ParseCmdLine must hand back, compared character for character.
    QStringList args;
    const char* error;
};

TEST(CmdLineTable, EachMistakeIsToldInItsOwnWords)
{
    // The cases cover unknown options, missing values and stray arguments. They also cover range
    // checks that quote the rejected text, options that need another option, runs that exclude
    // each other, the rules of the address list, parsing of network ports, and --timeout, which is
    // allowed only for network links.
    const TRefusedCase cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"--port"}, "Missing value after '--port'."},
        {{"stray"}, "Unexpected argument: stray"},
        {{"--port", " "}, "--port needs a port name"},
        {{"--baud", "0"}, "--baud needs a positive whole number, not \"0\""},
        {{"--baud", "fast"}, "--baud needs a positive whole number, not \"fast\""},
        {{"--quit-after", "90000"}, "--quit-after needs a number of seconds, not \"90000\""},
        {{"--quit-after", "inf"}, "--quit-after needs a number of seconds, not \"inf\""},
        {{"--screenshot", "a.png"}, "--screenshot needs a file name and --quit-after"},
        {{"--window", " "}, "--window needs the object name of a view"},
        {{"--snapshot", ""}, "--snapshot needs a file name (\"-\" for standard output)"},
        {{"--snapshot", "s.json"}, "--snapshot needs --port"},
        {{"--download-log", "d.csv"}, "--download-log needs --port"},
        {{"--port", "C", "--download-log", ""}, "--download-log needs a file name"},
        {{"--port", "C", "--download-log", "d", "--snapshot", "s"},
         "--download-log and --snapshot are separate runs"},
        {{"--backup", "b"}, "--backup needs --port"},
        {{"--port", "C", "--backup", "b", "--download-log", "d"},
         "--backup, --snapshot and --download-log are separate runs"},
        {{"--port", "C", "--log-values", ""}, "--log-values needs a file name"},
        {{"--port", "C", "--log-values", "v", "--backup", "b"},
         "--log-values, --snapshot, --download-log and --backup are separate runs"},
        {{"--port", "C", "--log-values", "v", "--interval", "0.4"},
         "--interval needs a number of seconds from 0.5 on, not \"0.4\""},
        {{"--port", "C", "--log-values", "v", "--duration", "-1"},
         "--duration needs a number of seconds, not \"-1\""},
        {{"--interval", "5"}, "--interval goes with --log-values"},
        {{"--duration", "5"}, "--duration goes with --log-values"},
        {{"--from", "0"}, "--from needs a record number from 1 to 65535, not \"0\""},
        {{"--language", "fr"}, "--language needs en or zh, not \"fr\""},
        {{"--address", "16"}, "--address needs a cabinet address from 1 to 15, not \"16\""},
        {{"--scan", "--port", "C", "--snapshot", "-"},
         "--scan is a run of its own; leave out --snapshot, --download-log, --backup and --log-values"},
        {{"--scan", "--address", "1"},
         "--scan tries every speed and address; leave out --baud and --address"},
        {{"--scan", "--demo"}, "--scan needs a real port (or none, for every port); leave out --demo"},
        {{"--restore", "r"}, "--restore needs --port"},
        {{"--port", "C", "--restore", "r", "--scan"},
         "--restore is a run of its own; leave out --snapshot, --download-log, --backup, --log-values and "
         "--scan"},
        {{"--port", "C", "--dry-run"}, "--dry-run goes with --restore"},
        {{"--port", "C", "--force"}, "--force goes with --restore"},
        {{"--demo", "--port", "C"}, "--demo chooses its own port; leave out --port"},
        {{"--serve-metrics", "9210"}, "--serve-metrics needs --port"},
        {{"--port", "C", "--serve-metrics", "70000"},
         "--serve-metrics: \"70000\" is not [HOST:]PORT: the port \"70000\" is not a number from 1 to 65535"},
        {{"--port", "C", "--serve-metrics", "box:9210"},
         "--serve-metrics: \"box:9210\" is not [HOST:]PORT: \"box\" is not an IPv4 address, an IPv6 address "
         "in brackets or localhost"},
        {{"--port", "C", "--serve-metrics", "9210", "--snapshot", "-"},
         "--serve-metrics is a run of its own; leave out --snapshot, --download-log, --backup, --log-values, "
         "--scan and --restore"},
        {{"--port", "C", "--address", "1,16", "--serve-metrics", "9210"},
         "--address needs cabinet addresses from 1 to 15, separated by commas; \"16\" in \"1,16\" is not one"},
        {{"--port", "C", "--address", "1,,2", "--serve-metrics", "9210"},
         "--address needs cabinet addresses from 1 to 15, separated by commas; \"\" in \"1,,2\" is not one"},
        {{"--port", "C", "--address", "2,1,2", "--serve-metrics", "9210"}, "--address names cabinet 2 more than once"},
        {{"--port", "C", "--address", "1,2", "--snapshot", "-"},
         "--address takes a list only with --serve-metrics; give one address (1 to 15)"},
        {{"--address", "1,2"}, "--address takes a list only with --serve-metrics; give one address (1 to 15)"},
        {{"--port", "tcp://"}, "--port: \"tcp://\": no host given"},
        {{"--port", "tcp://host:0"}, "--port: \"tcp://host:0\": the port must be a number from 1 to 65535, not \"0\""},
        {{"--port", "tcp://host:99999"},
         "--port: \"tcp://host:99999\": the port must be a number from 1 to 65535, not \"99999\""},
        {{"--port", "tcp://[::g]:502"}, "--port: \"tcp://[::g]:502\": \"::g\" is not an IPv6 address"},
        {{"--port", "tcp://my host:502"}, "--port: \"tcp://my host:502\": a network address has no blanks"},
        {{"--port", "rtu-tcp://host"}, "--port: \"rtu-tcp://host\": no port given; write HOST:PORT"},
        {{"--timeout", "10"}, "--timeout needs a number of milliseconds from 50 to 60000, not \"10\""},
        {{"--tcp"}, "--tcp goes with --demo"},
        {{"--port", "/dev/ttyUSB0", "--timeout", "800", "--snapshot", "-"},
         "--timeout is the wait for a reply over the network; \"/dev/ttyUSB0\" is a serial line"},
        {{"--port", "COM3", "--timeout", "800"},
         "--timeout is the wait for a reply over the network; \"COM3\" is a serial line"},
        {{"--demo", "--timeout", "800"}, "--timeout is the wait for a reply over the network; --demo without --tcp is a serial line"},
    };
    for (const TRefusedCase& c : cases) {
        TCmdLine o;
        QString error;
        // Each case must fail the parse, not merely produce some message.
        EXPECT_FALSE(ParseCmdLine(QStringList{"zyrtool"} + c.args, o, error))
            << c.args.join(' ').toStdString();
        // The table is UTF-8 text, decoded before the exact comparison.
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.args.join(' ').toStdString();
    }
}

// A value given twice would leave one of them unused without a word.
TEST(CmdLineTable, AnOptionWithAValueGivenTwiceIsRefused)
{
    // Every option that takes a value is given twice with the value "1". The duplicate message is
    // expected in every case, even for --snapshot with no --port or --screenshot with no
    // --quit-after, so the duplicate is reported ahead of those other refusals.
    const QStringList valued{"port",       "baud",     "quit-after",   "screenshot",
                             "window",     "snapshot", "download-log", "backup",
                             "from",       "language", "address",      "settings-dir",
                             "log-values", "interval", "duration",     "restore",
                             "serve-metrics", "timeout"};
    for (const QString& name : valued) {
        TCmdLine o;
        QString error;
        const QString option = QStringLiteral("--") + name;
        EXPECT_FALSE(ParseCmdLine({"zyrtool", option, "1", option, "1"}, o, error)) << name.toStdString();
        EXPECT_EQ(error, QStringLiteral("--%1 is given more than once").arg(name));
    }
    TCmdLine o;
    QString error;
    // --scan is refused when repeated, unlike --connect and --fast, which the table above accepts
    // twice.
    EXPECT_FALSE(ParseCmdLine({"zyrtool", "--scan", "--scan"}, o, error));
    EXPECT_EQ(error, QStringLiteral("--scan is given more than once"));
}

TEST(CmdLineTable, TheHelpListsEveryOptionOfTheTable)
{
    // Each option must appear together with its value placeholder, so a change to the table's
    // wording shows up here.
    const QString help = CmdLineHelpText();
    for (const char* option : {"--port <NAME>",
                               "--baud <N>",
                               "--connect",
                               "--demo",
                               "--quit-after <SECONDS>",
                               "--screenshot <FILE>",
                               "--window <OBJECTNAME>",
                               "--snapshot <FILE>",
                               "--download-log <FILE>",
                               "--backup <FILE>",
                               "--from <N>",
                               "--analysis",
                               "--language <en|zh>",
                               "--address <LIST>",
                               "--scan",
                               "--settings-dir <DIR>",
                               "--time-first-values",
                               "--print-counters",
                               "--log-values <FILE>",
                               "--interval <SECONDS>",
                               "--duration <SECONDS>",
                               "--fast",
                               "--restore <FILE>",
                               "--dry-run",
                               "--force",
                               "--serve-metrics <[HOST:]PORT>",
                               "--help",
                               "--version"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    // Listed in the table's order.
    EXPECT_LT(help.indexOf("--port <NAME>"), help.indexOf("--baud <N>"));
    // Only two pairs are checked for order: first against second, and a middle option against a
    // later one.
    EXPECT_LT(help.indexOf("--log-values"), help.indexOf("--restore"));
}

// A command hands its own port and speed to the link; the operator's settings stay his.
class CommandPort : public ::testing::Test {
protected:
    // Starts from reset globals and gives the in-memory settings record known values, so
    // expectSettingsUntouched can catch any write to it by the link.
    void SetUp() override
    {
        ResetAll();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.ok());
        LocalPara.ComName = QStringLiteral("COM7");
        LocalPara.BaudRate = 4800;
    }
    void TearDown() override
    {
        // Clears the folder override before the temporary folder is removed with the fixture, so
        // later tests do not read settings from a folder that no longer exists.
        SetSettingsFolderOverride(QString());
        ResetAll();
    }
    void expectSettingsUntouched()
    {
        EXPECT_EQ(LocalPara.ComName, QStringLiteral("COM7"));
        EXPECT_EQ(LocalPara.BaudRate, 4800);
    }
    // dir is removed with the fixture, and pty supplies a real character device for the link to
    // open.
    QTemporaryDir dir;
    TestPty pty;
};

TEST_F(CommandPort, TheLinkOpensTheCommandsPortAtItsSpeed)
{
    const TCmdLine o =
        parsed({"--port", pty.slavePath(), "--baud", "19200", "--address", "3", "--backup", "-"});
    THeadlessLink link(o);
    // Open must succeed on the pseudo-terminal before port, speed and address are read back from
    // the link.
    ASSERT_TRUE(link.Open(QStringLiteral("reading the settings of")));
    ASSERT_TRUE(link.PortOpen());
    EXPECT_EQ(link.Com()->SerialPort().CommName(), pty.slavePath());
    // The speed comes from --baud, not from the record's 4800.
    EXPECT_EQ(link.Com()->SerialPort().BaudRate(), 19200u);
    EXPECT_EQ(link.Address(), 3);
    expectSettingsUntouched();
    link.Close();
    // Checked again after Close, so closing the link does not write the command's port or speed
    // back into the record.
    expectSettingsUntouched();
}

TEST_F(CommandPort, WithoutBaudTheSettingsFilesSpeedIsReadNotTheRecord)
{
    // The settings file names COM2 at 9600. --port still decides the port, but with no --baud the
    // speed, 9600, is read from this file and not from the record's 4800.
    QFile ini(dir.filePath(QStringLiteral("UserParaIni.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[LocalPara]\nComName=COM2\nBaudRate=9600\n");
    ini.close();
    // The override must be set before the parse and Open, so the link reads this folder's file.
    SetSettingsFolderOverride(dir.path());
    const TCmdLine o = parsed({"--port", pty.slavePath(), "--snapshot", "-"});
    THeadlessLink link(o);
    ASSERT_TRUE(link.Open(QStringLiteral("reading")));
    EXPECT_EQ(link.Com()->SerialPort().CommName(), pty.slavePath());
    EXPECT_EQ(link.Com()->SerialPort().BaudRate(), 9600u);
    expectSettingsUntouched();
}

TEST_F(CommandPort, ACommandWhosePortCannotBeOpenedEndsWithStatusOneAndTheRecordKept)
{
    // A name inside the fresh temporary folder, so no such device exists.
    const QString missing = dir.filePath(QStringLiteral("ttyNoSuchAdapter"));
    const QString out = dir.filePath(QStringLiteral("backup.json"));
    const TCmdLine o =
        parsed({"--settings-dir", dir.path(), "--port", missing, "--baud", "9600", "--backup", out});
    // RunCommand reports the failed open as status 1, creates no backup file, and leaves the
    // in-memory settings as they were.
    EXPECT_EQ(RunCommand(o), 1);
    EXPECT_FALSE(QFile::exists(out));
    expectSettingsUntouched();
}

} // namespace
