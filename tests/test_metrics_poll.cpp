// The metrics' poll follower on the link driven tick by tick over a fake line: which cabinet each
// poll cycle asks, what each cabinet's entry of the snapshot holds, and what a silent or lost
// cabinet shows. Cabinets 1 and 2 answer, each with registers of its own; cabinet 3 never does.
#include "cli/uMetricsPoll.h"
#include "cli/uPollSchedule.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uRegisters.h"
#include "support/FakeTransport.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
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
    answering.insert(3); // a silent cabinet sits out turns (below)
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
    // Cabinet 3's cycles of five steps, each unanswered.
    const std::vector<int> order = cycleAddresses();
    const auto silentCycles = std::count(order.begin(), order.end(), 3);
    EXPECT_GE(silentCycles, 2);
    EXPECT_GE(s.Link.Errors, uint64_t(silentCycles) * 5u);
    EXPECT_EQ(cabinet(s, 3).Errors, s.Link.Errors);
    EXPECT_EQ(cabinet(s, 1).Errors, 0u);
    EXPECT_EQ(cabinet(s, 1).Requests + cabinet(s, 2).Requests + cabinet(s, 3).Requests, s.Link.Requests);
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

// The schedule alone, cycle by cycle: cabinet 3 never answers, so it sits out 1, 2, 4, 8, 16,
// 16 ... of its turns; once it answers it is asked in every round again.
TEST(MetricsPollSchedule, ASilentAddressSitsOutDoublingTurnsUpToTheLimitUntilItAnswers)
{
    TPollSchedule schedule({1, 2, 3});
    bool threeAnswers = false;
    std::vector<int> roundsOfThree; // the round (counted by the asks of 1) of each ask of 3
    int round = 0;
    int address = 1;
    for (int cycle = 0; cycle < 400; ++cycle) {
        if (address == 1) ++round;
        if (address == 3) roundsOfThree.push_back(round);
        if (round == 100 && address == 1) threeAnswers = true;
        schedule.CycleEnded(address, address != 3 || threeAnswers);
        address = schedule.After(address);
    }
    // Rounds between two asks of 3: one more than the turns it sat out.
    std::vector<int> gaps;
    for (size_t i = 1; i < roundsOfThree.size(); ++i) gaps.push_back(roundsOfThree[i] - roundsOfThree[i - 1]);
    const std::vector<int> start(gaps.begin(), gaps.begin() + 7);
    EXPECT_EQ(start, (std::vector<int>{2, 3, 5, 9, 17, 17, 17}));
    // It answered at its first ask after round 100: from then on it is asked in every round.
    const auto back =
        std::find_if(roundsOfThree.begin(), roundsOfThree.end(), [](int r) { return r >= 100; });
    ASSERT_NE(back, roundsOfThree.end());
    EXPECT_LE(*back, 100 + 17);
    for (auto it = back + 1; it != roundsOfThree.end(); ++it) EXPECT_EQ(*it - *(it - 1), 1);
    EXPECT_EQ(schedule.SkipsLeft(3), 0);

    // Every address silent: the poll still asks one of them each cycle, in list order.
    TPollSchedule silent({4, 5});
    std::vector<int> asked;
    int a = 4;
    for (int i = 0; i < 40; ++i) {
        asked.push_back(a);
        silent.CycleEnded(a, false);
        a = silent.After(a);
    }
    EXPECT_NE(std::count(asked.begin(), asked.end(), 4), 0);
    EXPECT_NE(std::count(asked.begin(), asked.end(), 5), 0);
    // One address alone is asked every cycle whatever it does.
    TPollSchedule alone({7});
    alone.CycleEnded(7, false);
    EXPECT_EQ(alone.After(7), 7);
    // A reset forgets every back-off.
    silent.Reset();
    EXPECT_EQ(silent.SkipsLeft(4) + silent.SkipsLeft(5), 0);
}

