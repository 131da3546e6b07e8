// The built program against a Modbus TCP gateway played by the test on the loopback address:
// the value log goes on through a gateway that vanishes for ten seconds and comes back, the
// scan asks the unit ids through it, and a refused connection ends a command with its reason.
#include "model/uValueColumns.h"
#include "comm/uCrc16.h"
#include "comm/uMbapFrame.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// A gateway with one cabinet behind it at unit id 1: a read of registers answers each with
// (register number mod 1000); identification object 2 answers "V1.00", object 1 "ZYR" and a
// rating; anything else is refused as an unknown function.
class Gateway : public QObject {
public:
    bool Start(quint16 port = 0)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                clients_.append(s);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
        return server_.listen(QHostAddress::LocalHost, port);
    }
    // The gateway goes away: nothing listens, and the connections made are closed.
    void Vanish()
    {
        server_.close();
        for (const QPointer<QTcpSocket>& s : clients_)
            if (s) s->abort();
        clients_.clear();
    }
    quint16 Port() const { return server_.serverPort(); }
    int Requests = 0;

private:
    void serve(QTcpSocket* s)
    {
        QByteArray& buf = pending_[s];
        buf += s->readAll();
        while (buf.size() >= 6) {
            const int len = uint8_t(buf[4]) << 8 | uint8_t(buf[5]);
            if (buf.size() < 6 + len) return;
            const QByteArray frame = buf.left(6 + len);
            buf.remove(0, 6 + len);
            ++Requests;
            const QByteArray pdu = answer(uint8_t(frame[6]), frame.mid(7));
            if (pdu.isEmpty()) continue; // no cabinet at that unit id: silence
            QByteArray reply = frame.left(4);
            const int n = int(pdu.size()) + 1;
            reply.append(char(n >> 8)).append(char(n & 0xFF)).append(frame[6]).append(pdu);
            s->write(reply);
        }
    }
    static QByteArray answer(uint8_t unit, const QByteArray& pdu)
    {
        if (unit != 1 || pdu.isEmpty()) return {};
        const uint8_t f = uint8_t(pdu[0]);
        if ((f == 3 || f == 4) && pdu.size() >= 5) {
            const int first = (uint8_t(pdu[1]) << 8 | uint8_t(pdu[2])) + (f == 4 ? 30001 : 40001);
            const int count = uint8_t(pdu[3]) << 8 | uint8_t(pdu[4]);
            QByteArray r;
            r.append(char(f)).append(char(2 * count));
            for (int i = 0; i < count; ++i) {
                const int v = (first + i) % 1000;
                r.append(char(v >> 8)).append(char(v & 0xFF));
            }
            return r;
        }
        if (f == 0x2B && pdu.size() >= 4) {
            const bool type = uint8_t(pdu[3]) == 1;
            const QByteArray value = type ? QByteArray("ZYR\0\x00\x64", 6) : QByteArray("V1.00");
            QByteArray r = QByteArray::fromHex("2B0E01010000");
            r.append(char(1)).append(char(type ? 1 : 2)).append(char(value.size())).append(value);
            return r;
        }
        QByteArray r;
        r.append(char(f | 0x80)).append(char(1));
        return r;
    }

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> clients_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

QList<QStringList> logLines(const QString& path)
{
    QList<QStringList> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    QByteArray body = f.readAll();
    if (body.startsWith(QByteArray(ValueLogBom, 3))) body.remove(0, 3);
    const QList<QByteArray> rows = body.split('\n');
    for (int i = 1; i < rows.size(); ++i) {
        QByteArray row = rows[i];
        if (row.endsWith('\r')) row.chop(1);
        if (!row.isEmpty()) lines << QString::fromUtf8(row).split(QLatin1Char(','));
    }
    return lines;
}

QProcessEnvironment headlessEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Runs the event loop (the gateway's) until done holds or the tool has ended.
bool waitFor(QProcess& tool, const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (done()) return true;
        if (tool.state() == QProcess::NotRunning) return done();
        QTest::qWait(50);
    }
    return done();
}

