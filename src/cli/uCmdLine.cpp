/*
 * Turns the program's arguments into a TCmdLine by way of one table of options, where each row
 * gives the option's name, its value's name, its help and a function that checks the value and
 * stores it. The same table feeds the parser both for a parse and for the help text, so an option
 * added to the table is both parsed and listed. ParseCmdLine resets the result, lets the parser
 * split the arguments, refuses repeats and stray words, and hands each given option's value to its
 * row's function in table order. Only then does it check how the options relate to one another,
 * through the command rows and the companion pairs. WithoutToolkitOptions and UsageErrorLine stand
 * apart: one prepares the arguments before the application object exists, the other shapes the
 * message of a refused line.
 */
#include "cli/uCmdLine.h"

#include "cli/uMetricsServer.h"
#include "comm/uEndpoint.h"

#include <QCommandLineParser>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Stores an option's value in the run's options; false with a message for a value that cannot
// be taken. A flag's value is empty.
using TTake = bool (*)(const QString& value, TCmdLine& out, QString& error);

// One option, as the table below lists it: its parser entry, its --help text and how its value is
// taken.
struct TOptionRow {
    const char* name;
    const char* valueName; // nullptr: a flag
    const char* help;
    // Called only when the option was given. It may have set fields of the run's options before it
    // returns false (the --port row stores the name first), but a false return ends the whole
    // parse.
    TTake take;
};

// A whole or fractional number of seconds within [least, most], in milliseconds.
bool takeSeconds(const QString& value, double least, double most, int& ms)
{
    bool ok = false;
    const double s = value.toDouble(&ok);
    if (!ok || !std::isfinite(s) || s < least || s > most) return false;
    // Rounded to the nearest millisecond: "2.25" gives 2250 and "0.0004" gives 0. The largest
    // bound used, 2.0e6 s, is 2 000 000 000 ms, still below INT_MAX.
    ms = static_cast<int>(std::lround(s * 1000));
    return true;
}

// toInt fails on text that is not a whole number or does not fit an int, and target is left
// untouched on any failure.
bool takeWhole(const QString& value, int least, int most, int& target)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < least || n > most) return false;
    target = n;
    return true;
}

// A command's output file; an empty name is refused with the message given.
bool takeFile(const QString& value, QString& target, QString& error, const QString& message)
{
    // The value is stored even when it is empty; the false return then ends the parse with the
    // message.
    target = value;
    if (!value.isEmpty()) return true;
    error = message;
    return false;
}

