/*
 * The network line to a cabinet, with the connection made in the background. open parses the
 * endpoint, creates the socket and starts the connect timer. A refused connection, a socket error,
 * the peer closing or that timer running out each go through fail, which closes the line before it
 * signals lost, and signals it only once per open. write sends each frame either wrapped in the
 * Modbus TCP header, with the reader told which transaction to expect, or as it is for RTU over
 * TCP, keeping the frame so a reply's length can be judged. onReadyRead cuts the incoming bytes
 * into RTU replies, and the silence timer hands over bytes that never make a whole reply.
 */
#include "comm/uTcpTransport.h"

#include "comm/uReplyFrame.h"
#include "model/uDataFunc.h"

#include <QTcpSocket>

namespace {

// At most the first 32 bytes, as two-digit upper-case hex joined by spaces: 40 bytes give 32 pairs
// then "...", and trimmed drops the trailing space of a short one.
QString hexBytes(const QByteArray& bytes)
{
    QString text;
    const int shown = std::min<int>(int(bytes.size()), 32);
    for (int i = 0; i < shown; ++i) text += QStringLiteral("%1 ").arg(uint8_t(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    if (shown < bytes.size()) text += QStringLiteral("...");
    return text.trimmed();
}

// Only cuts that are not a Reply come here, so the Reply case never supplies the reason; expected
// is the transaction the reader waited for when these bytes came.
QString droppedText(const TMbapReader::TCut& cut, uint16_t expected)
{
    using V = TMbapReader::TVerdict;
    QString why;
    switch (cut.Verdict) {
    case V::NothingAsked: why = LangText("no request waiting", "没有等待应答的请求"); break;
    case V::WrongTransaction:
        why = LangText("transaction %1, waiting for %2", "事务号 %1，等待 %2")
                  .arg(Mbap::TransactionId(cut.Frame))
                  .arg(expected);
        break;
    case V::WrongUnit: why = LangText("another unit id", "单元号不符"); break;
    case V::WrongFunction: why = LangText("another function", "功能码不符"); break;
    case V::BadHeader: why = LangText("not a Modbus TCP header", "不是 Modbus TCP 报文头"); break;
    case V::Reply: break;
    }
    return LangText("Reply dropped (%1): %2", "应答已丢弃（%1）：%2").arg(why, hexBytes(cut.Frame));
}

} // namespace

// Five socket errors get a short text of their own; any other error shows the socket's own error
// string.
QString TcpFailureReason(QAbstractSocket::SocketError error, const QString& fallback)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return LangText("connection refused", "连接被拒绝");
    case QAbstractSocket::HostNotFoundError: return LangText("host not found", "找不到主机");
    case QAbstractSocket::RemoteHostClosedError: return LangText("closed by the peer", "对方关闭了连接");
    case QAbstractSocket::SocketTimeoutError: return LangText("timed out", "连接超时");
    case QAbstractSocket::NetworkError: return LangText("network unreachable", "网络不可达");
    default: return fallback;
    }
}

// Both timers are single-shot: one fails a connection not made within ConnectTimeoutMs, the other
// flushes RTU leftovers after RtuSilenceMs with no new bytes.
TTcpTransport::TTcpTransport(QObject* parent) : TTransport(parent)
{
    connectTimer_.setSingleShot(true);
    connectTimer_.setInterval(ConnectTimeoutMs);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { fail(LangText("timed out", "连接超时")); });
    silenceTimer_.setSingleShot(true);
    silenceTimer_.setInterval(RtuSilenceMs);
    connect(&silenceTimer_, &QTimer::timeout, this, &TTcpTransport::flushRtu);
}

// close, unlike fail, emits no lost, so destruction tells listeners nothing.
TTcpTransport::~TTcpTransport() { close(); }

bool TTcpTransport::open(const QString& endpoint, int, ECommsError& failure)
{
    // Any earlier socket is dropped first, so reopening starts from a new connection with the
    // reader and buffers reset.
    close();
    QString error;
    TEndpoint parsed;
    if (!ParseEndpoint(endpoint, 0, parsed, error) || !parsed.Network()) {
        failure = ECommsError("Error opening network port", endpoint,
                              error.isEmpty() ? QStringLiteral("not a network address") : error);
        return false;
    }
    endpoint_ = parsed;
    reader_.Reset();
    request_.clear();
    rtuBuffer_.clear();
    socket_ = new QTcpSocket(this);
    // Requests are small and answered one at a time: each goes out at once.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::connected, this, &TTcpTransport::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &TTcpTransport::onReadyRead);
    // The reason is read from the socket itself, so nothing is done once close has cleared
    // socket_.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (socket_) fail(TcpFailureReason(e, socket_->errorString()));
    });
    // An error followed by a disconnect yields one lost only: the first fail clears open_ and the
    // second returns at once.
    connect(socket_, &QTcpSocket::disconnected, this,
            [this] { fail(LangText("closed by the peer", "对方关闭了连接")); });
    // From here isOpen is true and connecting stays true until the socket reaches ConnectedState.
    open_ = true;
    connectTimer_.start();
    socket_->connectToHost(endpoint_.Host, endpoint_.Port);
    return true;
}

