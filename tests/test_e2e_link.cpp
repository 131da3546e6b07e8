// End to end: the tool's link form with the real TComm and codec against the simulated
// cabinet on a pseudo-terminal. What the cabinet sent is taken from its own frame log, so the
// expected values are the ones that really crossed the line.
#include "support/TestSupport.h"
#include "simharness/LinkDriver.h"
#include "simharness/SimHarness.h"
#include "support/TestSupport.h"

#include "model/uUpsInfo.h"

#include <gtest/gtest.h>

#include <map>

using namespace simtest;

namespace {

// The frames of a frame-log line ("12:00:00.000 TX 01 04 ... # note").
struct LoggedFrame {
    QString direction;
    Bytes bytes;
    QString note;
};

// Splits each log line on " # " to separate the note. words[0] is the time and words[1] the
// direction, and the remaining words are joined and decoded as hex. For example "12:00:00.000 TX
// 01 04 # note" gives TX, bytes {0x01, 0x04} and the note "note". Lines with fewer than two words
// are skipped.
std::vector<LoggedFrame> parseLog(const QStringList& lines)
{
    std::vector<LoggedFrame> frames;
    for (const QString& line : lines) {
        const QStringList halves = line.split(QStringLiteral(" # "));
        const QStringList words = halves[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2) continue;
        LoggedFrame f;
        f.direction = words[1];
        const QByteArray hex = QByteArray::fromHex(words.mid(2).join(QString()).toLatin1());
        f.bytes.assign(hex.begin(), hex.end());
        f.note = halves.size() > 1 ? halves[1] : QString();
        frames.push_back(f);
    }
    return frames;
}

// Register number -> value, from every read request the cabinet received and the clean
// reply it sent to it.
std::map<int, uint16_t> registersSent(const std::vector<LoggedFrame>& frames)
{
    std::map<int, uint16_t> regs;
    // Pairs each received request with the frame logged right after it, and only a sent reply with
    // no note counts as clean.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        const LoggedFrame& q = frames[i];
        const LoggedFrame& r = frames[i + 1];
        if (q.direction != QLatin1String("RX") || r.direction != QLatin1String("TX") || !r.note.isEmpty())
            continue;
        // Only 8-byte read requests (function 3 or 4) are used, with a reply of at least 5 bytes
        // carrying the same function. An exception reply has a different function byte, so it is
        // skipped.
        if (q.bytes.size() != 8 || (q.bytes[1] != 3 && q.bytes[1] != 4) || r.bytes.size() < 5 ||
            r.bytes[1] != q.bytes[1])
            continue;
        // The address on the wire is zero-based, so a wire start of 40000 is register 40001. A
        // later read of the same register overwrites the earlier value.
        const int first = wordAt(q.bytes, 2) + 1;
        const std::vector<uint16_t> values = registersOf(r.bytes);
        for (size_t k = 0; k < values.size(); ++k) regs[first + static_cast<int>(k)] = values[k];
    }
    return regs;
}

// The read requests the cabinet received, as (function, first register, count).
std::vector<std::tuple<int, int, int>> readsReceived(const std::vector<LoggedFrame>& frames)
{
    std::vector<std::tuple<int, int, int>> reads;
    for (const LoggedFrame& f : frames)
        if (f.direction == QLatin1String("RX") && f.bytes.size() == 8 && (f.bytes[1] == 3 || f.bytes[1] == 4))
            reads.emplace_back(f.bytes[1], wordAt(f.bytes, 2) + 1, wordAt(f.bytes, 4));
    return reads;
}

// Every slot is addressed to unit 1. Words beyond MaxSlotWords are dropped, and Pending is set
// only once every other field is filled.
void fillSlot(int n, uint8_t func, int reg, int count, uint16_t value = 0, const std::vector<uint16_t>& words = {})
{
    TestSlots()[n].Addr = 1;
    TestSlots()[n].Func = func;
    TestSlots()[n].StartReg = reg;
    TestSlots()[n].Count = count;
    TestSlots()[n].Value = value;
    // A function-16 slot carries its words, taken from an edit copy when it is filled, as the
    // windows' kit does.
    for (size_t i = 0; i < words.size() && i < size_t(MaxSlotWords); ++i) TestSlots()[n].Words[i] = words[i];
    TestSlots()[n].Pending = FlagOn;
}