// The options in the order --help lists them.
const TOptionRow optionRows[] = {
    {"port", "NAME",
     "Use serial port NAME (COM1, /dev/ttyUSB0, ...) for this run instead of the settings file's; the file "
     "keeps its own. A gateway on the network: tcp://HOST[:PORT] for Modbus TCP (port 502 unless given), "
     "rtu-tcp://HOST:PORT for RTU frames over TCP; HOST is a name, an IPv4 address or an IPv6 address in "
     "brackets.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // Trimmed before it is stored and checked, so a value of only blanks is refused as empty.
         o.Port = v.trimmed();
         if (o.Port.isEmpty()) {
             e = QStringLiteral("--port needs a port name");
             return false;
         }
         // The endpoint is parsed here only to refuse a malformed network name while the line is
         // parsed. The parsed result is dropped, and the trimmed text is what is stored.
         TEndpoint endpoint;
         QString error;
         if (ParseEndpoint(o.Port, 0, endpoint, error)) return true;
         e = QStringLiteral("--port: ") + error;
         return false;
     }},
    {"baud", "N", "Use N bit/s for this run instead of the settings file's speed.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // Any positive int is accepted; "0", "-9600" and "9600bps" are refused.
         if (takeWhole(v, 1, INT_MAX, o.Baud)) return true;
         e = QStringLiteral("--baud needs a positive whole number, not \"%1\"").arg(v);
         return false;
     }},
    {"connect", nullptr, "Open the port at start, as the link button does.",
     [](const QString&, TCmdLine& o, QString&) { return o.Connect = true; }},
    {"demo", nullptr,
     "Start the simulated cabinet (cabinet-sim beside the executable) on a private pseudo-terminal, connect "
     "to it, stop it on exit.",
     [](const QString&, TCmdLine& o, QString&) { return o.Demo = true; }},
    {"quit-after", "SECONDS", "End the program normally after SECONDS (port closed, settings saved).",
     [](const QString& v, TCmdLine& o, QString& e) {
         // 0 to 86400 seconds, one day. 0 is allowed and differs from the default -1, which
         // checkRelations reads as the option not given.
         if (takeSeconds(v, 0, 24 * 3600, o.QuitAfterMs)) return true;
         e = QStringLiteral("--quit-after needs a number of seconds, not \"%1\"").arg(v);
         return false;
     }},
    {"screenshot", "FILE",
     "With --quit-after: save a PNG of the main window (or of the view --window opened) to FILE just before "
     "the end (works with -platform offscreen).",
     [](const QString& v, TCmdLine& o, QString&) {
         // An empty FILE passes here and is refused there.
         o.Screenshot = v; // checked with --quit-after below
         return true;
     }},
    {"window", "OBJECTNAME",
     "Open the view OBJECTNAME after start-up, as its menu item or button does (frmTrack, frmUpsPara, ...; "
     "TabSheet1 and TabSheet2 are the main window's System and Module pages); "
     "OBJECTNAME:BUTTON also presses that button of the view (FrmCommInterface:btnFind). With --demo the "
     "view opens once the first poll cycle brought the cabinet's values (4 s at most).",
     [](const QString& v, TCmdLine& o, QString& e) {
         // Trimmed before it is stored, so " frmTrack " opens frmTrack; the OBJECTNAME:BUTTON form
         // is kept whole here.
         o.Window = v.trimmed();
         if (!o.Window.isEmpty()) return true;
         e = QStringLiteral("--window needs the object name of a view");
         return false;
     }},
    {"snapshot", "FILE",
     "With --port: read one whole poll cycle, the identification and every module of the cabinet, write "
     "them as JSON to FILE (\"-\": standard output) and end, with no window. Exit status 0, 1 for a port "
     "that cannot be opened or a file that cannot be written, 2 when the cabinet did not answer.",
     [](const QString& v, TCmdLine& o, QString& e) {
         return takeFile(v, o.Snapshot, e,
                         QStringLiteral("--snapshot needs a file name (\"-\" for standard output)"));
     }},
    {"download-log", "FILE",
     "With --port: download the cabinet's event log, from record 1 or --from, into a database of its own "
     "and write it to FILE (\"-\": standard output, as CSV): a CSV record file, or a copy of the database "
     "when FILE ends in .mdb. No window; the local records are not touched. Exit status 0, 1 for a port or "
     "a file that cannot be used, 2 when the cabinet stopped answering (what was stored is still written).",
     [](const QString& v, TCmdLine& o, QString& e) {
         return takeFile(v, o.DownloadLog, e, QStringLiteral("--download-log needs a file name"));
     }},
    {"backup", "FILE",
     "With --port: read the settings the windows can write (UPS parameters, cabinet configuration, alarm "
     "masks, OPTION port, runtime counters, identification) and write them as a JSON backup to FILE (\"-\": "
     "standard output), with no window. Exit status 0, 1 for a port or a file that cannot be used, 2 when a "
     "block did not answer (no file is written).",
     [](const QString& v, TCmdLine& o, QString& e) {
         return takeFile(v, o.Backup, e, QStringLiteral("--backup needs a file name"));
     }},
    {"from", "N", "The first record --download-log asks for; default 1.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // Record numbers 1 to 65535; From keeps its default 1 when the option is absent.
         if (takeWhole(v, 1, 65535, o.From)) return true;
         e = QStringLiteral("--from needs a record number from 1 to 65535, not \"%1\"").arg(v);
         return false;
     }},
    {"analysis", nullptr,
     "With --download-log: the CSV file carries the texts of the state, event and alarm codes.",
     [](const QString&, TCmdLine& o, QString&) { return o.Analysis = true; }},
    {"language", "en|zh", "The language of those texts: en (default) or zh.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // Case and surrounding blanks are ignored: " ZH " gives 1, "en" gives 0, and anything
         // else, such as "de", is refused.
         const QString l = v.trimmed().toLower();
         if (l != QLatin1String("en") && l != QLatin1String("zh")) {
             e = QStringLiteral("--language needs en or zh, not \"%1\"").arg(v);
             return false;
         }
         o.Language = l == QLatin1String("zh") ? 1 : 0;
         return true;
     }},
    {"address", "LIST",
     "The cabinet address (1 to 15) a headless command reads; default 1. --serve-metrics takes a comma "
     "list (1,2,3) and polls those cabinets in turn.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // Every comma-separated part must be a whole number from 1 to 15 and appear once. "1,
         // 2,3" gives {1, 2, 3}; "1,,2" fails on the empty part and "3,1,3" fails on the second 3.
         std::vector<int> list;
         for (const QString& part : v.split(QLatin1Char(','))) {
             int address = 0;
             if (!takeWhole(part.trimmed(), 1, 15, address)) {
                 // Without a comma the whole value is quoted; with commas the failing part and the
                 // whole list are both named.
                 e = v.contains(QLatin1Char(','))
                         ? QStringLiteral("--address needs cabinet addresses from 1 to 15, separated by commas; "
                                          "\"%1\" in \"%2\" is not one")
                               .arg(part.trimmed(), v)
                         : QStringLiteral("--address needs a cabinet address from 1 to 15, not \"%1\"").arg(v);
                 return false;
             }
             if (std::find(list.begin(), list.end(), address) != list.end()) {
                 e = QStringLiteral("--address names cabinet %1 more than once").arg(address);
                 return false;
             }
             list.push_back(address);
         }
         // split yields at least one part and an empty part fails takeWhole, so the list is never
         // empty here and front() is the first address given.
         o.Addresses = list;
         o.Address = list.front();
         return true;
     }},
    {"scan", nullptr,
     "Find the cabinets on --port, or on every serial port the system lists: every address from 1 to 15 at "
     "19200, 9600, 4800, 2400 and 1200 bit/s. Writes a JSON array (address, baud, port, type, rating, "
     "version) to standard output and progress to standard error, with no window. Exit status 0 when a "
     "cabinet was found, 2 when none answered, 1 when the port cannot be opened.",
     [](const QString&, TCmdLine& o, QString&) { return o.Scan = true; }},
    {"settings-dir", "DIR",
     "Keep UserParaIni.ini and the folder data (the local records) in DIR instead of their usual folders.",
     [](const QString& v, TCmdLine& o, QString&) {
         // Stored exactly as given, without trimming or any check that the folder exists.
         o.SettingsDir = v;
         return true;
     }},
    {"time-first-values", nullptr, "Print the time from start to the first values shown.",
     [](const QString&, TCmdLine& o, QString&) { return o.TimeFirstValues = true; }},
    {"print-counters", nullptr,
     "At the end, print the link's counters (frames sent, chunks received, replies accepted, error rate, "
     "devices lost and reopened) to standard output.",
     [](const QString&, TCmdLine& o, QString&) { return o.PrintCounters = true; }},
    {"log-values", "FILE",
     "With --port: write the cabinet's values, as the background poll reads them, to the CSV file FILE "
     "(\"-\": standard output), one line per --interval, until --duration has passed or Ctrl-C/SIGTERM "
     "(exit status 0 after the last line). A file with the same header is appended to; one with another "
     "header is refused with status 1 and left alone. Status 2 when nothing answered within the first three "
     "poll cycles.",
     [](const QString& v, TCmdLine& o, QString& e) {
         return takeFile(v, o.LogValues, e, QStringLiteral("--log-values needs a file name"));
     }},
    {"interval", "SECONDS",
     "With --log-values: seconds between two lines, 0.5 at least; default 1. An interval shorter than a "
     "poll cycle is raised to the cycle.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // At least 0.5 s and at most 2 000 000 s: "0.25" is refused and "1.5" gives 1500 ms.
         if (takeSeconds(v, 0.5, 2.0e6, o.LogIntervalMs)) return true;
         e = QStringLiteral("--interval needs a number of seconds from 0.5 on, not \"%1\"").arg(v);
         return false;
     }},
    {"duration", "SECONDS", "With --log-values: end after SECONDS.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // 0 is accepted; LogDurationMs stays -1 when the option is absent.
         if (takeSeconds(v, 0, 2.0e6, o.LogDurationMs)) return true;
         e = QStringLiteral("--duration needs a number of seconds, not \"%1\"").arg(v);
         return false;
     }},
    {"timeout", "MS",
     "Over the network: wait MS milliseconds for a reply (the gateway's round trip) before a request is "
     "sent again or dropped; 1500 unless given. Refused with a serial port.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // 50 to 60000 ms. Since 0 can never be taken, checkRelations reads TimeoutMs > 0 as the
         // option being given.
         if (takeWhole(v, 50, 60000, o.TimeoutMs)) return true;
         e = QStringLiteral("--timeout needs a number of milliseconds from 50 to 60000, not \"%1\"").arg(v);
         return false;
     }},
    {"tcp", nullptr,
     "With --demo: run the simulated cabinet as a Modbus TCP server on the loopback address and connect "
     "to it over the network.",
     [](const QString&, TCmdLine& o, QString&) { return o.DemoTcp = true; }},
    {"fast", nullptr,
     "Line-speed mode for this run (windows and headless commands): a reply ends as soon as it is whole, "
     "the next request follows at once. The settings file keeps its own.",
     [](const QString&, TCmdLine& o, QString&) { return o.Fast = true; }},
    {"restore", "FILE",
     "With --port: compare the settings backup FILE with the cabinet, print the registers that differ "
     "(cabinet and file value), and write back those a window writes, each with the write-enable command "
     "and a read-back, printing each one's verdict; no window. A file from another cabinet (type, rating, "
     "address) is refused unless --force; a value its window would refuse is refused, --force or not, and "
     "then nothing is written. Exit status 0 when every register reads back equal, 1 for a bad or refused "
     "file, a port that cannot be opened, 2 when one did not or the cabinet stopped answering (the rest are "
     "not sent), 3 when the journal's rows could not be kept.",
     [](const QString& v, TCmdLine& o, QString& e) {
         return takeFile(v, o.Restore, e, QStringLiteral("--restore needs a file name"));
     }},
    {"dry-run", nullptr, "With --restore: print what differs and write nothing.",
     [](const QString&, TCmdLine& o, QString&) { return o.DryRun = true; }},
    {"force", nullptr, "With --restore: write a file from another cabinet type, rating or address too.",
     [](const QString&, TCmdLine& o, QString&) { return o.Force = true; }},
    {"serve-metrics", "[HOST:]PORT",
     "With --port: poll the cabinets of --address (default 1) in turn and serve their values for Prometheus "
     "at http://HOST:PORT/metrics (HOST 127.0.0.1 unless given), with no window, until Ctrl-C/SIGTERM (exit "
     "status 0). A scrape reads what the last poll cycle of each cabinet stored and sends nothing to a "
     "cabinet. /healthz answers 200 while the link runs. Status 1 for a port that cannot be opened or an "
     "address that cannot be listened on.",
     [](const QString& v, TCmdLine& o, QString& e) {
         // ParseListenAddress writes its message into e; on failure that message is put behind the
         // option's name.
         TListenAddress address;
         if (!ParseListenAddress(v.trimmed(), address, e)) {
             e = QStringLiteral("--serve-metrics: %1").arg(e);
             return false;
         }
         // Only the trimmed text is kept; the parsed address serves to refuse a bad value at once.
         o.ServeMetrics = v.trimmed();
         return true;
     }},
};

