// The headless commands and the demonstration over the network, against the simulated cabinet
// serving Modbus TCP on the loopback address: the same results as on a serial line, replies
// with a wrong transaction id dropped rather than taken.
#include "simharness/NetSim.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