class E2eLink : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }

    void launch(QStringList args, int baud = 9600)
    {
        // The simulator and the driver share one speed, 9600 unless a caller chooses another.
        args << QStringLiteral("--baud") << QString::number(baud) << QStringLiteral("--no-drift");
        ASSERT_TRUE(sim.start(args));
        ASSERT_TRUE(driver.open(sim.link(), baud));
    }

    SimProcess sim;
    LinkDriver driver;
};

struct CycleCase {
    const char* name;
    int baud;
    bool paced;
};

class E2ePollCycle : public E2eLink, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(E2ePollCycle, LandsTheCabinetsValuesScaled)
{
    const CycleCase c = GetParam();
    QStringList args{QStringLiteral("--modules"), QStringLiteral("2")};
    if (!c.paced) args << QStringLiteral("--no-pacing");
    launch(args, c.baud);
    // Five acknowledgements make one full poll cycle, the five reads listed below.
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().AckCount >= 5; }, 150));
    // Exactly five sends means no frame was resent.
    EXPECT_EQ(TestCommDebug().TxCount, 5) << "every poll frame answered at once";
    EXPECT_EQ(TestCommDebug().RxCount, 5);

    const std::vector<LoggedFrame> frames = parseLog(sim.logLines());
    using Read = std::tuple<int, int, int>;
    EXPECT_EQ(readsReceived(frames),
              (std::vector<Read>{Read{4, 30001, 44}, Read{4, 30061, 31}, Read{3, 40001, 35},
                                 Read{4, 30101, 35}, Read{4, 40081, 11}}));
    const std::map<int, uint16_t> sent = registersSent(frames);
    // The five read ranges do not overlap, so the map holds 44+31+35+35+11 = 156 registers.
    ASSERT_EQ(sent.size(), 44u + 31u + 35u + 35u + 11u);
    // Every register value that crossed the line must appear unchanged in the mirror.
    for (const auto& [reg, value] : sent) EXPECT_EQ(TestValues().RegMirror[reg], value) << reg;

    const TUpsData& d = TestValues(1).UpsData;
    struct Scaled {
        int reg;
        double field;
        double scale;
    };
    const Scaled system[] = {
        {30001, d.InVolt[0], 0.1},      {30003, d.InVolt[2], 0.1},      {30004, d.InFreq, 0.1},
        {30006, d.InCurr[1], 0.1},      {30008, d.InPF[0], 0.01},       {30012, d.OutVolt[1], 0.1},
        {30014, d.OutFreq, 0.1},        {30017, d.OutCurr[2], 0.1},     {30018, d.OutPower[0], 0.1},
        {30021, d.LoadPct[0], 0.1},     {30025, d.LoadPeak[1], 0.01},   {30029, d.BpsVolt[2], 0.1},
        {30030, d.BpsFreq, 0.1},        {30031, d.BattVolt[0], 0.1},    {30032, d.BattVolt[1], 0.1},
        {30033, d.BattDisCurr[0], 0.1}, {30035, d.BattChgCurr[0], 0.1}, {30036, d.BattChgCurr[1], 0.1},
        {30039, d.BattTemp, 0.1},       {30040, d.InsideTemp, 0.1},
    };
    // Each field is the raw word times its scale: a raw 2302 at 30001 has to land as 230.2.
    for (const Scaled& s : system) EXPECT_DOUBLE_EQ(s.field, sent.at(s.reg) * s.scale) << s.reg;
    EXPECT_EQ(d.BattChgRate, sent.at(30037));
    EXPECT_EQ(d.BattSupport, sent.at(30038));
    EXPECT_EQ(d.UpsRunTime, sent.at(30043));
    EXPECT_EQ(d.Status.CmmStaL, sent.at(30083));
    EXPECT_EQ(d.Status.InvStaH, sent.at(30084));
    EXPECT_EQ(d.SysState, 4) << "Online";
    EXPECT_EQ(d.Para40002, 1);
    // Only the low byte of 40005 is kept: a raw 0x0102 gives 2.
    EXPECT_EQ(d.Para40005, sent.at(40005) & 0xFF);
    EXPECT_EQ(d.Para40013, sent.at(40013));
    EXPECT_EQ(d.Para40035, sent.at(40035));
    // The read from 40081 covers registers 40081 to 40091, and the ten mask words come from 40082
    // to 40091.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(TestValues().MaskWords[i], sent.at(40082 + i));

    // Module data at index 1 comes from the block read at 30101.
    const TModuleData& m = TestValues().ModuleData[1];
    const Scaled module[] = {
        {30101, m.BusVolt[0], 0.1},  {30103, m.InvVolt[0], 0.1},     {30108, m.InvCurr[2], 0.1},
        {30109, m.InvFreq, 0.1},     {30110, m.Temp[0], 0.1},        {30120, m.DcBusVolt[0], 0.1},
        {30125, m.BattVolt[0], 0.1}, {30129, m.BattChgCurr[0], 0.1},
    };
    for (const Scaled& s : module) EXPECT_DOUBLE_EQ(s.field, sent.at(s.reg) * s.scale) << s.reg;
    EXPECT_DOUBLE_EQ(m.ChgRate, sent.at(30131));
    EXPECT_EQ(m.MdSend, sent.at(30122));
    EXPECT_EQ(m.ModState, 4);
}

