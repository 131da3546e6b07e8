#include "SimCabinet.h"

#include "SimRunTime.h"

#include <algorithm>
#include <cmath>

namespace sim {

Cabinet::Cabinet(const Options& options, QObject* parent)
    : QObject(parent), options_(options), random_(options.seedGiven ? options.seed : std::random_device{}()),
      line_(options.baud, options.pacing),
      slave_(options.addresses, options.state, options.modules, options.records), faults_(options_, random_)
{
    for (int a : options.addresses) slave_.log(a).setInvalidDates(options.invalidDates);
    slave_.setRefusedWrites(options.refuseWrite);
    slave_.setBadRecordCounters(options.badRecordCounters);
    framer_.onFrame = [this](const std::vector<uint8_t>& frame) { onRequest(frame); };
    framer_.onGarbage = [this](const std::vector<uint8_t>& bytes) { log_.write("DISCARD", bytes); };
    line_.onBytes = [this](const uint8_t* bytes, size_t count) {
        // Sent at another speed, the bytes reach a real cabinet as noise: nothing it answers.
        if (options_.strictSpeed && line_.lineSpeed() != options_.baud) {
            log_.write("NOISE", std::vector<uint8_t>(bytes, bytes + count),
                       QStringLiteral("line at %1 bit/s").arg(line_.lineSpeed()));
            return;
        }
        framer_.feed(bytes, count);
    };
    line_.onSilence = [this] { framer_.silence(); };
    slave_.setMainsFailures(options.mainsFailEvery);
    driftTimer_.setInterval(1000);
    connect(&driftTimer_, &QTimer::timeout, this, [this] { slave_.drift(random_); });
    vanishTimer_.setSingleShot(true);
    connect(&vanishTimer_, &QTimer::timeout, this, [this] {
        log_.write("VANISH", {}, QStringLiteral("after %1 writes").arg(writesAnswered_));
        stop();
        Q_EMIT vanished();
    });
    hourTimer_.setInterval(options.hourMs);
    connect(&hourTimer_, &QTimer::timeout, this, [this] {
        for (int a : options_.addresses) advanceRunTime(slave_.image(a));
    });
}

bool Cabinet::start(QString& error)
{
    if (!options_.logFile.isEmpty() && !log_.open(options_.logFile, error)) return false;
    bool opened = false;
    if (servesNetwork(options_)) {
        const bool tcp = options_.tcpPort >= 0;
        net_ = std::make_unique<NetServer>(tcp ? NetServer::Framing::ModbusTcp : NetServer::Framing::RtuOverTcp,
                                           log_);
        net_->onRequest = [this](const std::vector<uint8_t>& frame) { return answer(frame); };
        net_->onReplied = [this](const std::vector<uint8_t>& frame) { countWriteAnswered(frame, 0.0); };
        opened = net_->listen(options_.bindAddress, tcp ? options_.tcpPort : options_.rtuTcpPort, error);
    } else {
        opened = options_.ptyLink.isEmpty() ? line_.openDevice(options_.device, error)
                                            : line_.openPty(options_.ptyLink, error);
    }
    if (!opened) return false;
    if (options_.drift) driftTimer_.start();
    if (options_.hourMs > 0) hourTimer_.start();
    return true;
}

void Cabinet::stop()
{
    driftTimer_.stop();
    hourTimer_.stop();
    line_.close();
    if (net_) net_->close();
}

QString Cabinet::endpoint() const { return net_ ? net_->endpoint() : QString(); }

Answer Cabinet::answer(const std::vector<uint8_t>& frame)
{
    Answer out;
    if (silent_ || vanishTimer_.isActive()) {
        out.rxNote = QStringLiteral("silent");
        return out;
    }
    // A read that covers a register named by --silent-read gets no reply at all.
    if (frame.size() == 8 && (frame[1] == 3 || frame[1] == 4)) {
        const uint32_t first = uint32_t(frame[2] << 8 | frame[3]) + 1u;
        const uint32_t count = uint32_t(frame[4] << 8 | frame[5]);
        for (uint32_t reg : options_.silentRead) {
            if (reg >= first && reg < first + count) {
                out.rxNote = QStringLiteral("silent read");
                return out;
            }
        }
    }
    // The first read of the object named by --silent-object gets no reply.
    if (options_.silentObject >= 0 && frame.size() >= 7 && frame[1] == 0x2B && frame[4] == options_.silentObject &&
        std::find(options_.addresses.begin(), options_.addresses.end(), int(frame[0])) != options_.addresses.end()) {
        options_.silentObject = -1;
        out.rxNote = QStringLiteral("silent object");
        return out;
    }
    // --reset-after: the connection of the client goes once, instead of this request's reply.
    if (options_.resetAfter > 0 && servesNetwork(options_) && ++requestsTaken_ == options_.resetAfter) {
        out.rxNote = QStringLiteral("reset");
        out.reset = true;
        return out;
    }
    // A gateway whose line has no such cabinet (--gateway-exception) answers for it at once.
    if (options_.gatewayException != 0 && frame.size() >= 4 && frame[0] != 0 &&
        (options_.gatewayExceptionAll || !slave_.serves(frame[0]))) {
        out.reply = Slave::exceptionReply(frame[0], frame[1], options_.gatewayException);
        out.notes << QStringLiteral("gateway exception");
        out.delayMs = options_.turnaroundMs;
        return out;
    }
    // A write to a register named by --exception-write is refused with exception 3.
    if (frame.size() >= 8 && (frame[1] == 6 || frame[1] == 16) && slave_.serves(frame[0])) {
        const uint32_t first = uint32_t(frame[2] << 8 | frame[3]) + 1u;
        const uint32_t count = frame[1] == 6 ? 1u : uint32_t(frame[4] << 8 | frame[5]);
        for (uint32_t reg : options_.exceptionWrite) {
            if (reg >= first && reg < first + count) {
                out.reply = Slave::exceptionReply(frame[0], frame[1], 3);
                out.notes << QStringLiteral("exception-write");
                out.delayMs = options_.turnaroundMs;
                return out;
            }
        }
    }
    std::optional<std::vector<uint8_t>> reply = slave_.handle(frame);
    // The cabinet goes silent once it has sent the record named by --silent-after-record.
    if (reply && options_.silentAfterRecord > 0 && frame.size() >= 8 && frame[1] == 20 && (*reply)[1] == 20 &&
        (frame[6] << 8 | frame[7]) == options_.silentAfterRecord)
        silent_ = true;
    if (!reply) {
        out.rxNote = QStringLiteral("no reply");
        return out;
    }

    const FaultPlan plan = faults_.next();
    if (plan.drop) {
        out.dropped = true;
        return out;
    }
    // Modbus TCP carries no CRC and TCP itself keeps stray bytes out of a stream: those two
    // faults belong to the line's frames (on a line or RTU over TCP).
    const bool lineFrames = options_.tcpPort < 0;
    const int address = frame[0];
    if (plan.exception) *reply = Slave::exceptionReply(address, frame[1], 4);
    if (plan.wrongAddress) {
        int other = address % 247 + 1;
        (*reply)[0] = static_cast<uint8_t>(other);
        reply->resize(reply->size() - 2);
        Slave::appendCrc(*reply);
    }
    if (plan.badCrc && lineFrames) reply->back() ^= 0x5A;

    if (plan.exception) out.notes << QStringLiteral("exception");
    if (plan.wrongAddress) out.notes << QStringLiteral("wrong-address");
    if (plan.badCrc && lineFrames) out.notes << QStringLiteral("bad-crc");
    if (plan.lateMs > 0) out.notes << QStringLiteral("late %1 ms").arg(plan.lateMs);

    if (plan.noise && lineFrames) {
        std::uniform_int_distribution<int> length(1, 4);
        std::uniform_int_distribution<int> value(0, 255);
        out.noise.resize(static_cast<size_t>(length(random_)));
        for (uint8_t& b : out.noise) b = static_cast<uint8_t>(value(random_));
        // Stray bytes never start like a reply from this cabinet.
        if (slave_.serves(out.noise[0])) out.noise[0] = 0xFF;
    }
    out.split = plan.split;
    out.wrongTransaction = plan.wrongTransaction;
    out.delayMs = options_.turnaroundMs + plan.lateMs;
    out.reply = std::move(reply);
    return out;
}

void Cabinet::onRequest(const std::vector<uint8_t>& frame)
{
    const double arrived = line_.nowMs();
    const Answer a = answer(frame);
    log_.write("RX", frame, a.rxNote);
    if (a.dropped) log_.write("TX", {}, QStringLiteral("drop"));
    if (!a.reply) return;
    const std::vector<uint8_t>& reply = *a.reply;

    // On a pseudo-terminal the request arrived in one piece; a real line would still have
    // been carrying it for its wire time.
    double start = arrived + a.delayMs;
    if (options_.pacing && !options_.ptyLink.isEmpty()) start += frame.size() * line_.charTimeMs();

    if (!a.noise.empty()) {
        log_.write("TX", a.noise, QStringLiteral("noise"));
        line_.send(a.noise, start);
        start = line_.busyUntilMs();
    }
    if (a.split && reply.size() > 1) {
        const size_t half = reply.size() / 2;
        std::vector<uint8_t> first(reply.begin(), reply.begin() + static_cast<long>(half));
        std::vector<uint8_t> second(reply.begin() + static_cast<long>(half), reply.end());
        log_.write("TX", first,
                   (a.notes + QStringList{QStringLiteral("split 1/2")}).join(QStringLiteral(", ")));
        line_.send(first, start);
        log_.write("TX", second,
                   (a.notes + QStringList{QStringLiteral("split 2/2")}).join(QStringLiteral(", ")));
        line_.send(second, line_.busyUntilMs() + SplitPauseMs);
    } else {
        log_.write("TX", reply, a.notes.join(QStringLiteral(", ")));
        line_.send(reply, start);
    }
    countWriteAnswered(frame, line_.busyUntilMs() - line_.nowMs());
}

// A cabinet pulled from the line just after it answered a write: the reply leaves whole, then
// the line is closed and its link removed, so the master finds the device gone.
void Cabinet::countWriteAnswered(const std::vector<uint8_t>& frame, double leftMs)
{
    if (options_.vanishAfterWrites <= 0 || frame.size() < 2 || (frame[1] != 6 && frame[1] != 16)) return;
    if (++writesAnswered_ != options_.vanishAfterWrites) return;
    vanishTimer_.start(std::max(0, int(std::ceil(leftMs))) + 20);
}

} // namespace sim
