// What one client of a listening server may cost, and the listener that holds every client to
// it: a cap on connections below the process's open-file limit (at the cap the connection idle
// longest makes room), an idle time after which a quiet connection is closed, and the sizes a
// protocol reads and queues per client. A full file table pauses accepting for a moment instead
// of leaving the listening socket readable in a loop. The protocol on top (HTTP for the
// metrics, a line protocol for the UPS clients) reads and writes the sockets the listener hands
// over and tells it when a client made progress.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

class QTcpServer;

struct TClientBounds {
    int MaxClients = 0;                 // 0: below the open-file limit (ClientCapForFileLimit)
    int IdleMs = 60000;                 // without progress for this long a connection is closed
    int MaxLineBytes = 8 * 1024;        // one line: a request line, a header line, a command
    int MaxRequestBytes = 16 * 1024;    // all the lines of one request together
    qint64 MaxUnsentBytes = 256 * 1024; // answers queued that the client has not taken yet
};

// The connections a process may hold under its open-file limit: the soft limit less the files
// the rest of the run needs (the line, its pipes, the journal, the event loop), at most 1024.
int ClientCapForFileLimit();

class TBoundedListener : public QObject {
    Q_OBJECT
public:
    explicit TBoundedListener(const TClientBounds& bounds, QObject* parent = nullptr);
    ~TBoundedListener() override;

    // False with the system's reason when the address cannot be listened on.
    bool Listen(const QHostAddress& host, quint16 port, QString& error);
    quint16 Port() const;
    // The bounds in force, the cap resolved.
    const TClientBounds& Bounds() const { return bounds_; }
    int Clients() const { return int(clients_.size()); }
    // The answers queued for all clients that they have not taken yet.
    qint64 UnsentBytes() const;
    // Times the listener paused because the process had no file left for a new connection.
    int AcceptPauses() const { return acceptPauses_; }

    // The client sent a whole request or line, or took some of its answers: its idle time
    // starts again.
    void Progressed(QTcpSocket* client);

Q_SIGNALS:
    // A new connection, owned by the listener and deleted after it disconnects. Its read buffer
    // is bounded: the protocol takes what it needs and the kernel holds the rest.
    void ClientArrived(QTcpSocket* client);

private:
    struct TClient {
        QTcpSocket* socket;
        qint64 lastProgressMs;
    };

    void acceptPending();
    void acceptFailed();
    void closeIdle();
    bool dropLongestIdle();
    void forget(QTcpSocket* socket);
    void takeSpareFiles();
    void releaseSpareFiles();
    TClient* find(QTcpSocket* socket);

    TClientBounds bounds_;
    QTcpServer* tcp_ = nullptr;
    std::vector<TClient> clients_;
    QElapsedTimer clock_;
    QTimer idleSweep_;
    QTimer resume_;
    int acceptPauses_ = 0;
    // Two files held back while all is well: when the process runs out, closing them leaves
    // room to close clients (and for anything the closing itself opens) before their files
    // come back.
    int spare_[2] = {-1, -1};
};