INSTANTIATE_TEST_SUITE_P(Lines, E2ePollCycle,
                         ::testing::Values(CycleCase{"unpaced9600", 9600, false},
                                           CycleCase{"paced19200", 19200, true}),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(E2eLink, WriteThroughSlotOneThenReadBack)
{
    launch({QStringLiteral("--no-pacing")});
    TParaSet para;
    para.Para40018 = 238;
    para.Para40019 = 226;
    para.Para40020 = 185;
    uint8_t cfg[CfgSize] = {};
    const char company[] = "ACME UPS WORKS ";
    for (int i = 0; i < 15; ++i) cfg[i] = static_cast<uint8_t>(company[i]);
    // Slot 1 writes 150 to 40021 with function 6, and slot 2 then reads 40001 to 40035 back. Slot
    // 3 writes 40018 to 40020 and slot 4 writes 15 words at 53000, both with function 16, and slot
    // 5 reads 30 registers from 53000.
    fillSlot(1, 6, 40021, 0, 150);
    fillSlot(2, 3, 40001, 35);
    fillSlot(3, 16, 40018, 3, 0, WriteWords(para, 40018, 3));
    fillSlot(4, 16, 53000, 15, 0, WriteWords(cfg, 53000, 15));
    fillSlot(5, 3, 53000, 30);
    // The test waits until the last slot is no longer pending and all five requests have been
    // acknowledged.
    ASSERT_TRUE(driver.tickUntil([] { return TestSlots()[5].Pending == 0 && TestCommDebug().AckCount >= 5; }, 150));
    EXPECT_EQ(TestCommDebug().TxCount, 5);
    EXPECT_EQ(TestValues(1).UpsData.Para40021, 150) << "the read-back in slot 2 carries the new value";
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(TestValues().CfgRx), 15), QByteArray(company, 15));

    // The cabinet itself holds the new values: ask it directly, the link's port closed.
    driver.close();
    RawPort port;
    ASSERT_TRUE(port.open(sim.link(), 9600));
    const std::vector<uint16_t> params = registersOf(port.transact(readRequest(1, 3, 40018, 4), 13));
    // 13 bytes is 5 of framing plus 4 registers. 40018 to 40021 must hold the three words from
    // slot 3 and the 150 from slot 1.
    EXPECT_EQ(params, (std::vector<uint16_t>{238, 226, 185, 150}));
}

struct FaultCase {
    const char* name;
    const char* option;
    // A dropped reply arrives as 0 chunks and a split one as 2.
    int firstAttemptChunks; // chunks the spoiled reply arrives as
};

class E2eFault : public E2eLink, public ::testing::WithParamInterface<FaultCase> {};

