// A cabinet that never answers is given up within a bounded time by every headless command,
// serial or network, instead of waiting out every attempt of three poll cycles; and a download
// through a gateway whose connection is reset once goes on from the record it was waiting for.
#include "simharness/NetSim.h"
#include "simharness/SimHarness.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace simtest;

// The requests the cabinet heard: a silent cabinet's log holds one line per frame the tool sent.
int requestsHeard(const QStringList& log) { return log.filter(QStringLiteral(" RX ")).size(); }

// Three poll cycles of five steps, besides the identification reads: what a command that waited
// out every attempt would have sent before it gave up.
constexpr int ThreeCyclesOfFrames = 15;

TEST(SilentCabinet, SnapshotOnALineGivesUpBeforeThreeCycles)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--baud", "19200", "--no-pacing", "--drop", "1.0"}));
    QTemporaryDir dir;
    const QString file = dir.filePath("snap.json");
    // The defined pace: a poll step waits out its 10 ticks, a slot its three attempts.
    const TToolRun run = RunHeadlessTool(
        {"--port", sim.link(), "--baud", "19200", "--settings-dir", dir.path(), "--snapshot", file}, 120000);
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("did not answer within three poll cycles")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    const int heard = requestsHeard(sim.logLines());
    EXPECT_GT(heard, 0);
    EXPECT_LT(heard, ThreeCyclesOfFrames) << sim.logLines().join('\n').toStdString();
}

TEST(SilentCabinet, SnapshotThroughAGatewayGivesUpBeforeThreeCycles)
{
    NetSimProcess gateway;
    ASSERT_TRUE(gateway.start("--tcp", {"--drop", "1.0"}));
    QTemporaryDir dir;
    const QString file = dir.filePath("snap.json");
    const TToolRun run =
        RunHeadlessTool({"--port", QStringLiteral("tcp://%1:%2").arg(gateway.host()).arg(gateway.port()),
                         "--settings-dir", dir.path(), "--snapshot", file},
                        120000);
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("did not answer within three poll cycles")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    const int heard = requestsHeard(gateway.logLines());
    EXPECT_GT(heard, 0);
    EXPECT_LT(heard, ThreeCyclesOfFrames) << gateway.logLines().join('\n').toStdString();
}

// The gateway resets the connection instead of answering the 30th request, in the middle of the
// download: the tool connects again and downloads every record, none twice and none missing.
TEST(SilentCabinet, DownloadGoesOnAfterTheGatewayResetsTheConnectionOnce)
{
    NetSimProcess gateway;
    ASSERT_TRUE(gateway.start("--tcp", {"--records", "50", "--no-drift", "--reset-after", "30"}));
    QTemporaryDir dir;
    const QString file = dir.filePath("log.csv");
    const TToolRun run =
        RunHeadlessTool({"--port", QStringLiteral("tcp://%1:%2").arg(gateway.host()).arg(gateway.port()),
                         "--settings-dir", dir.path(), "--fast", "--download-log", file},
                        240000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("connecting again")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("50 records written")) << run.errors.toStdString();
    EXPECT_FALSE(gateway.logLines().filter(QStringLiteral("RESET")).isEmpty()) << "the connection was reset";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 51) << "the header and 50 records";
}

} // namespace