// The commands that run without a window, each a run of its own; a later one refuses the
// earlier ones with its message.
struct TCommandRow {
    // The command this option selects.
    TCommand command;
    // The option's name without dashes, as the parser knows it.
    const char* option;
    // True when the command cannot run without --port; only --scan, which can try every serial
    // port the system lists, goes without.
    bool needsPort;
    // The message for this option when an earlier row's option is also set. The first row's is
    // never read, as no row comes before it.
    const char* alone;
};

// Order matters, because checkRelations walks these rows in order. Of two commands given together,
// the later one in this table reports the clash, and each message names the commands above it.
const TCommandRow commandRows[] = {
    {TCommand::Snapshot, "snapshot", true, nullptr},
    {TCommand::DownloadLog, "download-log", true, "--download-log and --snapshot are separate runs"},
    {TCommand::Backup, "backup", true, "--backup, --snapshot and --download-log are separate runs"},
    {TCommand::LogValues, "log-values", true,
     "--log-values, --snapshot, --download-log and --backup are separate runs"},
    {TCommand::Scan, "scan", false,
     "--scan is a run of its own; leave out --snapshot, --download-log, --backup and --log-values"},
    {TCommand::Restore, "restore", true,
     "--restore is a run of its own; leave out --snapshot, --download-log, --backup, --log-values and "
     "--scan"},
    {TCommand::ServeMetrics, "serve-metrics", true,
     "--serve-metrics is a run of its own; leave out --snapshot, --download-log, --backup, --log-values, "
     "--scan and --restore"},
};

