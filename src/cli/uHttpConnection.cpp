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

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

} // namespace

THttpConnection::THttpConnection(QTcpSocket* socket, TBoundedListener* listener, Handler handler)
    : QObject(socket), socket_(socket), listener_(listener), handler_(std::move(handler))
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
        if (readHead() != THead::Complete) return;
        listener_->Progressed(socket_);
        if (malformed_) return refuse(400);
        if (versionRefused_) return refuse(505);
        // The server reads no body: a request with one ends the connection after its answer.
        const bool close = closeAfter_ || hasBody_;
        answer(handler_(request_), request_.Method == "HEAD", close);
        request_ = THttpRequest{};
        lineRead_ = false;
        headBytes_ = 0;
        closeAfter_ = hasBody_ = false;
        closing_ = close;
    }
}

THttpConnection::THead THttpConnection::readHead()
{
    const TClientBounds& bounds = listener_->Bounds();
    for (;;) {
        // Read through QIODevice::read, which also tells the socket to read on once its bounded
        // buffer has room again.
        if (in_.size() < bounds.MaxRequestBytes) in_ += socket_->read(bounds.MaxRequestBytes - in_.size());
        // The request line past its bound is 414, any other line of the head 431.
        const int tooLong = lineRead_ ? 431 : 414;
        const qsizetype end = in_.indexOf('\n');
        if (end < 0) {
            if (in_.size() > bounds.MaxLineBytes || headBytes_ + in_.size() > bounds.MaxRequestBytes) {
                refuse(tooLong);
                return THead::Refused;
            }
            return THead::Incomplete;
        }
        const QByteArray line = in_.left(end + 1);
        in_.remove(0, end + 1);
        headBytes_ += int(line.size());
        if (line.size() > bounds.MaxLineBytes || headBytes_ > bounds.MaxRequestBytes) {
            refuse(tooLong);
            return THead::Refused;
        }
        const QByteArray text = withoutLineEnd(line);
        if (!lineRead_) {
            if (text.isEmpty()) { // blank lines between requests are passed over
                headBytes_ = 0;
                continue;
            }
            lineRead_ = true;
            const QList<QByteArray> parts = text.split(' ');
            if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/')) {
                malformed_ = true;
                continue;
            }
            request_.Method = parts[0];
            const int query = parts[1].indexOf('?');
            request_.Path = query < 0 ? parts[1] : parts[1].left(query);
            if (parts[2] == "HTTP/1.0")
                closeAfter_ = true;
            else if (parts[2] != "HTTP/1.1")
                (parts[2].startsWith("HTTP/") ? versionRefused_ : malformed_) = true;
            continue;
        }
        if (text.isEmpty()) return THead::Complete;
        const int colon = text.indexOf(':');
        if (colon <= 0) {
            malformed_ = true;
            continue;
        }
        const QByteArray name = text.left(colon).trimmed().toLower();
        const QByteArray value = text.mid(colon + 1).trimmed();
        if (name == "connection") {
            for (const QByteArray& token : value.split(','))
                if (token.trimmed().toLower() == "close") closeAfter_ = true;
        } else if (name == "content-length") {
            bool ok = false;
            if (value.toLongLong(&ok) != 0 || !ok) hasBody_ = true;
        } else if (name == "transfer-encoding") {
            hasBody_ = true;
        }
    }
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
