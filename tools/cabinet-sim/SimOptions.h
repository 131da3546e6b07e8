// Command-line options of the simulated cabinet.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace sim {

// A fault is injected either with a probability per reply (a value with a decimal point, 0 to
// 1.0) or into the first N replies (a whole number N).
struct FaultRate {
    double probability = 0.0;
    int count = 0;
    bool parse(const QString& text);
    bool active() const { return probability > 0.0 || count > 0; }
};

struct Options {
    QString ptyLink;
    QString device;
    // Network endpoints instead of a line (-1: not served; 0: any free port). Modbus TCP frames
    // requests with a transaction header; RTU over TCP carries the line's frames, CRC and all.
    int tcpPort = -1;
    int rtuTcpPort = -1;
    QString bindAddress = QStringLiteral("127.0.0.1");
    int baud = 2400;
    bool pacing = true;
    bool strictSpeed = false; // answer only while the line is set to baud
    int turnaroundMs = 5;
    std::vector<int> addresses{1};
    int state = 4;
    int modules = 32;
    int records = 50;
    bool invalidDates = false; // a few records carry a month that does not exist
    bool dumpLog = false;      // print the event log and end
    int silentAfterRecord = 0; // once record N has been sent, answer nothing more (0: never)
    int vanishAfterWrites = 0; // after answering the Nth write, remove the line and end (0: never)
    std::vector<uint32_t> refuseWrite; // writes to these registers are answered but not done
    std::vector<uint32_t> silentRead;  // reads that cover these registers get no reply
    std::vector<uint32_t> exceptionWrite; // writes to these registers are refused with exception 3
    // Modbus TCP: answer as a gateway whose line has no such cabinet, with this exception code
    // (0x0A path unavailable, 0x0B target failed to respond; 0: never), for the unit ids the
    // cabinet does not hold, or for every unit id (gatewayExceptionAll).
    int gatewayException = 0;
    bool gatewayExceptionAll = false;
    int resetAfter = 0;         // network: close the client's connection once, on its Nth request (0: never)
    bool badRecordCounters = false; // the event-log counters 40051..40054 read FFFF
    int silentObject = -1; // the first read of this identification object gets no reply (-1: none)
    bool drift = true;
    int mainsFailEvery = 0; // with drift: the mains fails for 30 s every this many seconds (0: never)
    int hourMs = 0; // runtime counters advance one hour per hourMs; 0 keeps them still
    QString logFile;
    uint32_t seed = 0;
    bool seedGiven = false;

    FaultRate drop, badCrc, wrongAddress, split, noise, exception, late;
    FaultRate wrongTransaction; // Modbus TCP only: the reply carries another transaction id
    int lateMs = 0;
};

// Fills options from the arguments. On failure returns false with a message in error; on
// --help returns false with the help text in error and helpRequested set.
// True when the cabinet serves a network endpoint rather than a line.
inline bool servesNetwork(const Options& options) { return options.tcpPort >= 0 || options.rtuTcpPort >= 0; }

bool parseOptions(const QStringList& arguments, Options& options, QString& error, bool& helpRequested);

// Status words that make the cabinet report the given running state; false for a state the
// status words cannot express.
bool isSupportedState(int state);

} // namespace sim
