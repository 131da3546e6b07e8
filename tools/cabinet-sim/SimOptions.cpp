/*
 * Turns the command line into an Options record and refuses any value out of range or any
 * combination that makes no sense. describeOptions registers every row of the option table with a
 * QCommandLineParser. parseOptions runs the parser and deals with --help and stray arguments
 * itself. It then wraps the parser in an Arguments object and hands it to five groups in a fixed
 * order. Each group reads its own options, checks them and writes them into Options; the first
 * group to refuse writes its message into the caller's error string through Arguments, which stops
 * the chain. Options not given leave their fields at the table's defaults or at the defaults of
 * Options.
 */
#include "SimOptions.h"

#include <QCommandLineParser>

#include <algorithm>
#include <climits>
#include <utility>

namespace sim {

// The decimal point alone picks the kind. "0.25" gives probability 0.25 and count 0, while "3"
// gives count 3 and probability 0, so "1" means the first reply only and "1.0" means every reply.
// Setting one field clears the other, so a parse replaces any earlier rate; a refused text leaves
// both fields as they were.
bool FaultRate::parse(const QString& text)
{
    bool ok = false;
    if (text.contains(QLatin1Char('.'))) {
        const double p = text.toDouble(&ok);
        if (!ok || p < 0.0 || p > 1.0) return false;
        probability = p;
        count = 0;
        return true;
    }
    // A text such as "1e-3" has no point and falls through to toInt, where it fails and is
    // refused.
    const int n = text.toInt(&ok);
    if (!ok || n < 0) return false;
    count = n;
    probability = 0.0;
    return true;
}

// True only for the listed codes: 0, 8, 12 to 14 and anything above 15 are refused.
// takeLineAndCabinet has already held the value to 0-255 before calling this.
bool isSupportedState(int state)
{
    switch (state) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 15: return true;
    default: return false;
    }
}

