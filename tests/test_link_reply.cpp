// What a request's reply says, over a pseudo-terminal against the simulated cabinet: the values
// of an answered read, the cabinet's exception and its code, the silence after the attempts, a
// port closed under a request, the refusals that queue nothing; and the guarded write's
// outcomes (read-back equal, refused, read back different, the port gone after the
// write-enable).
#include "comm/uFrmCom.h"
#include "comm/uLinkReply.h"
#include "model/UShareData.h"
#include "simharness/LinkDriver.h"
#include "simharness/SimHarness.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using simtest::LinkDriver;
using simtest::SimProcess;

namespace {

// The cabinet's frame log holds a function-6 write of reg (its frames are logged as hex).
bool simSawWrite(const SimProcess& sim, int reg)
{
    const QString wire = QStringLiteral("06 %1 %2")
                             .arg((reg - 1) >> 8, 2, 16, QLatin1Char('0'))
                             .arg((reg - 1) & 0xFF, 2, 16, QLatin1Char('0'))
                             .toUpper();
    for (const QString& line : sim.logLines())
        if (line.toUpper().contains(wire)) return true;
    return false;
}

class E2eLinkReply : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }

    bool start(const QStringList& simArgs)
    {
        if (!sim_.start(simArgs)) return false;
        return link_.open(sim_.link(), 9600);
    }
    // Ticks until reply finished (a silent request needs its three attempts of ten ticks).
    bool finish(TLinkReply* reply, int maxTicks = 60)
    {
        return link_.tickUntil([reply] { return reply->isFinished(); }, maxTicks);
    }

    SimProcess sim_;
    LinkDriver link_;
};

struct TReplyCase {
    const char* name;
    QStringList simArgs;
    std::function<TLinkReply*(TFrmCom&)> ask;
    TLinkReply::Error error;
    uint8_t code;
    const char* textHas; // part of errorString, "" for none
};

TEST_F(E2eLinkReply, OutcomesOfARequest)
{
    const TReplyCase cases[] = {
        {"an answered read carries its values",
         {"--no-drift"},
         [](TFrmCom& c) { return c.Read(1, "Test", 3, 40030, 2, 1); },
         TLinkReply::NoError, 0, ""},
        {"a read beyond the register space: exception 0x02",
         {},
         [](TFrmCom& c) { return c.Read(1, "Test", 3, 65535, 3, 1); },
         TLinkReply::Exception, 0x02, ""},
        {"a read of too many registers: exception 0x03",
         {},
         [](TFrmCom& c) { return c.Read(1, "Test", 3, 40001, 126, 1); },
         TLinkReply::Exception, 0x03, ""},
        {"a write refused by the cabinet: exception 0x03",
         {"--exception-write", "40030"},
         [](TFrmCom& c) { return c.Write(1, "Test", 40030, {77}); },
         TLinkReply::Exception, 0x03, ""},
        {"a silent cabinet: a timeout after the attempts",
         {"--silent-read", "40030"},
         [](TFrmCom& c) { return c.Read(1, "Test", 3, 40030, 1, 1); },
         TLinkReply::Timeout, 0, "No answer"},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(start(c.simArgs));
        std::unique_ptr<TLinkReply> reply(c.ask(link_.frm()));
        ASSERT_NE(reply, nullptr);
        int told = 0;
        QObject::connect(reply.get(), &TLinkReply::finished, [&told] { ++told; });
        EXPECT_FALSE(reply->isFinished()) << "nothing went out yet";
        ASSERT_TRUE(finish(reply.get()));
        link_.tick(); // a finished reply says so once only
        EXPECT_EQ(told, 1);
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(reply->exceptionCode(), c.code);
        EXPECT_TRUE(reply->errorString().contains(QString::fromUtf8(c.textHas)))
            << reply->errorString().toStdString();
        if (c.error == TLinkReply::NoError) {
            EXPECT_EQ(reply->values().size(), 2u);
            EXPECT_EQ(reply->request().startReg, 40030);
            EXPECT_EQ(reply->request().source, "Test");
        } else {
            EXPECT_TRUE(reply->values().empty());
        }
        reply.reset(); // before the link that made it goes
        link_.close();
        sim_.stop();
    }
}

