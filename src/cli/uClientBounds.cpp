#include "cli/uClientBounds.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Prometheus scrapes many targets at once, and a dashboard may open many tabs: the queue of
// connections not yet accepted holds a burst of a few hundred.
constexpr int ConnectionBacklog = 512;
// With no file left for a new connection the listener stops for this long, then tries again.
constexpr int AcceptPauseMs = 100;
constexpr int MostClients = 1024;

} // namespace

int ClientCapForFileLimit()
{
#ifdef Q_OS_UNIX
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return MostClients;
    const long soft = long(std::min<rlim_t>(files.rlim_cur, rlim_t(1) << 20));
    // The rest of the run: the line and its reader's pipes, the journal's database, the event
    // loop's own files, a child or two; an eighth of the limit, at least 32.
    const long reserve = std::max(32L, soft / 8);
    return int(std::clamp(soft - reserve, 1L, long(MostClients)));
#else
    return MostClients;
#endif
}

TBoundedListener::TBoundedListener(const TClientBounds& bounds, QObject* parent)
    : QObject(parent), bounds_(bounds)
{
    if (bounds_.MaxClients <= 0) bounds_.MaxClients = ClientCapForFileLimit();
    clock_.start();
    idleSweep_.setInterval(std::clamp(bounds_.IdleMs / 4, 20, 1000));
    connect(&idleSweep_, &QTimer::timeout, this, &TBoundedListener::closeIdle);
    resume_.setSingleShot(true);
    resume_.setInterval(AcceptPauseMs);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (tcp_) tcp_->resumeAccepting();
    });
}

TBoundedListener::~TBoundedListener()
{
    releaseSpareFiles();
    // The sockets go with the server; nothing is to be told about them any more.
    for (TClient& c : clients_) c.socket->disconnect(this);
}

bool TBoundedListener::Listen(const QHostAddress& host, quint16 port, QString& error)
{
    auto* tcp = new QTcpServer(this);
    tcp->setListenBacklogSize(ConnectionBacklog);
    tcp->setMaxPendingConnections(ConnectionBacklog);
    if (!tcp->listen(host, port)) {
        error = tcp->errorString();
        delete tcp;
        return false;
    }
    connect(tcp, &QTcpServer::newConnection, this, &TBoundedListener::acceptPending);
    connect(tcp, &QTcpServer::acceptError, this, &TBoundedListener::acceptFailed);
    tcp_ = tcp;
    takeSpareFiles();
    return true;
}

quint16 TBoundedListener::Port() const { return tcp_ ? tcp_->serverPort() : 0; }

qint64 TBoundedListener::UnsentBytes() const
{
    qint64 unsent = 0;
    for (const TClient& c : clients_) unsent += c.socket->bytesToWrite();
    return unsent;
}

void TBoundedListener::Progressed(QTcpSocket* client)
{
    if (TClient* c = find(client)) c->lastProgressMs = clock_.elapsed();
}

void TBoundedListener::acceptPending()
{
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        // At the cap the client idle longest makes room for the new one.
        while (int(clients_.size()) >= bounds_.MaxClients && dropLongestIdle()) {
        }
        socket->setReadBufferSize(bounds_.MaxRequestBytes);
        clients_.push_back(TClient{socket, clock_.elapsed()});
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { Progressed(socket); });
        if (!idleSweep_.isActive()) idleSweep_.start();
        Q_EMIT ClientArrived(socket);
    }
}

// The process has no file for another connection (EMFILE, ENFILE): the pending connection stays
// in the queue and the listening socket stays readable, so accepting again at once would spin.
// The clients idle longest, an eighth of them, give their files back, and accepting waits a
// moment: a queue of new connections then moves by a handful each time, not one.
void TBoundedListener::acceptFailed()
{
    ++acceptPauses_;
    tcp_->pauseAccepting();
    // The files kept for this moment give room to work until the clients' files are back.
    releaseSpareFiles();
    const int room = std::max(1, int(clients_.size()) / 8);
    for (int i = 0; i < room && dropLongestIdle(); ++i) {
    }
    takeSpareFiles();
    resume_.start();
}

void TBoundedListener::takeSpareFiles()
{
#ifdef Q_OS_UNIX
    for (int& fd : spare_)
        if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
}

void TBoundedListener::releaseSpareFiles()
{
#ifdef Q_OS_UNIX
    for (int& fd : spare_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
#endif
}

void TBoundedListener::closeIdle()
{
    const qint64 now = clock_.elapsed();
    std::vector<QTcpSocket*> quiet;
    for (const TClient& c : clients_)
        if (now - c.lastProgressMs >= bounds_.IdleMs) quiet.push_back(c.socket);
    for (QTcpSocket* socket : quiet) {
        forget(socket);
        socket->abort();
    }
    if (clients_.empty()) idleSweep_.stop();
}

bool TBoundedListener::dropLongestIdle()
{
    if (clients_.empty()) return false;
    const auto longest =
        std::min_element(clients_.begin(), clients_.end(), [](const TClient& a, const TClient& b) {
            return a.lastProgressMs < b.lastProgressMs;
        });
    QTcpSocket* socket = longest->socket;
    forget(socket);
    socket->abort();
    return true;
}

void TBoundedListener::forget(QTcpSocket* socket)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [socket](const TClient& c) { return c.socket == socket; });
    if (it == clients_.end()) return;
    clients_.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
}

TBoundedListener::TClient* TBoundedListener::find(QTcpSocket* socket)
{
    for (TClient& c : clients_)
        if (c.socket == socket) return &c;
    return nullptr;
}
