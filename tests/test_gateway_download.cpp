// zyrtool --download-log through a gateway: socat bridges a TCP port on the loopback address to
// the simulated cabinet on a pseudo-terminal, as a serial server in transparent mode bridges a
// network to a cabinet's line, and the tool reads the log as RTU over TCP.
#include "model/uDataFunc.h"
#include "simharness/SimHarness.h"
#include "support/ProgramRun.h"
#include "support/SimRecordLog.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSqlField>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace simtest;

// The rows of the tool's CSV record file; the status words, written in hexadecimal, become
// numbers again.
std::vector<QSqlRecord> csvRows(const QString& path)
{
    std::vector<QSqlRecord> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return rows;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return rows;
    const QStringList names = DelimitedItems(lines.first(), QLatin1Char(','));
    static const QStringList words = {"CMMState",  "CMMAlarmH", "CMMAlarmL", "INVStateH", "INVStateL",
                                      "INVAlarmH", "INVAlarmL", "MontState", "MontAlarm"};
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList items = DelimitedItems(lines[i], QLatin1Char(','));
        QSqlRecord rec;
        for (int c = 0; c < names.size() && c < items.size(); ++c) {
            QSqlField field(names[c], QMetaType(QMetaType::QString));
            field.setValue(words.contains(names[c]) ? QString::number(items[c].toUInt(nullptr, 16))
                                                    : items[c]);
            rec.append(field);
        }
        rows.push_back(rec);
    }
    return rows;
}

// A port on the loopback address that nothing listens on now.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

class GatewayDownload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        if (socat.state() != QProcess::NotRunning) {
            socat.terminate();
            if (!socat.waitForFinished(5000)) socat.kill();
            socat.waitForFinished(5000);
        }
    }

    // socat listening once on a free loopback port, the cabinet's line opened raw at its speed.
    bool startSocat(const QString& line, int baud)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (program.isEmpty()) {
            ADD_FAILURE() << "socat is missing: scripts/deps.sh installs it";
            return false;
        }
        port = freeLoopbackPort();
        if (port == 0) return false;
        socat.start(program, {QStringLiteral("-d"), QStringLiteral("-d"),
                              QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,nodelay").arg(port),
                              QStringLiteral("FILE:%1,rawer,b%2").arg(line).arg(baud)});
        if (!socat.waitForStarted(10000)) return false;
        // socat says on its standard error when it listens.
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && !said.contains("listening on")) {
            if (socat.state() == QProcess::NotRunning) break;
            socat.waitForReadyRead(100);
            said += socat.readAllStandardError();
        }
        return said.contains("listening on");
    }

    QTemporaryDir dir;
    SimProcess sim;
    QProcess socat;
    quint16 port = 0;
};

// The cabinet paces its replies at 19200 bit/s, so socat passes each reply on in pieces as the
// bytes come; every record must still arrive whole and equal the cabinet's own account of it.
TEST_F(GatewayDownload, HundredRecordsThroughSocatEqualTheCabinetsLog)
{
    const QStringList args{"--baud", "19200", "--no-drift", "--records", "100", "--invalid-dates"};
    const std::map<int, QStringList> log = simulatorLog(args);
    ASSERT_EQ(log.size(), 100u);
    ASSERT_TRUE(sim.start(args));
    ASSERT_TRUE(startSocat(sim.link(), 19200));

    const QString file = dir.filePath("log.csv");
    const TToolRun run = RunHeadlessTool({"--port", QStringLiteral("rtu-tcp://127.0.0.1:%1").arg(port),
                                          "--fast", "--settings-dir", dir.path(), "--download-log", file},
                                         240000);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("100 records written")) << run.errors.toStdString();
    const std::vector<QSqlRecord> rows = csvRows(file);
    ASSERT_EQ(rows.size(), 100u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int recNo = rows[i].value("RecNo").toInt();
        EXPECT_EQ(recNo, int(i) + 1);
        ASSERT_TRUE(log.count(recNo));
        EXPECT_EQ(compareRow(rows[i], log.at(recNo), nullptr), QString()) << "record " << recNo;
    }
    // Every request reached the cabinet as a whole RTU frame, CRC and all.
    int requests = 0;
    for (const QString& line : sim.logLines())
        if (line.contains(QStringLiteral(" RX 01 14 "))) ++requests;
    EXPECT_GE(requests, 100);
}

} // namespace