namespace {

// One option of the command line: its name, its help text, the name of its value (none for a
// switch) and the value it has when not given.
struct OptionEntry {
    // The option's name without its dashes, as the parser and every lookup in Arguments take it.
    const char* name;
    const char* help;
    // Null for a switch: it becomes an empty value name, and the parser then treats the option as
    // a flag that takes no value.
    const char* valueName;
    // Null when the option has no default; value() then returns an empty string, which the groups
    // read as not given (an empty PATH or FILE, for example).
    const char* defaultValue;
};

// Every option, in the order the help lists them.
const OptionEntry optionTable[] = {
    {"pty", "Create a pseudo-terminal and link PATH to it.", "PATH", nullptr},
    {"device", "Serve an existing serial device.", "PATH", nullptr},
    {"baud", "Line speed (default 2400), 8N2.", "N", "2400"},
    {"no-pacing", "Send replies at once instead of byte by byte at the line speed.", nullptr, nullptr},
    {"turnaround", "Delay before each reply in ms (default 5).", "MS", "5"},
    {"addresses", "Comma-separated slave addresses (default 1).", "LIST", "1"},
    {"state", "Running state the status words express: 1-7, 9, 10, 11, 15 (default 4, Online).", "CODE", "4"},
    {"modules", "Power modules present, 0-32 (default 32).", "N", "32"},
    {"records", "Event records in the log (default 50).", "N", "50"},
    {"no-drift", "Keep every measured value fixed.", nullptr, nullptr},
    {"log", "Write one line per frame received and sent.", "FILE", nullptr},
    {"seed", "Seed of the random faults and drift.", "N", nullptr},
    {"drop", "Send no reply.", "RATE", nullptr},
    {"bad-crc", "Corrupt the reply's CRC.", "RATE", nullptr},
    {"wrong-address", "Answer with another slave address.", "RATE", nullptr},
    {"split", "Send the reply in two parts 300 ms apart.", "RATE", nullptr},
    {"late", "Delay replies by MS (with --late-rate, default every reply).", "MS", nullptr},
    {"late-rate", "Which replies --late delays.", "RATE", "1.0"},
    {"noise", "Send stray bytes before the reply.", "RATE", nullptr},
    {"exception", "Answer with exception 4 instead.", "RATE", nullptr},
    {"run-hours", "Advance the runtime counters by one hour a minute.", nullptr, nullptr},
    {"hour-ms", "With --run-hours: one hour every MS ms (default 60000).", "MS", "60000"},
    {"invalid-dates", "Records 7, 57, 107, ... carry month 13.", nullptr, nullptr},
    {"dump-log", "Print the event log, one record a line, and end.", nullptr, nullptr},
    {"silent-after-record",
     "Once the event record N has been sent, answer nothing more (a cabinet that goes silent).", "N", nullptr},
    {"vanish-after-writes",
     "Once the reply to the Nth write (function 6 or 16, the write-enable command included) has left, close "
     "and remove the pseudo-terminal and end, as a cabinet pulled from the line.",
     "N", nullptr},
    {"refuse-write", "Answer a write to register REG as done but keep its old value (repeatable).", "REG", nullptr},
    {"silent-read", "Send no reply to a read (function 3 or 4) that covers register REG (repeatable).", "REG",
     nullptr},
    {"silent-object", "Send no reply to the first read of identification object ID (function 43).", "ID", nullptr},
    {"exception-write", "Refuse a write (function 6 or 16) to register REG with exception 3 (repeatable).", "REG",
     nullptr},
    {"gateway-exception",
     "With --tcp: answer a unit id the cabinet does not hold with this gateway exception, 0x0A (path "
     "unavailable) or 0x0B (target device failed to respond).",
     "CODE", nullptr},
    {"gateway-exception-all",
     "With --gateway-exception: answer every unit id so, as a gateway whose cabinet is gone.", nullptr, nullptr},
    {"reset-after", "On the network: reset the client's connection once, instead of answering its Nth request.",
     "N", nullptr},
    {"bad-record-counters", "The event-log counters 40051..40054 read FFFF (a cabinet with a garbled log).",
     nullptr, nullptr},
    {"mains-failures",
     "With drift: every SECONDS the mains fails for 30 s (input at 0 V, battery state, discharge current), "
     "then comes back.",
     "SECONDS", nullptr},
    {"strict-speed",
     "Answer only while the line is set to --baud, as a real cabinet hears only noise at another speed (on a "
     "pseudo-terminal the speed the other end set is read).",
     nullptr, nullptr},
    {"tcp", "Serve Modbus TCP on PORT (0: any free port; the port is printed on standard output).", "PORT",
     nullptr},
    {"rtu-tcp", "Serve RTU over TCP (the line's frames with their CRC) on PORT (0: any free port).", "PORT",
     nullptr},
    {"bind", "Address the network endpoint listens on (default 127.0.0.1).", "ADDR", "127.0.0.1"},
    {"wrong-tid", "With --tcp: answer with another transaction id.", "RATE", nullptr},
};

void describeOptions(QCommandLineParser& parser)
{
    // Shown at the top of --help; the fault-rate rule it states is the one FaultRate::parse
    // applies.
    parser.setApplicationDescription(QStringLiteral(
        "A simulated ZYR cabinet: a Modbus RTU slave on a pseudo-terminal or a serial device,\n"
        "or a Modbus TCP / RTU over TCP server.\n"
        "Fault rates: a value with a decimal point is a probability per reply (0.0 to 1.0),\n"
        "a whole number N injects the fault into the first N replies."));
    parser.addHelpOption();
    // Each row becomes one option in table order, which is also the order --help lists them in.
    for (const OptionEntry& entry : optionTable)
        parser.addOption(QCommandLineOption(QString::fromLatin1(entry.name), QString::fromLatin1(entry.help),
                                            QString::fromLatin1(entry.valueName), QString::fromLatin1(entry.defaultValue)));
}

// The parsed command line as the option groups below read it; a refusal leaves its message.
class Arguments {
public:
    // Holds references only, so the parser and the error string must outlive this object, as they
    // do inside parseOptions.
    Arguments(const QCommandLineParser& parser, QString& error) : parser_(parser), error_(error) {}
    bool isSet(const char* name) const { return parser_.isSet(QString::fromLatin1(name)); }
    QString value(const char* name) const { return parser_.value(QString::fromLatin1(name)); }
    QStringList values(const char* name) const { return parser_.values(QString::fromLatin1(name)); }
    // Always returns false, so a check can return it directly or put it after ||, and the refusal
    // travels straight up.
    bool refuse(const QString& message)
    {
        error_ = message;
        return false;
    }
    // A whole number from low to high (in the base given, 0: as written, 0x for hexadecimal),
    // or the message when the value is none.
    bool wholeNumber(const char* name, int low, int high, const char* message, int& out, int base = 10)
    {
        bool ok = false;
        out = value(name).toInt(&ok, base);
        // When the value is in range, the || stops before refuse and the error stays untouched;
        // out holds the parsed value either way. With base 0, "0x0B" and "11" both give 11.
        return (ok && out >= low && out <= high) || refuse(QString::fromLatin1(message));
    }
    // A number from low to high, refused with the message every such option has.
    bool number(const char* name, int low, int high, int& out)
    {
        // Unlike wholeNumber, out is written only after the range check, so a refused value leaves
        // the field as it was. The message names the option and both bounds, e.g. "--modules needs
        // a number from 0 to 32".
        bool ok = false;
        const int given = value(name).toInt(&ok);
        if (!ok || given < low || given > high)
            return refuse(QStringLiteral("--%1 needs a number from %2 to %3").arg(QLatin1String(name)).arg(low).arg(high));
        out = given;
        return true;
    }

private:
    const QCommandLineParser& parser_;
    QString& error_;
};

// What the cabinet does with its log, its writes and its reads.
bool takeBehaviour(Arguments& in, Options& options)
{
    // An unset path reads as an empty string, which takeEndpoint counts as no line, so these two
    // fields must be filled before it runs.
    options.ptyLink = in.value("pty");
    options.device = in.value("device");
    options.invalidDates = in.isSet("invalid-dates");
    options.dumpLog = in.isSet("dump-log");
    // Checked only when given, so an absent option leaves the field at its default of 0 (never).
    if (in.isSet("silent-after-record") &&
        !in.wholeNumber("silent-after-record", 1, INT_MAX, "--silent-after-record needs a record number from 1",
                        options.silentAfterRecord))
        return false;
    if (in.isSet("vanish-after-writes") &&
        !in.wholeNumber("vanish-after-writes", 1, INT_MAX, "--vanish-after-writes needs a number of writes from 1",
                        options.vanishAfterWrites))
        return false;
    // silentObject stays at -1 (none) unless given; 0 is a valid object here.
    if (in.isSet("silent-object") &&
        !in.wholeNumber("silent-object", 0, 255, "--silent-object needs an object number from 0 to 255",
                        options.silentObject))
        return false;
    // Three repeatable options share one loop through pointers to their lists. values() yields
    // every occurrence in the order given, and each number is appended, duplicates included.
    const std::pair<const char*, std::vector<uint32_t>*> registerLists[] = {
        {"refuse-write", &options.refuseWrite},
        {"silent-read", &options.silentRead},
        {"exception-write", &options.exceptionWrite}};
    for (const auto& [name, list] : registerLists) {
        for (const QString& text : in.values(name)) {
            bool ok = false;
            const uint32_t reg = text.toUInt(&ok);
            // Register numbers are one-based, so 0 is refused along with anything past 65535.
            if (!ok || reg < 1 || reg > 65535)
                return in.refuse(QStringLiteral("--%1 needs a register number from 1 to 65535").arg(QLatin1String(name)));
            list->push_back(reg);
        }
    }
    return true;
}

// Where the cabinet is served (exactly one line or network endpoint) and how it answers there.
bool takeEndpoint(Arguments& in, Options& options)
{
    // An unset port stays at -1, while 0 is kept and means any free port, so the tests on a port
    // being below 0 tell given from not given.
    const std::pair<const char*, int*> ports[] = {{"tcp", &options.tcpPort}, {"rtu-tcp", &options.rtuTcpPort}};
    for (const auto& [name, port] : ports) {
        if (!in.isSet(name)) continue;
        bool ok = false;
        const int given = in.value(name).toInt(&ok);
        if (!ok || given < 0 || given > 65535)
            return in.refuse(QStringLiteral("--%1 needs a port from 0 to 65535").arg(QLatin1String(name)));
        *port = given;
    }
    options.bindAddress = in.value("bind");
    if (in.isSet("gateway-exception")) {
        // Base 0 accepts "0x0A", "10", "0x0B" or "11", and nothing else passes.
        if (!in.wholeNumber("gateway-exception", 0x0A, 0x0B, "--gateway-exception needs 0x0A or 0x0B",
                            options.gatewayException, 0))
            return false;
        // Reads tcpPort, which the loop above has just set, so the ports must be taken before this
        // check.
        if (options.tcpPort < 0)
            return in.refuse(QStringLiteral("--gateway-exception needs --tcp: only a Modbus TCP gateway answers so"));
    }
    options.gatewayExceptionAll = in.isSet("gateway-exception-all");
    // gatewayException is nonzero only when --gateway-exception has passed the check above, so 0
    // here means that option was not given.
    if (options.gatewayExceptionAll && options.gatewayException == 0)
        return in.refuse(QStringLiteral("--gateway-exception-all needs --gateway-exception CODE"));
    options.badRecordCounters = in.isSet("bad-record-counters");
    if (in.isSet("reset-after") &&
        !in.wholeNumber("reset-after", 1, INT_MAX, "--reset-after needs a number of requests from 1",
                        options.resetAfter))
        return false;
    // Counts the ways of serving that were given: a pty path, a device, or a port (0 included).
    // For example, --tcp 0 with --pty PATH counts 2 and is refused. ptyLink and device come from
    // takeBehaviour, which therefore has to run first.
    const int endpoints = int(!options.ptyLink.isEmpty()) + int(!options.device.isEmpty()) +
                          int(options.tcpPort >= 0) + int(options.rtuTcpPort >= 0);
    // --dump-log prints the log and ends, so it takes any count of endpoints, none included.
    if (!options.dumpLog && endpoints != 1)
        return in.refuse(
            QStringLiteral("give exactly one of --pty PATH, --device PATH, --tcp PORT and --rtu-tcp PORT"));
    // takeFaults parses this option's rate later; this check only ties the option to --tcp.
    if (in.isSet("wrong-tid") && options.tcpPort < 0)
        return in.refuse(QStringLiteral("--wrong-tid needs --tcp: only Modbus TCP carries a transaction id"));
    return true;
}

// The line's speed and pace, the cabinet's state, modules, records and addresses.
bool takeLineAndCabinet(Arguments& in, Options& options)
{
    // All five options carry table defaults, so value() yields e.g. "2400" for an unset --baud and
    // each one is checked even when not given. The chain stops at the first refusal.
    if (!in.number("baud", 50, 4000000, options.baud) || !in.number("turnaround", 0, 10000, options.turnaroundMs) ||
        !in.number("state", 0, 255, options.state) || !in.number("modules", 0, 32, options.modules) ||
        !in.number("records", 0, 65535, options.records))
        return false;
    // The range check above holds state to 0-255 first; this narrows it to the codes the status
    // words can express.
    if (!isSupportedState(options.state))
        return in.refuse(QStringLiteral("--state must be one of 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 15"));
    // Options starts with address 1; clearing keeps that default out of the list, and the table's
    // default "1" supplies it when --addresses is not given.
    options.addresses.clear();
    // Empty items are skipped and each item is trimmed, so "1, 2,,5" gives 1, 2 and 5.
    for (const QString& item : in.value("addresses").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int address = item.trimmed().toInt(&ok);
        if (!ok || address < 1 || address > 247)
            return in.refuse(QStringLiteral("--addresses takes slave addresses from 1 to 247"));
        // A repeated address is kept once: "1,2,1" gives 1 and 2, in the order first seen.
        if (std::find(options.addresses.begin(), options.addresses.end(), address) == options.addresses.end())
            options.addresses.push_back(address);
    }
    // Reached by a list made only of separators, such as ",".
    if (options.addresses.empty()) return in.refuse(QStringLiteral("--addresses needs at least one address"));
    options.pacing = !in.isSet("no-pacing");
    options.strictSpeed = in.isSet("strict-speed");
    return true;
}

// How the values move while the cabinet runs, the frame log and the random seed.
bool takeRunning(Arguments& in, Options& options)
{
    options.drift = !in.isSet("no-drift");
    // --hour-ms is read only with --run-hours. Without it hourMs stays 0 and the runtime counters
    // stay still, whatever --hour-ms says.
    if (in.isSet("run-hours") && !in.number("hour-ms", 10, 3600000, options.hourMs)) return false;
    // This option has no table default, so a given value must fall between 60 and 86400 seconds;
    // when not given, the field stays 0 (never).
    if (in.isSet("mains-failures") && !in.number("mains-failures", 60, 86400, options.mainsFailEvery)) return false;
    options.logFile = in.value("log");
    // seedGiven tells a given seed of 0 from no seed at all, since both leave seed at 0.
    if (in.isSet("seed")) {
        bool ok = false;
        options.seed = in.value("seed").toUInt(&ok);
        if (!ok) return in.refuse(QStringLiteral("--seed needs a whole number"));
        options.seedGiven = true;
    }
    return true;
}

// The faults injected into replies, each with its rate.
bool takeFaults(Arguments& in, Options& options)
{
    // The tie between --wrong-tid and --tcp was checked in takeEndpoint; here only its rate is
    // parsed. A rate not given stays at zero and inactive.
    const std::pair<const char*, FaultRate*> rates[] = {
        {"drop", &options.drop},   {"bad-crc", &options.badCrc}, {"wrong-address", &options.wrongAddress},
        {"split", &options.split}, {"noise", &options.noise},    {"exception", &options.exception},
        {"wrong-tid", &options.wrongTransaction}};
    for (const auto& [name, rate] : rates) {
        if (in.isSet(name) && !rate->parse(in.value(name)))
            return in.refuse(QStringLiteral("--%1 takes a probability 0.0-1.0 or a count").arg(QLatin1String(name)));
    }
    // --late-rate is read only with --late. Its table default "1.0" parses as probability 1, so
    // --late alone delays every reply, and --late-rate without --late leaves late at zero.
    if (in.isSet("late")) {
        if (!in.number("late", 0, 60000, options.lateMs)) return false;
        if (!options.late.parse(in.value("late-rate")))
            return in.refuse(QStringLiteral("--late-rate takes a probability 0.0-1.0 or a count"));
    }
    return true;
}

} // namespace

bool parseOptions(const QStringList& arguments, Options& options, QString& error, bool& helpRequested)
{
    // Cleared first so a caller can tell --help from a refusal, since both return false.
    helpRequested = false;
    QCommandLineParser parser;
    describeOptions(parser);
    // Fails on an unknown option or on a missing value after an option that takes one; the
    // parser's own text becomes the message.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // Help wins over every other check: nothing is validated once --help is seen.
    if (parser.isSet(QStringLiteral("help"))) {
        helpRequested = true;
        error = parser.helpText();
        return false;
    }
    // No option takes positional arguments, so the first stray one is named and refused.
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return false;
    }
    // From here on, refusals reach the caller's error through this object. takeEndpoint counts the
    // line paths that takeBehaviour fills, so the order below matters for correctness and not only
    // for which message is told.
    Arguments in(parser, error);
    // In this order: the first refusal is the one told.
    return takeBehaviour(in, options) && takeEndpoint(in, options) && takeLineAndCabinet(in, options) &&
           takeRunning(in, options) && takeFaults(in, options);
}

} // namespace sim
