// The metrics' poll follower on the link driven tick by tick over a fake line: which cabinet each
// poll cycle asks, what each cabinet's entry of the snapshot holds, and what a silent or lost
// cabinet shows. Cabinets 1 and 2 answer, each with registers of its own; cabinet 3 never does.
#include "cli/uMetricsPoll.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uRegisters.h"
#include "support/FakeTransport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A register's value at cabinet address: the address in the thousands, the offset below.
uint16_t registerValue(int address, int offset) { return uint16_t(address * 1000 + offset + 1); }

// What cabinet address answers: a read its registers, an identification its objects (type ZYR,
// a rating of ten times its address, a version ending in its address).
Bytes replyTo(const Bytes& request)
{
    const uint8_t address = request[0];
    if (request[1] == FuncIdentification) {
        const uint8_t object = request[4];
        const int rating = 10 * address;
        const std::string version = "V3.10.000" + std::to_string(address);
        const Bytes value = object == 1 ? Bytes{'Z', 'Y', 'R', 0, uint8_t(rating >> 8), uint8_t(rating)}
                                        : Bytes(version.begin(), version.end());
        Bytes body{address, FuncIdentification, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x01, object, uint8_t(value.size())};
        body.insert(body.end(), value.begin(), value.end());
        return WithCrc(body);
    }
    const int count = (request[4] << 8) | request[5];
    Bytes body{address, request[1], uint8_t(2 * count)};
    for (int i = 0; i < count; ++i) {
        const uint16_t v = registerValue(address, i);
        body.push_back(uint8_t(v >> 8));
        body.push_back(uint8_t(v));
    }
    return WithCrc(body);
}

int firstRegister(const Bytes& frame) { return ((frame[2] << 8) | frame[3]) + 1; }

class MetricsPoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        link = std::make_unique<TFrmCom>();
        link->Timer1.stop(); // the test is the clock
        link->SetDevAddr(1);
        link->Modbus->SetCurrentAddress(1);
        UseFakeLine(
            *link, [this] { return open; },
            [this](const uint8_t* b, int n) {
                sent.emplace_back(b, b + n);
                return true;
            });
        link->OpenPort(QStringLiteral("COM9"), 19200); // the fake line, as the command opens its port
        poll = std::make_unique<TMetricsPoll>(link.get(), std::vector<int>{1, 2, 3});
    }
    void TearDown() override
    {
        poll.reset();
        link.reset();
    }
    // Ticks; a frame to a cabinet that answers is answered before the next tick.
    void run(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            const size_t before = sent.size();
            link->Timer1Timer();
            if (sent.size() > before && answering.count(sent.back()[0])) {
                const Bytes reply = replyTo(sent.back());
                link->Comm1ReceiveData(reply.data(), int(reply.size()));
            }
        }
    }
    // Ticks until the link has ended cycles poll cycles more, at most limit ticks.
    void runCycles(int cycles, int limit = 2000)
    {
        const int until = poll->CyclesEnded() + cycles;
        for (int i = 0; i < limit && poll->CyclesEnded() < until; ++i) run(1);
        ASSERT_GE(poll->CyclesEnded(), until);
    }
    // The address of each poll cycle's first request, in order.
    std::vector<int> cycleAddresses() const
    {
        std::vector<int> out;
        for (const Bytes& f : sent)
            if (f[1] == 4 && firstRegister(f) == RegSystemFirst) out.push_back(f[0]);
        return out;
    }
    const TMetricsCabinet& cabinet(const TMetricsSnapshot& s, int address)
    {
        for (const TMetricsCabinet& c : s.Cabinets)
            if (c.Address == address) return c;
        static TMetricsCabinet none;
        ADD_FAILURE() << "no entry for cabinet " << address;
        return none;
    }

    std::unique_ptr<TFrmCom> link;
    std::unique_ptr<TMetricsPoll> poll;
    std::vector<Bytes> sent;
    std::set<int> answering{1, 2};
    bool open = true;
};