// Options that mean something only beside another one.
const std::pair<const char*, const char*> companions[] = {
    {"interval", "log-values"}, {"duration", "log-values"}, {"dry-run", "restore"}, {"force", "restore"}, {"tcp", "demo"}};

// Help and version come first, then every row in table order. A row with a value name becomes an
// option that takes a value, and one without becomes a flag. Both the parse and CmdLineHelpText
// build their parser here, so both see the same options.
void addOptionTable(QCommandLineParser& p)
{
    p.setApplicationDescription(QStringLiteral(
        "Engineering tool for ZYR modular UPS cabinets: a Modbus RTU master on a serial line.\n"
        "Without options it starts with the port and speed of UserParaIni.ini, port closed."));
    p.addHelpOption();
    p.addVersionOption();
    for (const TOptionRow& row : optionRows) {
        const QString name = QString::fromLatin1(row.name);
        const QString help = QString::fromLatin1(row.help);
        p.addOption(row.valueName ? QCommandLineOption(name, help, QString::fromLatin1(row.valueName))
                                  : QCommandLineOption(name, help));
    }
}

// What one option asks of the others, checked once every value is taken.
bool checkRelations(const QCommandLineParser& p, TCmdLine& out, QString& error)
{
    // QuitAfterMs below 0 means --quit-after was not given, and an empty Screenshot means
    // --screenshot came with an empty value.
    if (p.isSet(QStringLiteral("screenshot")) && (out.Screenshot.isEmpty() || out.QuitAfterMs < 0)) {
        error = QStringLiteral("--screenshot needs a file name and --quit-after");
        return false;
    }
    bool earlier = false;
    // Each set command checks --port first, so "--snapshot a --backup b" with no port reports that
    // --snapshot needs --port before the clash is seen. At the second set command the run is
    // refused with that row's message; until then out.Command holds the one command found.
    for (const TCommandRow& row : commandRows) {
        const QString name = QString::fromLatin1(row.option);
        if (!p.isSet(name)) continue;
        if (row.needsPort && out.Port.isEmpty()) {
            error = QStringLiteral("--%1 needs --port").arg(name);
            return false;
        }
        if (earlier) {
            error = QString::fromLatin1(row.alone);
            return false;
        }
        earlier = true;
        out.Command = row.command;
    }
    // --scan varies speed and address itself, so a fixed --baud or --address is refused, and
    // --demo leaves it no real port to scan.
    if (out.Scan) {
        if (p.isSet(QStringLiteral("baud")) || p.isSet(QStringLiteral("address"))) {
            error = QStringLiteral("--scan tries every speed and address; leave out --baud and --address");
            return false;
        }
        if (out.Demo) {
            error = QStringLiteral("--scan needs a real port (or none, for every port); leave out --demo");
            return false;
        }
    }
    // Only the metrics poll several cabinets in turn; every other command reads one.
    if (out.Addresses.size() > 1 && out.Command != TCommand::ServeMetrics) {
        error = QStringLiteral("--address takes a list only with --serve-metrics; give one address (1 to 15)");
        return false;
    }
    // Each pair is (option, the option it needs): "--dry-run" without "--restore" gives "--dry-run
    // goes with --restore". Only whether the options are present is checked.
    for (const auto& [option, partner] : companions) {
        if (p.isSet(QString::fromLatin1(option)) && !p.isSet(QString::fromLatin1(partner))) {
            error = QStringLiteral("--%1 goes with --%2").arg(QLatin1String(option), QLatin1String(partner));
            return false;
        }
    }
    // --demo picks its own pseudo-terminal or loopback server, so a --port given beside it is
    // refused instead of being overridden.
    if (out.Demo && !out.Port.isEmpty()) {
        error = QStringLiteral("--demo chooses its own port; leave out --port");
        return false;
    }
    // The wait for a gateway's reply; a serial line's timing is its own, and an option that
    // changes nothing must not pass for one that did.
    if (out.TimeoutMs > 0 && ((!out.Port.isEmpty() && !IsNetworkEndpoint(out.Port)) || (out.Demo && !out.DemoTcp))) {
        // The message names what made the link serial. For "--demo --timeout 500" it reads "--demo
        // without --tcp", and for "--port COM1 --timeout 500" it quotes "COM1".
        error = QStringLiteral("--timeout is the wait for a reply over the network; %1 is a serial line")
                    .arg(out.Demo ? QStringLiteral("--demo without --tcp") : QStringLiteral("\"%1\"").arg(out.Port));
        return false;
    }
    return true;
}

} // namespace

