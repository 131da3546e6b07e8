#include "cli/uHttpConnection.h"

#include "cli/uClientBounds.h"

#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// After the last answer the client has this long to take it and close its side; what it sends
// meanwhile is read and dropped, so that the answer is not lost to a reset.
constexpr int LingerMs = 2000;

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    }
    return "Error";
}

} // namespace

THttpConnection::THttpConnection(QTcpSocket* socket, TBoundedListener* listener, Handler handler)
    : QObject(socket), socket_(socket), listener_(listener), handler_(std::move(handler)),
      head_(listener->Bounds().MaxLineBytes, listener->Bounds().MaxRequestBytes)
{
    lingerEnd_.setSingleShot(true);
    lingerEnd_.setInterval(LingerMs);
    connect(&lingerEnd_, &QTimer::timeout, socket_, &QTcpSocket::abort);
    connect(socket_, &QTcpSocket::readyRead, this, &THttpConnection::serve);
    connect(socket_, &QTcpSocket::bytesWritten, this, &THttpConnection::serve);
    serve(); // what came with the connection
}

void THttpConnection::serve()
{
    if (!closing_) serveRequests();
    // The answers of one round go out as one block.
    if (!out_.isEmpty()) {
        socket_->write(out_);
        out_.clear();
    }
    if (closing_) linger();
}

void THttpConnection::serveRequests()
{
    const TClientBounds& bounds = listener_->Bounds();
    // Answers the client has not taken hold further requests in the kernel.
    while (!closing_ && socket_->bytesToWrite() + out_.size() < bounds.MaxUnsentBytes) {
        const THttpHeadReader::TResult read = readHead();
        if (read == THttpHeadReader::TResult::Incomplete) return;
        if (read == THttpHeadReader::TResult::Refused || head_.Status() != 0) return refuse(head_.Status());
        listener_->Progressed(socket_);
        // The server reads no body: a request with one ends the connection after its answer.
        const bool close = head_.CloseAfter() || head_.HasBody();
        const THttpRequest& request = head_.Request();
        answer(handler_(request), request.Method == "HEAD", close);
        head_.Reset();
        closing_ = close;
    }
}

THttpHeadReader::TResult THttpConnection::readHead()
{
    // Read through QIODevice::read, which also tells the socket to read on once its bounded
    // buffer has room again.
    const int room = listener_->Bounds().MaxRequestBytes - int(in_.size());
    if (room > 0) in_ += socket_->read(room);
    return head_.Take(in_);
}

void THttpConnection::refuse(int status)
{
    THttpAnswer refusal;
    refusal.Status = status;
    refusal.ContentType = "text/plain; charset=utf-8";
    refusal.Body = QByteArray(reason(status)) + '\n';
    answer(refusal, false, true);
    closing_ = true;
}

void THttpConnection::answer(const THttpAnswer& answer, bool head, bool close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + reason(answer.Status) + "\r\n";
    out += "Content-Type: " + answer.ContentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
    if (!answer.Allow.isEmpty()) out += "Allow: " + answer.Allow + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head) out += answer.Body;
    out_ += out;
}

void THttpConnection::linger()
{
    in_.clear();
    socket_->readAll(); // dropped: nothing after the last answer is served
    if (shut_ || socket_->bytesToWrite() > 0) return;
    shut_ = true;
#ifdef Q_OS_UNIX
    // Our side ends; the client reads the answer, sees the end and closes its side, which
    // disconnects the socket.
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
#else
    socket_->disconnectFromHost();
#endif
    lingerEnd_.start();
}