TEST_F(E2eLinkReply, AnsweredReadCarriesTheCabinetsWords)
{
    ASSERT_TRUE(start({"--no-drift"}));
    // What the cabinet holds, asked over the wire by hand first.
    std::unique_ptr<TLinkReply> reply(link_.frm().Read(1, "Test", 4, 40001, 34, 2));
    ASSERT_TRUE(finish(reply.get()));
    ASSERT_EQ(reply->error(), TLinkReply::NoError);
    ASSERT_EQ(reply->values().size(), 34u);
    std::unique_ptr<TLinkReply> again(link_.frm().Read(1, "Test", 4, 40030, 1, 2));
    ASSERT_TRUE(finish(again.get()));
    ASSERT_EQ(again->values().size(), 1u);
    EXPECT_EQ(again->values()[0], reply->values()[29]) << "the words are the cabinet's, in order";
}

TEST_F(E2eLinkReply, PortClosedUnderAWriteLosesIt)
{
    // The cabinet answers late: the write is out and waiting when the operator closes the port.
    ASSERT_TRUE(start({"--late", "1500"}));
    std::unique_ptr<TLinkReply> reply(link_.frm().Write(1, "Test", 50000, {10}));
    ASSERT_FALSE(reply->isFinished());
    link_.tick(); // built
    link_.tick(); // sent
    ASSERT_FALSE(reply->isFinished());
    link_.frm().ClosePort();
    ASSERT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), TLinkReply::PortLost);
    EXPECT_TRUE(reply->request().sent);
}

TEST_F(E2eLinkReply, RefusalsQueueNothingAndSayWhy)
{
    ASSERT_TRUE(start({}));
    TFrmCom& com = link_.frm();
    auto finishedLater = [](TLinkReply* r) {
        int told = 0;
        QObject::connect(r, &TLinkReply::finished, [&told] { ++told; });
        EXPECT_TRUE(r->isFinished()) << "a refusal is known at once";
        QTest::qWait(1);
        QCoreApplication::processEvents();
        return told;
    };

    // A busy slot: a read waits there, a second read for the same slot is turned away.
    std::unique_ptr<TLinkReply> first(com.Read(1, "Test", 3, 40030, 1, 2));
    std::unique_ptr<TLinkReply> second(com.Read(1, "Test", 3, 40031, 1, 2));
    EXPECT_FALSE(first->isFinished());
    EXPECT_EQ(second->error(), TLinkReply::Refused);
    EXPECT_EQ(second->errorString(), LinkBusyText());
    EXPECT_EQ(finishedLater(second.get()), 1) << "finished is said from the event loop";

    // A write whose slot holds another write is busy too; the waiting write is left as it was.
    std::unique_ptr<TLinkReply> write(com.Write(1, "Test", 40030, {5}, 3));
    std::unique_ptr<TLinkReply> clash(com.Write(1, "Test", 40031, {6}, 3));
    EXPECT_FALSE(write->isFinished());
    EXPECT_EQ(clash->error(), TLinkReply::Refused);
    EXPECT_EQ(clash->errorString(), LinkBusyText());

    // A paused link takes no write.
    com.SetPaused(true);
    std::unique_ptr<TLinkReply> paused(com.Write(1, "Test", 40032, {7}, 4));
    EXPECT_EQ(paused->error(), TLinkReply::Refused);
    EXPECT_EQ(paused->errorString(), LinkPausedText());
    EXPECT_TRUE(com.SlotFree(4));
    com.SetPaused(false);

    // A closed port takes no write; a read still waits for the port to open.
    com.ClosePort();
    std::unique_ptr<TLinkReply> closed(com.Write(1, "Test", 40032, {7}, 4));
    EXPECT_EQ(closed->error(), TLinkReply::Refused);
    EXPECT_EQ(closed->errorString(), QStringLiteral("COM Port is off !"));
    EXPECT_TRUE(com.SlotFree(4));
    EXPECT_TRUE(write->isFinished()) << "the waiting write went with the port";
    EXPECT_EQ(write->error(), TLinkReply::PortLost);
    EXPECT_FALSE(first->isFinished()) << "a read stays";
}

