// One client of a small HTTP/1.1 server: reads request after request from its connection
// within the listener's bounds, asks the handler for each answer and writes the answers in
// order. A request line longer than a line is refused with 414, a head larger than a request
// (one header too long, or too many) with 431; the connection is then closed. Pipelined
// requests wait while the answers the client has not taken fill the bound, and the kernel
// holds what the client sends meanwhile. HEAD is answered as GET without the body. HTTP/1.0,
// "Connection: close", a request with a body and every refusal end the connection after the
// answer.
#pragma once

#include "cli/uHttpHead.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;
class TBoundedListener;

struct THttpAnswer {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QByteArray Allow; // the methods a 405 names
};

class THttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<THttpAnswer(const THttpRequest&)>;

    // Lives as a child of the socket, and goes with it.
    THttpConnection(QTcpSocket* socket, TBoundedListener* listener, Handler handler);

private:
    void serve();
    void serveRequests();
    THttpHeadReader::TResult readHead();
    // Queues the refusal and ends the connection after it.
    void refuse(int status);
    // Queues the answer in out_.
    void answer(const THttpAnswer& answer, bool head, bool close);
    void linger();

    QTcpSocket* socket_;
    TBoundedListener* listener_;
    Handler handler_;
    // What was read of the connection and not yet parsed, at most a request head.
    QByteArray in_;
    // Answers of this round, written together at its end.
    QByteArray out_;
    THttpHeadReader head_;
    // Once the last answer is queued: sent, then our side shut, then what still comes ignored.
    bool closing_ = false;
    bool shut_ = false;
    QTimer lingerEnd_;
};