// A slot request whose first reply is spoiled: nothing lands, the frame goes out again eleven
// ticks after the first send, and the clean second reply is taken, all without a word.
TEST_P(E2eFault, SlotRequestRetriesSilently)
{
    const FaultCase c = GetParam();
    launch({QStringLiteral("--no-pacing"), QLatin1String(c.option), QStringLiteral("1")});
    fillSlot(1, 3, 40001, 35);

    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().TxCount == 1; }, 5));
    // The frame is built on tick 1 and goes out on tick 2.
    EXPECT_EQ(driver.ticks(), 2) << "built on the first tick, sent on the second";
    ASSERT_TRUE(driver.tickUntil([&] { return TestCommDebug().RxCount >= c.firstAttemptChunks; }, 10));
    // Pumping events for 250 ms lets any late chunk arrive, so the exact RxCount below counts the
    // whole spoiled reply.
    LinkDriver::pump(250); // anything else on its way arrives
    EXPECT_EQ(TestCommDebug().RxCount, c.firstAttemptChunks);
    EXPECT_EQ(TestCommDebug().AckCount, 0);
    for (int reg = 40001; reg <= 40035; ++reg)
        ASSERT_EQ(TestValues().RegMirror[reg], 0) << "a spoiled reply stores nothing, " << reg;

    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().TxCount == 2; }, 20));
    // The resend comes out on tick 13, eleven ticks after the first send.
    EXPECT_EQ(driver.ticks(), 13) << "resent on t + 12";
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().AckCount == 1; }, 10));
    EXPECT_EQ(TestCommDebug().TxCount, 2);
    EXPECT_EQ(TestCommDebug().RxCount, c.firstAttemptChunks + 1);
    EXPECT_EQ(TestSlots()[1].Counter, 1);

    const std::map<int, uint16_t> sent = registersSent(parseLog(sim.logLines()));
    EXPECT_EQ(TestValues(1).UpsData.Para40021, sent.at(40021));
    EXPECT_EQ(TestValues(1).UpsData.Para40002, 1);

    // One counter refresh with the link paused, so that no further frame goes out.
    TestLinkState().CommPaused = true;
    TestCommDebug().TraceCountdown = 0;
    driver.frm().Timer1Timer();
    EXPECT_EQ(TestCommDebug().TxCount, 2);
    // One answered send out of two gives the 50 % error rate.
    EXPECT_DOUBLE_EQ(TestCommDebug().ErrRate, 50.0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, E2eFault,
    ::testing::Values(FaultCase{"drop", "--drop", 0}, FaultCase{"badCrc", "--bad-crc", 1},
                      FaultCase{"wrongAddress", "--wrong-address", 1}, FaultCase{"split", "--split", 2},
                      FaultCase{"noise", "--noise", 1}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// An exception reply is no spoiled reply but the cabinet's answer: nothing lands, the request
// is dropped at once, told as refused, and never goes out again.
TEST_F(E2eLink, SlotRequestRefusedWithAnExceptionIsDroppedAtOnce)
{
    launch({QStringLiteral("--no-pacing"), QStringLiteral("--exception"), QStringLiteral("1")});
    std::vector<TLinkRequest> dropped;
    QObject::connect(&driver.frm(), &TFrmCom::RequestDropped,
                     [&](const TLinkRequest& r) { dropped.push_back(r); });
    fillSlot(1, 3, 40051, 6);
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().TxCount == 1; }, 5));
    ASSERT_TRUE(driver.tickUntil([&] { return !dropped.empty(); }, 10));
    EXPECT_EQ(dropped[0].startReg, 40051);
    EXPECT_TRUE(dropped[0].refused);
    // The cabinet refused with exception code 4, and the drop is marked as refused.
    EXPECT_EQ(dropped[0].exception, 4);
    EXPECT_EQ(TestCommDebug().AckCount, 0);
    for (int reg = 40051; reg <= 40056; ++reg) EXPECT_EQ(TestValues().RegMirror[reg], 0) << reg;
    // The predicate never holds, so exactly 25 ticks run, more than a resend would need.
    driver.tickUntil([] { return false; }, 25); // longer than a resend would take
    EXPECT_EQ(sim.logLines().filter(QStringLiteral(" RX 01 03 9C 72 00 06 ")).size(), 1);
    EXPECT_EQ(TestSlots()[1].Counter, 1);
}

TEST_F(E2eLink, UnansweredPollStepIsDroppedAndTheCycleMovesOn)
{
    launch({QStringLiteral("--no-pacing"), QStringLiteral("--drop"), QStringLiteral("1")});
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().TxCount == 2; }, 30));
    EXPECT_EQ(driver.ticks(), 15)
        << "step 1 sent on tick 2, dropped on 13, step 2 built on 14 and sent on 15";
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().AckCount == 1; }, 10));
    using Read = std::tuple<int, int, int>;
    EXPECT_EQ(readsReceived(parseLog(sim.logLines())),
              (std::vector<Read>{Read{4, 30001, 44}, Read{4, 30061, 31}}));
    // The 30001 block was the unanswered step, so nothing from it landed.
    EXPECT_EQ(TestValues(1).UpsData.InVolt[0], 0.0)
        << "step 1 is not asked again before the cycle comes round";
}

TEST_F(E2eLink, LateReplyWithinTheWaitIsTaken)
{
    launch({QStringLiteral("--no-pacing"), QStringLiteral("--late"), QStringLiteral("400")});
    fillSlot(1, 3, 40001, 35);
    // A 400 ms late reply still falls within the wait: one send and no resend.
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().AckCount == 1; }, 13));
    EXPECT_EQ(TestCommDebug().TxCount, 1);
    EXPECT_EQ(TestValues(1).UpsData.Para40002, 1);
}

} // namespace
