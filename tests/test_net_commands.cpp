// The headless commands and the demonstration over the network, against the simulated cabinet
// serving Modbus TCP on the loopback address: the same results as on a serial line, replies
// with a wrong transaction id dropped rather than taken.
#include "simharness/NetSim.h"
#include "support/HttpProbe.h"
#include "support/ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace simtest;

QString endpointOf(const NetSimProcess& sim)
{
    return QStringLiteral("tcp://%1:%2").arg(sim.host()).arg(sim.port());
}

TEST(NetCommands, SnapshotAndBackupOverModbusTcp)
{
    NetSimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1"}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TToolRun snapshot =
        RunHeadlessTool({"--port", endpointOf(sim), "--settings-dir", dir.path(), "--snapshot", "-"}, 120000);
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.errors.toStdString();
    const QJsonObject values = QJsonDocument::fromJson(snapshot.out).object();
    EXPECT_FALSE(values.isEmpty()) << snapshot.out.toStdString();
    EXPECT_TRUE(snapshot.errors.contains(endpointOf(sim))) << "the command names the endpoint it used";

    const QString backup = dir.filePath(QStringLiteral("backup.json"));
    const TToolRun saved = RunHeadlessTool(
        {"--port", endpointOf(sim), "--settings-dir", dir.path(), "--backup", backup}, 180000);
    ASSERT_EQ(saved.exitCode, 0) << saved.errors.toStdString();
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QJsonDocument::fromJson(f.readAll()).isNull());
}

// Every third reply comes with another transaction id: it is dropped, the request is asked
// again, and the snapshot holds the cabinet's values all the same.
TEST(NetCommands, RepliesWithAWrongTransactionIdAreDroppedNotTaken)
{
    NetSimProcess clean;
    ASSERT_TRUE(clean.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1", "--seed", "7"}));
    NetSimProcess faulty;
    ASSERT_TRUE(
        faulty.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1", "--seed", "7", "--wrong-tid", "0.3"}));
    QTemporaryDir dir;
    const TToolRun good = RunHeadlessTool(
        {"--port", endpointOf(clean), "--settings-dir", dir.path(), "--snapshot", "-"}, 120000);
    const TToolRun spoiled = RunHeadlessTool(
        {"--port", endpointOf(faulty), "--settings-dir", dir.path(), "--timeout", "300", "--snapshot", "-"},
        180000);
    ASSERT_EQ(good.exitCode, 0) << good.errors.toStdString();
    ASSERT_EQ(spoiled.exitCode, 0) << spoiled.errors.toStdString();
    const QJsonObject a = QJsonDocument::fromJson(good.out).object();
    const QJsonObject b = QJsonDocument::fromJson(spoiled.out).object();
    ASSERT_FALSE(b.isEmpty());
    // The identification and the status words do not drift; a spoiled reply taken would show
    // there as another request's values.
    for (const char* key : {"identification", "statusWords", "state"})
        EXPECT_EQ(a[QLatin1String(key)], b[QLatin1String(key)]) << key;
    EXPECT_EQ(b["identification"].toObject()["type"].toString(), QStringLiteral("ZYR"));
    // The dropped replies show in the link's counters: frames sent that were never answered.
    const QJsonObject link = b["link"].toObject();
    EXPECT_LT(link["AckCount"].toInt(), link["TxCount"].toInt());
    EXPECT_EQ(a["link"].toObject()["AckCount"].toInt(), a["link"].toObject()["TxCount"].toInt());
}

TEST(NetCommands, TheDemonstrationRunsOverTcp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess tool;
    tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
               {"-platform", "offscreen", "--demo", "--tcp", "--settings-dir", dir.path(), "--quit-after",
                "4", "--print-counters"});
    ASSERT_TRUE(tool.waitForStarted(10000));
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("ack (\\d+)")).match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0) << "the demonstration's cabinet answered over the network";
    // The settings file never takes the demonstration's endpoint.
    QFile ini(dir.filePath(QStringLiteral("UserParaIni.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray saved = ini.readAll();
    EXPECT_FALSE(saved.contains("tcp://"));
    // The run spoke "TCP+ModBus"; the file keeps its own protocol.
    EXPECT_TRUE(saved.contains("curProtocol=0")) << saved.toStdString();
}

// Two cabinets behind one gateway, told apart by their unit ids: the metrics poll asks both in
// turn over one connection, and each address shows its own cabinet's input voltages.
TEST(NetCommands, MetricsOfTwoCabinetsBehindOneGateway)
{
    NetSimProcess sim;
    ASSERT_TRUE(
        sim.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1", "--no-drift", "--addresses", "1,2"}));
    quint16 listen = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        listen = probe.serverPort();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
               {"--port", endpointOf(sim), "--address", "1,2", "--settings-dir", dir.path(),
                "--serve-metrics", QStringLiteral("127.0.0.1:%1").arg(listen)});
    ASSERT_TRUE(tool.waitForStarted(10000));

    // "zyr_input_voltage_volts{address=\"1\",phase=\"A\"}" and the like, from one scrape.
    const auto value = [](const QByteArray& text, const QString& series) {
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith(series.toUtf8() + ' ')) return line.mid(series.size() + 1).toDouble();
        return -1.0;
    };
    const auto voltage = [](int address) {
        return QStringLiteral("zyr_input_voltage_volts{address=\"%1\",phase=\"A\"}").arg(address);
    };
    const auto up = [](int address) { return QStringLiteral("zyr_up{address=\"%1\"}").arg(address); };
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        text = HttpRequest(listen, "GET /metrics").body;
        if (value(text, up(1)) == 1 && value(text, up(2)) == 1 && value(text, voltage(1)) > 0 &&
            value(text, voltage(2)) > 0)
            break;
        QThread::msleep(200);
    }
    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(15000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ASSERT_EQ(value(text, up(1)), 1) << text.toStdString();
    ASSERT_EQ(value(text, up(2)), 1) << text.toStdString();

    // Each cabinet's register 30001, asked by the test over a connection of its own.
    TcpClient client;
    ASSERT_TRUE(client.connect(sim.port()));
    std::vector<uint16_t> inputA;
    for (uint8_t unit : {1, 2}) {
        const std::vector<uint16_t> r =
            mbapRegistersOf(client.transact(mbapRequest(unit, unit, readPdu(4, 30001, 1)), 11));
        ASSERT_EQ(r.size(), 1u) << int(unit);
        inputA.push_back(r[0]);
    }
    ASSERT_NE(inputA[0], inputA[1])
        << "the two cabinets differ, so a value under the wrong address would show";
    EXPECT_DOUBLE_EQ(value(text, voltage(1)), inputA[0] / 10.0) << text.toStdString();
    EXPECT_DOUBLE_EQ(value(text, voltage(2)), inputA[1] / 10.0) << text.toStdString();
}

} // namespace