bool ParseCmdLine(const QStringList& arguments, TCmdLine& out, QString& error)
{
    QCommandLineParser p;
    addOptionTable(p);
    // Reset before anything else, so every field no option sets keeps its default. A refused parse
    // may leave some fields already filled.
    out = TCmdLine{};
    // Taken before the parse so the help text is there even when the arguments are refused.
    out.HelpText = p.helpText();
    // The parser itself refuses unknown options and options that lack their value, and its own
    // message is passed on.
    if (!p.parse(arguments)) {
        error = p.errorText();
        return false;
    }
    // An option given twice would leave one of its values unused without a word: a second
    // --port, a second output file, a second --scan are refused.
    const QStringList found = p.optionNames();
    // optionNames lists a name once for each time it was given, so a count of two or more is a
    // repeat. A repeated flag has no values and is let through, since saying it twice changes
    // nothing; --scan is refused anyway, as a command that must be given once.
    for (const QString& name : found) {
        if (found.count(name) < 2) continue;
        if (p.values(name).isEmpty() && name != QLatin1String("scan")) continue; // a flag said twice
        error = QStringLiteral("--%1 is given more than once").arg(name);
        return false;
    }
    // Words that are not options are refused, and only the first is named.
    if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument: %1").arg(p.positionalArguments().constFirst());
        return false;
    }
    // Values are taken in table order, not argument order; for a flag p.value gives an empty
    // string.
    for (const TOptionRow& row : optionRows) {
        const QString name = QString::fromLatin1(row.name);
        if (p.isSet(name) && !row.take(p.value(name), out, error)) return false;
    }
    // Relations are checked only after every value is taken, because they compare fields that
    // several rows set.
    if (!checkRelations(p, out, error)) return false;
    // --help-all is the parser's own second help option; it must not start the windows.
    out.Help = p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all"));
    // Help is assigned after Version, so with both given the run shows help. Either one replaces
    // whatever command checkRelations chose.
    out.Version = p.isSet(QStringLiteral("version"));
    if (out.Version) out.Command = TCommand::Version;
    if (out.Help) out.Command = TCommand::Help;
    return true;
}