struct TGuardedCase {
    const char* name;
    QStringList simArgs;
    TLinkReply::Error error;
    uint8_t code;
    int differing;
};

TEST_F(E2eLinkReply, GuardedWriteOutcomes)
{
    const TGuardedCase cases[] = {
        {"read back equal", {"--no-drift"}, TLinkReply::NoError, 0, 0},
        {"refused by the cabinet", {"--exception-write", "40030"}, TLinkReply::Exception, 0x03, 0},
        {"read back different", {"--refuse-write", "40030"}, TLinkReply::Exception, 0, 40030},
    };
    for (const TGuardedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(start(c.simArgs));
        TGuardedWriteAsk w;
        w.addr = 1;
        w.source = "Test";
        w.reg = 40030;
        w.words = {77};
        // The data set editor's read-back: the whole parameter block.
        w.readFunc = 4;
        w.readStart = 40001;
        w.readCount = 34;
        std::unique_ptr<TLinkReply> reply(link_.frm().GuardedWrite(w));
        ASSERT_FALSE(reply->isFinished());
        ASSERT_TRUE(finish(reply.get(), 100));
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(reply->exceptionCode(), c.code);
        EXPECT_EQ(reply->differingRegister(), c.differing);
        if (c.differing != 0) {
            EXPECT_TRUE(reply->errorString().contains("40030")) << reply->errorString().toStdString();
            ASSERT_EQ(reply->values().size(), 34u);
            EXPECT_NE(reply->values()[29], 77);
        }
        if (c.error == TLinkReply::NoError) {
            ASSERT_EQ(reply->values().size(), 34u);
            EXPECT_EQ(reply->values()[29], 77);
        }
        // Nothing of the write is left waiting.
        for (int slot = 1; slot <= 3; ++slot) EXPECT_TRUE(link_.frm().SlotFree(slot)) << slot;
        reply.reset(); // before the link that made it goes
        link_.close();
        sim_.stop();
    }
}

TEST_F(E2eLinkReply, GuardedWriteWhosePortGoesAfterTheEnableSendsNothingLater)
{
    // The cabinet leaves the line once it has answered the write-enable.
    ASSERT_TRUE(start({"--vanish-after-writes", "1"}));
    TGuardedWriteAsk w;
    w.addr = 1;
    w.source = "Test";
    w.reg = 40030;
    w.words = {77};
    std::unique_ptr<TLinkReply> reply(link_.frm().GuardedWrite(w));
    int writesSent = 0;
    QObject::connect(&link_.frm(), &TFrmCom::FrameSent, [&writesSent](const QByteArray& f) {
        if (f.size() >= 4 && uint8_t(f[1]) == 6 && ((uint8_t(f[2]) << 8) | uint8_t(f[3])) == 40030 - 1) ++writesSent;
    });
    ASSERT_TRUE(finish(reply.get(), 100));
    EXPECT_EQ(reply->error(), TLinkReply::PortLost) << reply->errorString().toStdString();
    for (int slot = 1; slot <= 3; ++slot) EXPECT_TRUE(link_.frm().SlotFree(slot)) << slot;
    // Ticks on past a reopen attempt: the write stays dropped.
    for (int i = 0; i < 2 * TFrmCom::ReopenTicks; ++i) link_.tick();
    EXPECT_EQ(writesSent, 0);
    EXPECT_FALSE(simSawWrite(sim_, 40030));
}

} // namespace