TEST(NetGateway, ValueLogGoesOnThroughAGatewayThatVanishesForTenSeconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Gateway gateway;
    ASSERT_TRUE(gateway.Start());
    const quint16 port = gateway.Port();
    const QString file = dir.filePath(QStringLiteral("values.csv"));
    QProcess tool;
    tool.setProcessEnvironment(headlessEnv());
    tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
               {"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--settings-dir", dir.path(),
                "--log-values", file, "--interval", "1", "--timeout", "500"});
    ASSERT_TRUE(tool.waitForStarted(10000));
    const auto noReply = [](const QStringList& l) { return l.last() == QLatin1String("No reply"); };
    ASSERT_TRUE(waitFor(tool, [&] { return logLines(file).size() >= 3; }, 60000))
        << tool.readAllStandardError().toStdString();
    ASSERT_FALSE(noReply(logLines(file).last()));

    gateway.Vanish();
    ASSERT_TRUE(waitFor(tool, [&] { return !logLines(file).isEmpty() && noReply(logLines(file).last()); }, 30000));
    QTest::qWait(10000 - 2000); // gone for ten seconds, counted from its end
    ASSERT_TRUE(gateway.Start(port));
    ASSERT_TRUE(waitFor(tool, [&] { return !noReply(logLines(file).last()); }, 30000))
        << "values again once the gateway is back";
    QTest::qWait(2500);
    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // Values, then "No reply" lines, then values again: each line once, in order of its time.
    const QList<QStringList> lines = logLines(file);
    QString pattern;
    for (const QStringList& l : lines) {
        const QChar c = noReply(l) ? QLatin1Char('n') : QLatin1Char('v');
        if (pattern.isEmpty() || pattern.back() != c) pattern += c;
    }
    EXPECT_EQ(pattern.toStdString(), "vnv");
    int silent = 0;
    for (int i = 0; i < lines.size(); ++i) {
        silent += noReply(lines[i]) ? 1 : 0;
        if (i > 0) EXPECT_LT(lines[i - 1][0], lines[i][0]) << "line " << i << " doubled or out of order";
    }
    EXPECT_GE(silent, 5) << "the ten seconds without the gateway";
}

TEST(NetGateway, ScanAsksTheUnitIdsThroughTheGatewayWithoutSpeeds)
{
    Gateway gateway;
    ASSERT_TRUE(gateway.Start());
    QProcess tool;
    tool.setProcessEnvironment(headlessEnv());
    tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
               {"--scan", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.Port())});
    ASSERT_TRUE(tool.waitForStarted(10000));
    // The unit ids that are silent take their whole try each: about 21 s for 14 of them.
    ASSERT_TRUE(waitFor(tool, [&] { return tool.state() == QProcess::NotRunning; }, 90000));
    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 0) << errors.toStdString();
    const QJsonArray found = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    ASSERT_EQ(found.size(), 1) << errors.toStdString();
    const QJsonObject cabinet = found[0].toObject();
    EXPECT_EQ(cabinet["address"].toInt(), 1);
    EXPECT_TRUE(cabinet["baud"].isNull()) << "no speed over the network";
    EXPECT_EQ(cabinet["version"].toString(), QStringLiteral("V1.00"));
    EXPECT_EQ(cabinet["type"].toString(), QStringLiteral("ZYR"));
    // One version read per unit id and one type read for the cabinet.
    EXPECT_EQ(gateway.Requests, 16);
}

TEST(NetGateway, ARefusedConnectionEndsACommandWithTheEndpointAndTheReason)
{
    quint16 port = 0;
    {
        QTcpServer probe; // a port nobody listens on once it is closed
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    QTemporaryDir dir;
    const TToolRun run = RunHeadlessTool({"--port", endpoint, "--settings-dir", dir.path(), "--snapshot", "-"}, 60000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot connect to %1: connection refused").arg(endpoint)))
        << run.errors.toStdString();
    const TToolRun bad = RunHeadlessTool({"--port", "tcp://host:0", "--snapshot", "-"}, 60000);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.errors.contains(QLatin1String("from 1 to 65535"))) << bad.errors.toStdString();
}

} // namespace