// The link driven tick by tick: a silent cabinet is asked less and less often, the cabinets that
// answer keep their pace, and it is asked in every round again once it answers.
TEST_F(MetricsPoll, ASilentCabinetIsAskedLessOftenAndTheOthersKeepTheirPace)
{
    // The pace of cabinet 1 in ticks per cycle, with cabinets 1 and 2 only.
    auto ticksPerCycleOfOne = [this](int cycles) {
        int ticks = 0, ofOne = 0;
        size_t seen = cycleAddresses().size();
        while (ofOne < cycles && ticks < 200000) {
            run(1);
            ++ticks;
            const std::vector<int> order = cycleAddresses();
            for (size_t i = seen; i < order.size(); ++i)
                if (order[i] == 1) ++ofOne;
            seen = order.size();
        }
        return double(ticks) / ofOne;
    };
    // Warm up until cabinet 3's back-off has reached its limit (1 + 2 + 4 + 8 + 16 turns).
    runCycles(2 * 40);
    const double withSilent = ticksPerCycleOfOne(100);

    TMetricsPoll* old = poll.release();
    delete old;
    sent.clear();
    poll = std::make_unique<TMetricsPoll>(link.get(), std::vector<int>{1, 2});
    runCycles(10);
    const double without = ticksPerCycleOfOne(100);
    EXPECT_LE(withSilent, 1.2 * without) << withSilent << " ticks a cycle against " << without;

    // Back to three: cabinet 3 starts answering; within one full back-off it is up again and
    // asked in every round.
    poll.reset();
    sent.clear();
    poll = std::make_unique<TMetricsPoll>(link.get(), std::vector<int>{1, 2, 3});
    runCycles(2 * 40);
    std::vector<int> order = cycleAddresses();
    const long silentAsks = std::count(order.end() - 34, order.end(), 3);
    EXPECT_LE(silentAsks, 2) << "cabinet 3 asked " << silentAsks << " times in 34 cycles";
    answering.insert(3);
    runCycles(2 * 17 + 3 * 3);
    EXPECT_TRUE(cabinet(poll->Snapshot(), 3).Up);
    sent.clear();
    runCycles(9);
    order = cycleAddresses();
    EXPECT_EQ(std::count(order.begin(), order.end(), 3), 3);
}

// One log line for each change: a cabinet silent from the start, one that is lost and comes
// back, the line lost and reopened; each with the cabinet, the endpoint and the reason, once.
TEST_F(MetricsPoll, EachSilentLostBackAndReopenedCabinetOrLineIsLoggedOnceWithItsReason)
{
    QStringList logged;
    poll.reset();
    poll = std::make_unique<TMetricsPoll>(link.get(), std::vector<int>{1, 2, 3}, QStringLiteral("COM9"),
                                          [&logged](const QString& line) { logged << line; });
    runCycles(12);
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_EQ(logged[0],
              QStringLiteral("cabinet 3 on COM9 is silent: no reply to 5 requests; it is asked less "
                             "often until it answers"));
    answering.erase(2);
    runCycles(12);
    ASSERT_EQ(logged.size(), 2) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("cabinet 2 on COM9 is lost: no reply to ")))
        << logged[1].toStdString();
    answering.insert(2);
    runCycles(2 * 17 + 6);
    ASSERT_EQ(logged.size(), 3) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[2].startsWith(QStringLiteral("cabinet 2 on COM9 is back: it answers again after ")))
        << logged[2].toStdString();

    auto& line = static_cast<TFakeTransport&>(link->Transport());
    line.OpenProbe = nullptr;
    line.Lose(QStringLiteral("unplugged"));
    ASSERT_EQ(logged.size(), 4) << logged.join('\n').toStdString();
    EXPECT_EQ(logged[3],
              QStringLiteral("the line COM9 is lost (unplugged); every cabinet on it is down until it "
                             "is reopened"));
    runCycles(6);
    ASSERT_GE(logged.size(), 5) << logged.join('\n').toStdString();
    EXPECT_EQ(logged[4], QStringLiteral("the line COM9 is reopened; its cabinets are asked again"));
    // Cabinet 1 always answered: nothing was said of it.
    EXPECT_TRUE(logged.filter(QStringLiteral("cabinet 1 ")).isEmpty()) << logged.join('\n').toStdString();
    // Cabinet 3 is still silent: told once more after the line came back, no more.
    EXPECT_LE(logged.filter(QStringLiteral("cabinet 3 ")).size(), 2);
}

} // namespace
