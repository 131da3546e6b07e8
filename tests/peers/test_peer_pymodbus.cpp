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
        {
            QTcpServer probe; // a free port of the loopback address for the server
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        server.start(QStringLiteral(ZYR_PYTHON3), {QStringLiteral(ZYR_PYMODBUS_GATEWAY), QString::number(port)});
        ASSERT_TRUE(server.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        QByteArray said;
        while (!said.contains("listening") && clock.elapsed() < 20000 && server.state() == QProcess::Running) {
            server.waitForReadyRead(100);
            said += server.readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("listening")) << server.readAllStandardError().toStdString();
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
    // Input voltage A, B, C are 30001 to 30003 in tenths of a volt: the server holds 2000,
    // 2001 and 2002 there.
    EXPECT_EQ(first[1].toStdString(), "200.0");
    EXPECT_EQ(first[2].toStdString(), "200.1");
    EXPECT_EQ(first[3].toStdString(), "200.2");
}

TEST_F(PeerPymodbus, AUnitIdWithNoCabinetBehindItDoesNotAnswer)
{
    QTemporaryDir out;
    const TToolRun run = RunHeadlessTool(
        {"--port", endpoint(), "--settings-dir", dir.path(), "--address", "2", "--timeout", "300", "--snapshot", "-"},
        120000);
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QLatin1String("did not answer"))) << run.errors.toStdString();
}

} // namespace