TEST_F(MetricsPoll, EachCycleAsksTheNextCabinetOfTheListInTurn)
{
    runCycles(9);
    const std::vector<int> order = cycleAddresses();
    ASSERT_GE(order.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(order[i], int(i % 3) + 1) << "cycle " << i;
    // Every request of a cycle goes to the cabinet the cycle asks.
    int current = 0;
    for (const Bytes& f : sent) {
        if (f[1] == 4 && firstRegister(f) == RegSystemFirst) current = f[0];
        EXPECT_EQ(f[0], current);
    }
}

TEST_F(MetricsPoll, EachCabinetShowsItsOwnRegistersAndASilentOneNothingButDown)
{
    // Before any cycle ended every cabinet is down with nothing read.
    for (const TMetricsCabinet& c : poll->Snapshot().Cabinets) {
        EXPECT_FALSE(c.Up);
        EXPECT_FALSE(c.Read.Values || c.Read.Status || c.Read.Parameters);
    }
    runCycles(9);
    const TMetricsSnapshot s = poll->Snapshot();
    ASSERT_EQ(s.Cabinets.size(), 3u);
    for (int a : {1, 2}) {
        const TMetricsCabinet& c = cabinet(s, a);
        EXPECT_TRUE(c.Up) << a;
        EXPECT_TRUE(c.Read.Values && c.Read.Status && c.Read.Parameters) << a;
        EXPECT_TRUE(c.LastReplyMs.has_value()) << a;
        // 30001 is the first register of the block, in tenths of a volt.
        EXPECT_DOUBLE_EQ(c.Data.InVolt[0], registerValue(a, 0) * 0.1) << a;
        EXPECT_EQ(c.Type.value_or(QString()), QStringLiteral("ZYR")) << a;
        EXPECT_EQ(c.Rating.value_or(0), 10 * a) << a;
        EXPECT_EQ(c.Version.value_or(QString()), QStringLiteral("V3.10.000%1").arg(a)) << a;
        ASSERT_FALSE(c.Modules.empty()) << a;
        EXPECT_EQ(c.Modules.front().Number, 1) << a;
    }
    const TMetricsCabinet& silent = cabinet(s, 3);
    EXPECT_FALSE(silent.Up);
    EXPECT_FALSE(silent.Read.Values || silent.Read.Status || silent.Read.Parameters);
    EXPECT_FALSE(silent.LastReplyMs || silent.Type || silent.Version || silent.ModulesConfigured);
    EXPECT_TRUE(silent.Modules.empty());
    // The silent cabinet is never asked for its identification.
    for (const Bytes& f : sent)
        if (f[1] == FuncIdentification) EXPECT_NE(f[0], 3);
    // The counters follow the link: every frame, every reply, every request left unanswered.
    EXPECT_EQ(s.Link.Requests, uint64_t(sent.size()));
    EXPECT_EQ(s.Link.Replies, uint64_t(TestCommDebug().AckCount));
    EXPECT_GE(s.Link.Errors, 3u * 5u); // cabinet 3's three cycles of five steps
}

TEST_F(MetricsPoll, ACabinetThatFallsSilentIsDownWithItsLastValuesAndUpWhenItAnswersAgain)
{
    runCycles(3);
    ASSERT_TRUE(cabinet(poll->Snapshot(), 2).Up);
    answering.erase(2);
    runCycles(3);
    TMetricsSnapshot s = poll->Snapshot();
    EXPECT_FALSE(cabinet(s, 2).Up);
    EXPECT_TRUE(cabinet(s, 1).Up);
    EXPECT_DOUBLE_EQ(cabinet(s, 2).Data.InVolt[0], registerValue(2, 0) * 0.1);
    answering.insert(2);
    runCycles(3);
    EXPECT_TRUE(cabinet(poll->Snapshot(), 2).Up);
}

TEST_F(MetricsPoll, ALostDeviceTakesEveryCabinetDown)
{
    runCycles(3);
    ASSERT_TRUE(cabinet(poll->Snapshot(), 1).Up);
    auto& line = static_cast<TFakeTransport&>(link->Transport());
    line.OpenProbe = nullptr; // open exactly while the link's opens and the loss say so
    line.Lose(QStringLiteral("unplugged"));
    ASSERT_TRUE(link->PortLost());
    for (const TMetricsCabinet& c : poll->Snapshot().Cabinets) EXPECT_FALSE(c.Up) << c.Address;
    // Back at its place: the link opens it again, and the cabinets that answer are up.
    runCycles(3);
    const TMetricsSnapshot s = poll->Snapshot();
    EXPECT_EQ(s.Link.Reopens, 1u);
    EXPECT_TRUE(cabinet(s, 1).Up);
    EXPECT_TRUE(cabinet(s, 2).Up);
}

} // namespace
