// A Modbus TCP gateway that answers for a cabinet that is not there, with exception 0x0B
// (target device failed to respond) or 0x0A (path unavailable): no cabinet answered, so the
// tool reads it as the cabinet's silence, and says the gateway's reason where it says that the
// cabinet did not answer. The scan moves on from such a unit id at once and finds nothing there.
#include "simharness/NetSim.h"
#include "support/ProgramRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace simtest;

QString endpointOf(const NetSimProcess& sim)
{
    return QStringLiteral("tcp://%1:%2").arg(sim.host()).arg(sim.port());
}

struct GatewayCase {
    const char* code; // as cabinet-sim takes it
    const char* reason;
};

class GatewayExceptions : public ::testing::TestWithParam<GatewayCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The requests of the log for unit id unit (the MBAP header's seventh byte).
    static int requestsTo(const QStringList& log, int unit)
    {
        static const QRegularExpression rx(QStringLiteral(" RX (?:[0-9A-F]{2} ){6}([0-9A-F]{2}) "));
        int n = 0;
        for (const QString& line : log) {
            const QRegularExpressionMatch m = rx.match(line);
            if (m.hasMatch() && m.captured(1).toInt(nullptr, 16) == unit) ++n;
        }
        return n;
    }
    QTemporaryDir dir;
};

// A gateway that answers every unit id so: the scan finds no cabinet, and has asked each unit
// id once (the first exception moves it on).
TEST_P(GatewayExceptions, ScanFindsNoCabinetBehindAGatewayThatAnswersEveryUnitSo)
{
    NetSimProcess gateway;
    ASSERT_TRUE(gateway.start("--tcp", {"--gateway-exception", GetParam().code, "--gateway-exception-all"}));
    const TToolRun run =
        RunHeadlessTool({"--settings-dir", dir.path(), "--scan", "--port", endpointOf(gateway)}, 120000);
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("found cabinet")) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("cabinet(s) found")) << run.errors.toStdString();
    const QStringList log = gateway.logLines();
    for (int unit = 1; unit <= 15; ++unit) EXPECT_EQ(requestsTo(log, unit), 1) << "unit " << unit;
}

// The cabinet at unit 1 answers; the gateway answers the other unit ids with the exception:
// one cabinet found, each other unit id asked once.
TEST_P(GatewayExceptions, ScanFindsOnlyTheCabinetThatAnswers)
{
    NetSimProcess gateway;
    ASSERT_TRUE(gateway.start("--tcp", {"--gateway-exception", GetParam().code}));
    const TToolRun run =
        RunHeadlessTool({"--settings-dir", dir.path(), "--scan", "--port", endpointOf(gateway)}, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("1 cabinet(s) found")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("found cabinet 1 on")) << run.errors.toStdString();
    const QStringList log = gateway.logLines();
    for (int unit = 2; unit <= 15; ++unit) EXPECT_EQ(requestsTo(log, unit), 1) << "unit " << unit;
}

// A snapshot of a cabinet the gateway cannot reach ends as a silent cabinet's does, with the
// gateway's reason in the message.
TEST_P(GatewayExceptions, SnapshotSaysTheGatewaysReason)
{
    NetSimProcess gateway;
    ASSERT_TRUE(gateway.start("--tcp", {"--gateway-exception", GetParam().code, "--gateway-exception-all"}));
    const QString file = dir.filePath("snap.json");
    const TToolRun run = RunHeadlessTool(
        {"--settings-dir", dir.path(), "--port", endpointOf(gateway), "--snapshot", file}, 120000);
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(
        QStringLiteral("did not answer within three poll cycles: %1").arg(GetParam().reason)))
        << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GatewayExceptions,
    ::testing::Values(GatewayCase{"0x0B", "gateway target device failed to respond (exception 0x0B)"},
                      GatewayCase{"0x0A", "gateway path unavailable (exception 0x0A)"}),
    [](const ::testing::TestParamInfo<GatewayCase>& info) {
        return std::string(info.param.code[3] == 'B' ? "TargetFailed" : "PathUnavailable");
    });

} // namespace
