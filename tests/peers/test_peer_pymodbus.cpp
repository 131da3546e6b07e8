// The built program reads a Modbus TCP server written with Debian's python3-pymodbus, an
// independent implementation of the network framing: the values the tool logs are the server's
// registers, scaled, and a unit id with no cabinet behind it stays silent.
#include "model/uValueColumns.h"
#include "support/ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class PeerPymodbus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Unit 1 only; registers from 30001 and 40001, enough for every poll step's block.
        server.start(QStringLiteral(ZYR_PYTHON3), {QStringLiteral(ZYR_PYMODBUS_SERVER), "--port", "0", "--bind",
                                                   "127.0.0.1", "--units", "1", "--count", "400"});
        ASSERT_TRUE(server.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        QByteArray said;
        while (!said.contains('\n') && clock.elapsed() < 20000 && server.state() == QProcess::Running) {
            server.waitForReadyRead(100);
            said += server.readAllStandardOutput();
        }
        // "listening on 127.0.0.1:PORT"
        const QByteArray line = said.left(said.indexOf('\n')).trimmed();
        ASSERT_TRUE(line.startsWith("listening on ")) << said.toStdString() << server.readAllStandardError().toStdString();
        port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    QString endpoint() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }

    QTemporaryDir dir;
    QProcess server;
    quint16 port = 0;
};

TEST_F(PeerPymodbus, TheValueLogHoldsTheServersRegistersScaled)
{
    const QString file = dir.filePath(QStringLiteral("values.csv"));
    const TToolRun run = RunHeadlessTool({"--port", endpoint(), "--settings-dir", dir.path(), "--log-values", file,
                                          "--interval", "1", "--duration", "3"},
                                         60000);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = f.readAll().split('\n');
    ASSERT_GE(rows.size(), 3) << "a header and at least one line";
    const QStringList first = QString::fromUtf8(rows[1]).trimmed().split(QLatin1Char(','));
    ASSERT_GE(first.size(), 4);
    // Input voltage A, B, C are 30001 to 30003 in tenths of a volt: the server holds 1000,
    // 1001 and 1002 there.
    EXPECT_EQ(first[1].toStdString(), "100.0");
    EXPECT_EQ(first[2].toStdString(), "100.1");
    EXPECT_EQ(first[3].toStdString(), "100.2");
}

TEST_F(PeerPymodbus, AUnitIdWithNoCabinetBehindItDoesNotAnswer)
{
    const TToolRun run = RunHeadlessTool(
        {"--port", endpoint(), "--settings-dir", dir.path(), "--address", "2", "--timeout", "300", "--snapshot", "-"},
        120000);
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QLatin1String("did not answer"))) << run.errors.toStdString();
}

} // namespace
