// The simulated cabinet's OPTION port and runtime blocks, seen from the wire: their values at
// start, single writes, the rectifier hours kept alike in both places, and --run-hours.
#include "simharness/SimHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Each test launches its own simulator and opens a raw port on its link; readRegs and write build
// RTU frames for unit 1 and check the replies, so a test body only names registers and values.
class SimRunTime : public ::testing::Test {
protected:
    void launch(QStringList args = {})
    {
        // These two options are added after whatever the caller passes, on every launch.
        args << QStringLiteral("--no-pacing") << QStringLiteral("--no-drift");
        ASSERT_TRUE(sim.start(args));
        ASSERT_TRUE(port.open(sim.link()));
    }

    std::vector<uint16_t> readRegs(int function, int reg, int count)
    {
        // An RTU read reply holds address, function and byte count (3 bytes), two bytes per
        // register and a 2-byte CRC, so 5 + 2 × count; for 10 registers that is 25 bytes.
        const Bytes reply = port.transact(readRequest(1, function, reg, count), 5u + 2u * count);
        // EXPECT rather than ASSERT, so a short or bad reply is reported and the registers that
        // did arrive are still returned; callers check the size themselves.
        EXPECT_EQ(reply.size(), 5u + 2u * count);
        EXPECT_TRUE(RefCrc::valid(reply));
        return registersOf(reply);
    }

    void write(int reg, uint16_t value)
    {
        const Bytes request = writeSingleRequest(1, reg, value);
        // A single-register write (function 6) is answered by an echo of the request, 8 bytes:
        // address, function, register, value and CRC.
        EXPECT_EQ(port.transact(request, 8), request) << reg;
    }

    SimProcess sim;
    RawPort port;
};

TEST_F(SimRunTime, BlocksHoldPlausibleCodesHoursAndLimits)
{
    launch();
    // Ten registers from 51021, so index 3 is 51024 and index 8 is 51029.
    const std::vector<uint16_t> option = readRegs(3, 51021, 10);
    ASSERT_EQ(option.size(), 10u);
    EXPECT_LE(option[3], 2) << "baud code 51024";
    EXPECT_LE(option[8], 2) << "protocol code 51029";
    // Sixteen registers from 51051: index 1 is 51052, the rectifier hours that input register
    // 30043 must match, and index 0 is the limit above it.
    const std::vector<uint16_t> rt = readRegs(3, 51051, 16);
    ASSERT_EQ(rt.size(), 16u);
    EXPECT_EQ(rt[1], readRegs(4, 30043, 1).at(0)) << "rectifier hours in both places";
    EXPECT_GT(rt[0], rt[1]) << "rectifier limit above its hours";
    EXPECT_GT(rt[10], rt[11]) << "battery limit above its hours";
    EXPECT_GT(rt[13], rt[14]) << "fan limit above its hours";
}

TEST_F(SimRunTime, SingleWritesShowOnReadBackAndTheRectifierHoursStayAlike)
{
    launch();
    write(51024, 0);
    write(51029, 2);
    write(51061, 20000);
    write(51065, 7);
    // Registers 51025 to 51028 are not written, so 1, 0, 0, 0 are their values at start.
    EXPECT_EQ(readRegs(3, 51024, 6), (std::vector<uint16_t>{0, 1, 0, 0, 0, 2}));
    // 51061 and 51065 were written; 8760, 0 and 43800 are the start values of 51062 to 51064.
    EXPECT_EQ(readRegs(3, 51061, 5), (std::vector<uint16_t>{20000, 8760, 0, 43800, 7}));
    // The input register 30043 is written through function 6, and the change must show in holding
    // register 51052; the next write checks the other direction.
    write(30043, 4321);
    EXPECT_EQ(readRegs(3, 51052, 1), std::vector<uint16_t>{4321});
    write(51052, 99);
    EXPECT_EQ(readRegs(4, 30043, 1), std::vector<uint16_t>{99});
}

TEST_F(SimRunTime, CountersRunOnlyWhenAsked)
{
    // --hour-ms 200 makes one counted hour last 200 ms, so a change is expected well inside the 10
    // s polling limit below.
    launch({QStringLiteral("--run-hours"), QStringLiteral("--hour-ms"), QStringLiteral("200")});
    const std::vector<uint16_t> before = readRegs(3, 51062, 4);
    std::vector<uint16_t> after = before;
    QElapsedTimer clock;
    clock.start();
    // Polls every 100 ms until battery hours (51062, index 0) move, or 10 s pass.
    while (after[0] == before[0] && clock.elapsed() < 10000) {
        QThread::msleep(100);
        after = readRegs(3, 51062, 4);
    }
    EXPECT_GT(after[0], before[0]) << "battery hours";
    EXPECT_GT(after[3], before[3]) << "fan hours";
    // Index 2 is 51064, the fan limit, and index 3 is 51065, the fan hours; only the hours count.
    EXPECT_EQ(after[2], before[2]) << "the fan limit stays";
    // Rectifier hours alike while running: the input register read between two holding-register
    // reads that agree (no hour passed between them) holds the same count.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::vector<uint16_t> first = readRegs(3, 51052, 1);
        const std::vector<uint16_t> input = readRegs(4, 30043, 1);
        const std::vector<uint16_t> last = readRegs(3, 51052, 1);
        ASSERT_EQ(first.size(), 1u);
        // The holding register changed between the two reads, so the input register may hold
        // either count; try again.
        if (first != last) continue; // an hour passed meanwhile
        EXPECT_EQ(input, first) << "rectifier hours alike while running";
        return;
    }
    // Reached only if all 20 attempts saw an hour pass.
    ADD_FAILURE() << "an hour passed during every one of 20 reads";
}

TEST_F(SimRunTime, StillWithoutTheOption)
{
    launch();
    const std::vector<uint16_t> before = readRegs(3, 51051, 16);
    // Without --run-hours nothing of the whole runtime block may change over 300 ms.
    QThread::msleep(300);
    EXPECT_EQ(readRegs(3, 51051, 16), before);
}

// Started by hand because the launch would fail: an hour of 5 ms is refused with exit code 2 and a
// message naming --hour-ms.
TEST_F(SimRunTime, AnHourPeriodOutOfRangeIsRefused)
{
    QProcess p;
    p.start(QStringLiteral(ZYR_CABINET_SIM),
            {QStringLiteral("--pty"), sim.dirPath() + QStringLiteral("/x"), QStringLiteral("--run-hours"),
             QStringLiteral("--hour-ms"), QStringLiteral("5")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("--hour-ms"));
}

} // namespace
