// The link keeps one values object per cabinet address, filled from that cabinet's replies
// only: two simulated cabinets on one pseudo-terminal line, and a cabinet that stops answering
// and answers again.
#include "simharness/LinkDriver.h"
#include "simharness/SimHarness.h"
#include "support/TestSupport.h"

#include "comm/uFrmCom.h"
#include "model/uCabinetValues.h"

#include <QSignalSpy>

#include <csignal>
#include <gtest/gtest.h>

namespace {

using simtest::LinkDriver;
using simtest::SimProcess;

// The blocks one values object told, in order.
std::vector<TValueBlock> blocksOf(const QSignalSpy& spy)
{
    std::vector<TValueBlock> blocks;
    for (const QList<QVariant>& call : spy) blocks.push_back(call.at(0).value<TValueBlock>());
    return blocks;
}

class CabinetValuesLine : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }

    void launch(const QStringList& addresses)
    {
        ASSERT_TRUE(sim.start({"--baud", "19200", "--no-drift", "--addresses", addresses.join(',')}));
        ASSERT_TRUE(driver.open(sim.link(), 19200));
    }
    // Polls address until its cabinet's system values, parameters and mask words came.
    bool pollUntilRead(int address)
    {
        TFrmCom& com = driver.frm();
        com.SetDevAddr(address);
        com.RestartPollCycle();
        TCabinetValues& v = com.Values(address);
        return driver.tickUntil(
            [&v] { return v.RegMirror[RegInVolt] != 0 && v.UpsData.Para40002 != 0 && v.MasksKnown; }, 300);
    }

    SimProcess sim;
    LinkDriver driver;
};

TEST_F(CabinetValuesLine, TwoCabinetsOnOneLineEachFillOnlyTheirOwnObject)
{
    launch({"1", "3"});
    TFrmCom& com = driver.frm();
    TCabinetValues& one = com.Values(1);
    TCabinetValues& three = com.Values(3);
    ASSERT_NE(&one, &three);
    QSignalSpy heard(&com, &TFrmCom::CabinetHeard);
    QSignalSpy changedOne(&one, &TCabinetValues::changed);
    QSignalSpy changedThree(&three, &TCabinetValues::changed);

    ASSERT_TRUE(pollUntilRead(1));
    EXPECT_GT(changedOne.count(), 0);
    EXPECT_EQ(changedThree.count(), 0) << "cabinet 1's replies told cabinet 3's object";
    EXPECT_FALSE(three.Heard());

    changedOne.clear();
    ASSERT_TRUE(pollUntilRead(3));
    // The request to 1 in flight at the switch may still answer; after it, 1 is never told.
    const std::vector<TValueBlock> late = blocksOf(changedOne);
    EXPECT_LE(late.size(), 2u);
    changedOne.clear();
    QSignalSpy cycles(&com, &TFrmCom::PollCycleEnded);
    ASSERT_TRUE(driver.tickUntil([&cycles] { return cycles.count() >= 1; }, 200)) << "a whole cycle of 3";
    EXPECT_EQ(changedOne.count(), 0) << "cabinet 3's replies told cabinet 1's object";

    // Each object holds what its own cabinet answered: the simulated cabinets sit apart by
    // their address (input voltage 2301 + address, parallel id = address).
    EXPECT_EQ(one.RegMirror[RegInVolt], 2302);
    EXPECT_EQ(three.RegMirror[RegInVolt], 2304);
    EXPECT_DOUBLE_EQ(one.UpsData.InVolt[0], 230.2);
    EXPECT_DOUBLE_EQ(three.UpsData.InVolt[0], 230.4);
    EXPECT_EQ(one.UpsData.Para40002, 1);
    EXPECT_EQ(three.UpsData.Para40002, 3);
    EXPECT_TRUE(one.Heard());
    EXPECT_TRUE(three.Heard());
    // The objects that no cabinet answered stay empty.
    EXPECT_FALSE(com.Values(2).Heard());
    EXPECT_EQ(com.Values(2).RegMirror[RegInVolt], 0);

    // Each address is heard once, the first time it answers.
    ASSERT_EQ(heard.count(), 2);
    EXPECT_EQ(heard.at(0).at(0).toInt(), 1);
    EXPECT_EQ(heard.at(1).at(0).toInt(), 3);

    // Each block the poll read was told on the object of the cabinet that answered.
    const std::vector<TValueBlock> blocks = blocksOf(changedThree);
    for (TValueBlock b : {TValueBlock::Measurements, TValueBlock::Battery, TValueBlock::Status,
                          TValueBlock::Parameters, TValueBlock::Modules, TValueBlock::Masks})
        EXPECT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end()) << int(b);
}

TEST_F(CabinetValuesLine, AnIdentificationLandsWithTheCabinetThatAnsweredIt)
{
    launch({"1", "3"});
    TFrmCom& com = driver.frm();
    QSignalSpy identOne(&com.Values(1), &TCabinetValues::changed);
    TReqSlot ask;
    ask.Addr = 3;
    ask.Func = FuncIdentification;
    ask.StartReg = 2;
    ASSERT_TRUE(TestSubmit(com, 1, ask));
    ASSERT_TRUE(driver.tickUntil([&com] { return com.Values(3).VersionText() == "V3.10.0025"; }, 100));
    EXPECT_EQ(com.Values(1).VersionText().trimmed(), "") << "cabinet 3's version is not cabinet 1's";
    for (const QList<QVariant>& call : identOne)
        EXPECT_NE(call.at(0).value<TValueBlock>(), TValueBlock::Identification);
}

// A stopped cabinet process keeps its pseudo-terminal open: only the missing replies tell. Its
// values object says lost after the link's silence rule, and back at its first reply.
TEST_F(CabinetValuesLine, AStoppedCabinetIsLostAndBackWhenItAnswersAgain)
{
    launch({"1"});
    TFrmCom& com = driver.frm();
    TCabinetValues& v = com.Values(1);
    QSignalSpy lost(&v, &TCabinetValues::lost);
    QSignalSpy back(&v, &TCabinetValues::back);
    ASSERT_TRUE(driver.tickUntil([&v] { return v.Heard(); }, 100));
    EXPECT_FALSE(v.IsLost());

    const auto pid = static_cast<pid_t>(sim.process().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const QDateTime before = v.LastReplyAt();
    // (A bound on the wait, not a measure of speed.)
    const bool wentLost = driver.tickUntil([&lost] { return lost.count() > 0; }, 600);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(wentLost);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(v.IsLost());
    EXPECT_TRUE(com.PortOpen()) << "the line stayed open";
    EXPECT_EQ(back.count(), 0);

    ASSERT_TRUE(driver.tickUntil([&back] { return back.count() > 0; }, 600)) << "answers again";
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(v.IsLost());
    EXPECT_GT(v.LastReplyAt(), before);
}

} // namespace