QStringList WithoutToolkitOptions(const QStringList& arguments)
{
    // The options the application object takes out of the arguments, with and without a value;
    // it takes them with one dash or two.
    static const QStringList withValue{
        "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
        "display",     "geometry",           "title",         "name",   "icon",
        "fontengine"};
    static const QStringList flags{"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    QStringList out;
    // For example, {"zyrtool", "-platform", "offscreen", "--port", "COM1"} becomes {"zyrtool",
    // "--port", "COM1"}. The program name at index 0 and a bare "--" are always kept.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (i > 0 && a.startsWith(QLatin1Char('-')) && a != QLatin1String("--")) {
            // One or two leading dashes are dropped before the name is looked up, so "-style" and
            // "--style" match alike.
            const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            if (withValue.contains(name)) {
                // Skipping the next word drops the option's value too; when the option is the last
                // word, this simply ends the loop.
                ++i; // its value goes with it
                continue;
            }
            if (flags.contains(name)) continue;
        }
        out << a;
    }
    return out;
}

QString CmdLineHelpText()
{
    // A parser of its own built from the same table. Nothing is parsed; only the help is produced,
    // now that the application object can name the program.
    QCommandLineParser p;
    addOptionTable(p);
    return p.helpText();
}

QString UsageErrorLine(const QString& error)
{
    // simplified turns line breaks and runs of blanks into single spaces, and trailing periods are
    // cut so the line reads as one sentence: "Unknown option 'x'." becomes "zyrtool: Unknown
    // option 'x'; see --help".
    QString text = error.simplified();
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return QStringLiteral("zyrtool: %1; see --help").arg(text);
}
