#include "SimNetServer.h"

#include "SimFramer.h"
#include "SimMbap.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace sim {

namespace {

// An RTU over TCP client that leaves part of a frame unfinished for this long has sent all it
// will: the rest is thrown away, as a line's silence would.
constexpr int StaleFragmentMs = 500;

QString clientNote(int id, const QString& more = QString())
{
    const QString note = QStringLiteral("client %1").arg(id);
    return more.isEmpty() ? note : note + QStringLiteral(", ") + more;
}

// One connected client's stream: cut into whole requests that go to the server's queue. Lives
// as long as its socket.
class ClientStream : public QObject {
public:
    ClientStream(
        QTcpSocket* socket, int id, NetServer::Framing framing, FrameLog& log,
        std::function<void(std::vector<uint8_t> wire, std::vector<uint8_t> frame, uint16_t transaction)>
            enqueue)
        : QObject(socket), socket_(socket), id_(id), framing_(framing), log_(log),
          enqueue_(std::move(enqueue))
    {
        framer_.onFrame = [this](const std::vector<uint8_t>& frame) { enqueue_(frame, frame, 0); };
        framer_.onGarbage = [this](const std::vector<uint8_t>& bytes) {
            log_.write("DISCARD", bytes, clientNote(id_));
        };
        stale_.setSingleShot(true);
        stale_.setInterval(StaleFragmentMs);
        connect(&stale_, &QTimer::timeout, this, [this] { framer_.silence(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
    }

private:
    void read()
    {
        const QByteArray data = socket_->readAll();
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
        if (framing_ == NetServer::Framing::RtuOverTcp) {
            framer_.feed(bytes, static_cast<size_t>(data.size()));
            if (framer_.empty())
                stale_.stop();
            else
                stale_.start();
            return;
        }
        stream_.insert(stream_.end(), bytes, bytes + data.size());
        for (;;) {
            MbapRequest request;
            std::vector<uint8_t> wire;
            const MbapCut cut = cutMbapRequest(stream_, request, wire);
            if (cut == MbapCut::NeedMore) return;
            if (cut == MbapCut::Invalid) {
                // Nothing after a header that is not Modbus TCP can be found again: the
                // connection goes, as a gateway drops it.
                log_.write("DISCARD", stream_,
                           clientNote(id_, QStringLiteral("not a Modbus TCP request, closed")));
                stream_.clear();
                socket_->abort();
                return;
            }
            enqueue_(wire, rtuFrameOf(request), request.transaction);
        }
    }

    QTcpSocket* socket_;
    int id_;
    NetServer::Framing framing_;
    FrameLog& log_;
    std::function<void(std::vector<uint8_t>, std::vector<uint8_t>, uint16_t)> enqueue_;
    std::vector<uint8_t> stream_;
    RequestFramer framer_;
    QTimer stale_;
};

} // namespace

NetServer::NetServer(Framing framing, FrameLog& log, QObject* parent)
    : QObject(parent), framing_(framing), log_(log)
{
    connect(&server_, &QTcpServer::newConnection, this, &NetServer::acceptClients);
}

bool NetServer::listen(const QString& address, int port, QString& error)
{
    QHostAddress host;
    if (!host.setAddress(address)) {
        error = QStringLiteral("--bind: %1 is not an IP address").arg(address);
        return false;
    }
    if (!server_.listen(host, static_cast<quint16>(port))) {
        error = QStringLiteral("cannot listen on %1 port %2: %3")
                    .arg(address)
                    .arg(port)
                    .arg(server_.errorString());
        return false;
    }
    return true;
}

QString NetServer::endpoint() const
{
    const QHostAddress host = server_.serverAddress();
    const QString text = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(host.toString())
                             : host.toString();
    return QStringLiteral("%1:%2").arg(text).arg(server_.serverPort());
}

void NetServer::close()
{
    server_.close();
    queue_.clear();
    for (QTcpSocket* client : server_.findChildren<QTcpSocket*>()) client->abort();
}

void NetServer::acceptClients()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const int id = nextClientId_++;
        QPointer<QTcpSocket> guard(socket);
        new ClientStream(
            socket, id, framing_, log_,
            [this, guard, id](std::vector<uint8_t> wire, std::vector<uint8_t> frame, uint16_t transaction) {
                enqueue(Job{guard, id, std::move(wire), std::move(frame), transaction});
            });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void NetServer::enqueue(Job job)
{
    queue_.push_back(std::move(job));
    if (!busy_) serveNext();
}

// One request at a time, in the order they came, whichever client sent them: the next is
// taken only once the reply to this one has gone out whole.
void NetServer::serveNext()
{
    while (!busy_ && !queue_.empty()) {
        const Job job = queue_.front();
        queue_.pop_front();
        const Answer answer = onRequest ? onRequest(job.frame) : Answer{};
        log_.write("RX", job.wire, clientNote(job.clientId, answer.rxNote));
        if (answer.reset) {
            log_.write("RESET", {}, clientNote(job.clientId));
            if (job.client) job.client->abort();
            continue;
        }
        if (answer.dropped) log_.write("TX", {}, clientNote(job.clientId, QStringLiteral("drop")));
        if (!answer.reply) continue;
        busy_ = true;
        transmit(job, answer);
    }
}

void NetServer::transmit(const Job& job, const Answer& answer)
{
    std::vector<uint8_t> reply = *answer.reply;
    QStringList notes = answer.notes;
    if (framing_ == Framing::ModbusTcp) {
        const uint16_t transaction =
            answer.wrongTransaction ? uint16_t(job.transaction ^ 0x8000) : job.transaction;
        if (answer.wrongTransaction) notes << QStringLiteral("wrong-tid");
        reply = mbapReplyOf(transaction, reply);
    }
    std::vector<std::vector<uint8_t>> parts;
    if (!answer.noise.empty()) {
        log_.write("TX", answer.noise, clientNote(job.clientId, QStringLiteral("noise")));
        parts.push_back(answer.noise);
    }
    if (answer.split && reply.size() > 1) {
        const auto half = reply.begin() + static_cast<long>(reply.size() / 2);
        parts.emplace_back(reply.begin(), half);
        parts.emplace_back(half, reply.end());
    } else {
        parts.push_back(reply);
    }
    const QString note = notes.join(QStringLiteral(", "));
    const auto partNote = [note](const char* part) {
        return note.isEmpty() ? QString::fromLatin1(part) : note + QStringLiteral(", ") + QLatin1String(part);
    };
    const QPointer<QTcpSocket> client = job.client;
    const std::vector<uint8_t> frame = job.frame;
    const int id = job.clientId;
    const size_t first = answer.noise.empty() ? 0 : 1; // index of the reply's first part
    const bool split = parts.size() - first == 2;

    // Noise and the reply (or its first part) go after the turnaround; a second part after the pause.
    QTimer::singleShot(answer.delayMs, this, [=] {
        for (size_t i = 0; i < first; ++i) sendPart(client, parts[i]);
        log_.write("TX", parts[first], clientNote(id, split ? partNote("split 1/2") : note));
        sendPart(client, parts[first]);
        if (!split) {
            if (onReplied) onReplied(frame);
            return done();
        }
        QTimer::singleShot(SplitPauseMs, this, [=] {
            log_.write("TX", parts.back(), clientNote(id, partNote("split 2/2")));
            sendPart(client, parts.back());
            if (onReplied) onReplied(frame);
            done();
        });
    });
}

void NetServer::sendPart(const QPointer<QTcpSocket>& client, const std::vector<uint8_t>& bytes)
{
    // A client that went away meanwhile gets nothing; the queue goes on.
    if (!client || client->state() != QAbstractSocket::ConnectedState) return;
    client->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    client->flush();
}

void NetServer::done()
{
    busy_ = false;
    // From the event loop, so that a long queue never deepens the stack.
    QTimer::singleShot(0, this, [this] { serveNext(); });
}

} // namespace sim
