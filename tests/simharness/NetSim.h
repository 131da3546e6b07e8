// Test-side tools for the simulated cabinet behind a network endpoint: start it on a free port
// of the loopback address (it prints where it listens), and talk to it over a plain TCP socket
// with a Modbus TCP header of the tests' own, so that neither the tool's transport nor its codec
// stands between a test and the stream.
#pragma once

#include "simharness/SimHarness.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

namespace simtest {

// A Modbus TCP request: transaction id, protocol id 0, the length of unit id and PDU, unit id, PDU.
inline Bytes mbapRequest(uint16_t transaction, uint8_t unit, const Bytes& pdu)
{
    const size_t length = pdu.size() + 1;
    Bytes adu{uint8_t(transaction >> 8), uint8_t(transaction), 0,   0,
              uint8_t(length >> 8),      uint8_t(length),      unit};
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    return adu;
}

// The PDU of a read of registers numbered as the cabinet documents them (wire address = number - 1).
inline Bytes readPdu(int function, int reg, int count)
{
    const int wire = reg - 1;
    return {uint8_t(function), uint8_t(wire >> 8), uint8_t(wire), uint8_t(count >> 8), uint8_t(count)};
}

// Register values of a Modbus TCP read reply (header, function, byte count, values).
inline std::vector<uint16_t> mbapRegistersOf(const Bytes& reply)
{
    std::vector<uint16_t> values;
    if (reply.size() < 9) return values;
    for (size_t i = 0; i + 1 < reply[8] && 10 + i < reply.size(); i += 2)
        values.push_back(wordAt(reply, 9 + i));
    return values;
}

// One run of cabinet-sim serving "--tcp" or "--rtu-tcp" on port 0 (or the port given), its frame
// log in a temporary folder.
class NetSimProcess {
public:
    ~NetSimProcess() { stop(); }

    // False when the listening line did not come within the time-out.
    bool start(const QString& mode, const QStringList& extraArgs, int timeoutMs = 10000, quint16 port = 0)
    {
        logPath_ = dir_.filePath(QStringLiteral("frames.log"));
        QStringList args{mode, QString::number(port), QStringLiteral("--log"), logPath_};
        args += extraArgs;
        process_.setProgram(QStringLiteral(ZYR_CABINET_SIM));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(timeoutMs)) return false;
        static const QRegularExpression listening(QStringLiteral("^listening on (\\S+):(\\d+)$"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (process_.canReadLine()) {
                const QString line = QString::fromLatin1(process_.readLine()).trimmed();
                const QRegularExpressionMatch m = listening.match(line);
                if (!m.hasMatch()) continue;
                host_ = m.captured(1);
                port_ = static_cast<quint16>(m.captured(2).toUInt());
                return port_ != 0;
            }
            if (process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(100);
        }
        return false;
    }

    bool stop(int signal = SIGTERM)
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
            return false;
        }
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    QString host() const { return host_; }
    quint16 port() const { return port_; }
    QStringList logLines() const
    {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QProcess& process() { return process_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString logPath_;
    QString host_;
    quint16 port_ = 0;
};

// The test's own client: a blocking TCP socket on the loopback address.
class TcpClient {
public:
    bool connect(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
    {
        socket_.connectToHost(QHostAddress(host), port);
        return socket_.waitForConnected(5000);
    }

    bool write(const Bytes& bytes)
    {
        const qint64 n = socket_.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return n == qint64(bytes.size()) && socket_.waitForBytesWritten(5000);
    }

    // Reads until `want` bytes arrived, or nothing more came for idleMs after the first byte, or
    // firstMs passed without any byte, or the other side closed.
    Bytes read(size_t want, int firstMs = 5000, int idleMs = 400)
    {
        Bytes got;
        while (got.size() < want) {
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(got.empty() ? firstMs : idleMs))
                break;
            const QByteArray chunk = socket_.read(qint64(want - got.size()));
            got.insert(got.end(), chunk.begin(), chunk.end());
        }
        return got;
    }

    Bytes transact(const Bytes& request, size_t want, int firstMs = 5000)
    {
        if (!write(request)) return {};
        return read(want, firstMs);
    }

    // True once the other side has closed the connection (waits up to ms for it).
    bool closedByPeer(int ms)
    {
        if (socket_.state() == QAbstractSocket::UnconnectedState) return true;
        socket_.waitForDisconnected(ms);
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }

    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
};

} // namespace simtest
