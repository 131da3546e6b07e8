// The line to a cabinet behind a gateway on the network: a TCP connection, made without
// blocking. Modbus TCP wraps each frame in the network header and takes a reply only when it
// answers the outstanding request; RTU over TCP carries the serial frames as they are, and a
// reply ends at its expected length with a good CRC. Either way the link sees RTU frames.
// The tool only connects out; nothing here listens.
#pragma once

#include "comm/uEndpoint.h"
#include "comm/uMbapFrame.h"
#include "comm/uTransport.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QTimer>

class QTcpSocket;

// Why a connection failed, as the operator reads it: refused, host not found, closed by the
// peer, timed out; else the system's own text.
QString TcpFailureReason(QAbstractSocket::SocketError error, const QString& fallback);

class TTcpTransport : public TTransport {
    Q_OBJECT
public:
    // A connection that is not made by then has failed.
    static constexpr int ConnectTimeoutMs = 3000;
    // The wait for a reply: the gateway's round trip. A whole 255-byte reply takes about 1.1 s
    // on a 2400 bit/s line behind the gateway; the rest is the gateway's and the network's.
    static constexpr int DefaultReplyTimeoutMs = 1500;
    // RTU over TCP: bytes that do not make a whole reply are handed over once nothing more has
    // come for this long, so that they show in the trace.
    static constexpr int RtuSilenceMs = 200;

    explicit TTcpTransport(QObject* parent = nullptr);
    ~TTcpTransport() override;

    // endpoint: tcp://HOST:PORT or rtu-tcp://HOST:PORT (see uEndpoint.h). Starts connecting
    // and returns at once; the outcome comes as connected(), or as lost() with the reason.
    // Fails at once only for an endpoint that cannot be read.
    bool open(const QString& endpoint, int baudRate, ECommsError& failure) override;
    void close() override;
    // True from open until close or loss, connecting included.
    bool isOpen() const override;
    bool connecting() const override;
    // False until connected.
    bool write(const uint8_t* bytes, int count) override;
    void setFastLine(bool) override {}
    int64_t wireMicros(int) const override { return 0; }
    int interFrameGapMs() const override { return 0; }
    bool keepsFrameGap() const override { return false; }
    int replyTimeoutMs() const override { return replyTimeoutMs_; }
    QByteArray wireFrame() const override { return wireFrame_; }
    QByteArray wireChunk() const override { return wireChunk_; }

    void SetReplyTimeoutMs(int ms) { replyTimeoutMs_ = ms > 0 ? ms : DefaultReplyTimeoutMs; }
    const TEndpoint& Endpoint() const { return endpoint_; }
    // The transaction id of the last frame sent (Modbus TCP).
    uint16_t LastTransaction() const { return tid_; }

private:
    void onReadyRead();
    void onConnected();
    void fail(const QString& reason);
    void emitChunk(const QByteArray& rtu, const QByteArray& wire);
    void flushRtu();

    TEndpoint endpoint_;
    QTcpSocket* socket_ = nullptr;
    QTimer connectTimer_;
    QTimer silenceTimer_;
    bool open_ = false;
    int replyTimeoutMs_ = DefaultReplyTimeoutMs;
    uint16_t tid_ = 0;
    TMbapReader reader_;
    QByteArray request_; // RTU over TCP: the frame last written, which tells a reply's length
    QByteArray rtuBuffer_;
    QByteArray wireFrame_;
    QByteArray wireChunk_; // only while received() is being told
};