void TTcpTransport::close()
{
    connectTimer_.stop();
    silenceTimer_.stop();
    open_ = false;
    if (!socket_) return;
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    // Detached before abort, so the disconnect that abort may cause never reaches fail; deleted
    // later because close can run inside one of this socket's own signals.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

bool TTcpTransport::isOpen() const { return open_; }

bool TTcpTransport::connecting() const { return open_ && !(socket_ && socket_->state() == QAbstractSocket::ConnectedState); }

void TTcpTransport::onConnected()
{
    connectTimer_.stop();
    Q_EMIT connected();
}

void TTcpTransport::fail(const QString& reason)
{
    if (!open_) return;
    // Closed before lost is told, so its listeners already find the line closed.
    close();
    Q_EMIT lost(reason);
}

bool TTcpTransport::write(const uint8_t* bytes, int count)
{
    // Cleared first, so a refused write leaves no frame from an earlier one behind.
    wireFrame_.clear();
    if (!open_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState || !bytes || count <= 0)
        return false;
    QByteArray wire;
    if (endpoint_.Kind == TEndpointKind::ModbusTcp) {
        // The id goes up by one per frame and wraps from 65535 to 0; the first frame after
        // construction carries 1.
        ++tid_;
        wire = Mbap::FromRtu(tid_, bytes, count);
        if (wire.isEmpty()) return false;
        // The reader accepts only a reply carrying this transaction and the request's unit and
        // function bytes.
        reader_.Expect(tid_, bytes[0], bytes[1]);
    } else {
        wire = QByteArray(reinterpret_cast<const char*>(bytes), count);
        request_ = wire;
        // What is left of an earlier reply answers nothing now; handed over as a chunk it
        // would be judged against this request.
        if (!rtuBuffer_.isEmpty()) {
            Q_EMIT traceNote(LangText("Bytes dropped: %1", "字节已丢弃：%1").arg(hexBytes(rtuBuffer_)));
            rtuBuffer_.clear();
            silenceTimer_.stop();
        }
    }
    wireFrame_ = wire;
    // A partial write counts as a failure.
    return socket_->write(wire) == wire.size();
}

void TTcpTransport::emitChunk(const QByteArray& rtu, const QByteArray& wire)
{
    // Set only for the length of received, so a receiver can ask wireChunk inside its handler; RTU
    // over TCP passes it empty since the bytes are the chunk.
    wireChunk_ = wire;
    Q_EMIT received(rtu);
    wireChunk_.clear();
}

void TTcpTransport::onReadyRead()
{
    if (!socket_) return;
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty()) return;
    if (endpoint_.Kind == TEndpointKind::ModbusTcp) {
        const uint16_t expected = reader_.ExpectedTransaction();
        for (const TMbapReader::TCut& cut :
             reader_.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()))) {
            if (cut.Verdict == TMbapReader::TVerdict::Reply)
                emitChunk(Mbap::ToRtu(cut.Frame), cut.Frame);
            else
                Q_EMIT traceNote(droppedText(cut, expected));
        }
        return;
    }
    // Several replies in one read come out one by one; a count of 0 or less means the buffer does
    // not yet hold a whole reply.
    rtuBuffer_.append(bytes);
    for (;;) {
        const int n = ReplyFrame::CompleteLength(reinterpret_cast<const uint8_t*>(request_.constData()),
                                                 int(request_.size()),
                                                 reinterpret_cast<const uint8_t*>(rtuBuffer_.constData()),
                                                 int(rtuBuffer_.size()));
        if (n <= 0) break;
        const QByteArray frame = rtuBuffer_.left(n);
        rtuBuffer_.remove(0, n);
        request_.clear(); // answered: what follows answers nothing asked
        emitChunk(frame, QByteArray());
    }
    // Leftovers restart the wait with each arrival: a reply whose remaining bytes never come is
    // handed over 200 ms after the last ones.
    if (rtuBuffer_.isEmpty())
        silenceTimer_.stop();
    else
        silenceTimer_.start();
}

void TTcpTransport::flushRtu()
{
    silenceTimer_.stop();
    if (rtuBuffer_.isEmpty()) return;
    // At most twice the largest frame is handed over, and the rest of the buffer is discarded.
    const QByteArray chunk = rtuBuffer_.left(ReplyFrame::MaxFrame * 2);
    rtuBuffer_.clear();
    emitChunk(chunk, QByteArray());
}
