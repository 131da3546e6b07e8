// The module receive-buffer viewer: the buffer line, "...", append, the module error rate,
// the module selection and the buffer read, pause and the active-window rule.
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "diag/uViewMdBuff.h"
#include "model/UShareData.h"
#include "model/uUpsInfo.h"
#include "support/DialogScript.h"
#include "support/FakeTransport.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "test_main_fixture.h"
#include "ui/uWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct LineCase {
    std::vector<uint16_t> words;
    int length;
    const char* line;
};

// Each entry is printed in upper-case hexadecimal with no prefix and at least two digits, so 0x0
// gives "00" and 0x13F gives "13F", and a blank follows every entry. Only the first length words
// are used: a length of 2 drops 0x13F and a length of 0 gives an empty string.
TEST(RxBufferLine, EntriesInHexadecimalEachFollowedByABlank)
{
    const LineCase cases[] = {
        {{0x01, 0x0A, 0x13F}, 3, "01 0A 13F "},
        {{0x01, 0x0A, 0x13F}, 2, "01 0A "},
        {{0x01}, 0, ""},
        {{0xFFFF, 0x0, 0xab}, 3, "FFFF 00 AB "},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(RxBufferLine(c.words.data(), c.length), QLatin1String(c.line)) << c.line;
    // A length of 120 over a 100-word array checks the cap. The line stops after 100 entries, so
    // it holds exactly 100 blanks and ends with 0x62 and 0x63, the words 98 and 99.
    uint16_t full[100];
    for (int i = 0; i < 100; ++i) full[i] = static_cast<uint16_t>(i);
    const QString line = RxBufferLine(full, 120);
    EXPECT_EQ(line.count(QLatin1Char(' ')), 100) << "at most 100 entries";
    EXPECT_TRUE(line.endsWith(QLatin1String("62 63 ")));
}

class RxBuffViewerTest : public ::testing::Test {
protected:
    // ResetAll clears the shared values and slots first. Both the link's Timer1 and the viewer's
    // tmr1 are stopped, so a test gets a tick only by calling tmr1Timer itself. The fake line
    // reads portOpen_ on every check and accepts every frame written.
    void SetUp() override
    {
        ResetAll();
        com_ = std::make_unique<TFrmCom>();
        com_->Timer1.stop();
        UseFakeLine(
            *com_, [this] { return portOpen_; }, [](const uint8_t*, int) { return true; });
        view_ = std::make_unique<TfrmViewMdbuff>(TestContext());
        view_->tmr1->stop();
    }
    // The viewer goes before the link it was built beside, and the shared state is cleared again
    // so the next test starts from nothing.
    void TearDown() override
    {
        view_.reset();
        com_.reset();
        ResetAll();
    }
    // A reply of the cabinet: the buffer, its module and its length.
    static void arrive(std::initializer_list<uint16_t> words, int length, int module = 1)
    {
        // Buffer words go to cabinet 1's registers 54000 upward, the module to 54101 and the
        // length to 54102. With an empty list only the module and length change, so words stored
        // earlier stay in the buffer.
        int i = 0;
        for (uint16_t w : words) TestValues(1).StoreRegister(54000 + i++, w);
        TestValues(1).StoreRegister(54101, static_cast<uint16_t>(module));
        TestValues(1).StoreRegister(54102, static_cast<uint16_t>(length));
    }
    void activate()
    {
        view_->show();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    }
    QString memo() const { return view_->mmo1->toPlainText(); }

    // Read by the fake line's lambda each time the port is checked, so a test can close the port
    // between two calls.
    bool portOpen_ = true;
    std::unique_ptr<TFrmCom> com_;
    std::unique_ptr<TfrmViewMdbuff> view_;
};

TEST_F(RxBuffViewerTest, StartsWithModuleOneAndNothingShown)
{
    TfrmViewMdbuff& v = *view_;
    EXPECT_EQ(v.windowTitle(), "View Module RxBuff");
    EXPECT_EQ(v.cbbMdID->count(), 10);
    EXPECT_EQ(v.cbbMdID->currentText(), "1");
    EXPECT_EQ(v.lbCount->text(), "0");
    EXPECT_EQ(v.spb1->text(), "pause");
    EXPECT_FALSE(v.chkAppend->isChecked());
    EXPECT_EQ(v.tmr1->interval(), 1000);
    // The tick finds no new reply, so the count stays 0 and the memo stays empty.
    v.tmr1Timer(); // no reply: nothing changes
    EXPECT_EQ(v.lbCount->text(), "0");
    EXPECT_TRUE(memo().isEmpty());
}

TEST_F(RxBuffViewerTest, ShowsEachNewBufferOnce)
{
    TfrmViewMdbuff& v = *view_;
    arrive({0x01, 0x0A, 0x13F}, 3);
    v.ShowBuffer();
    EXPECT_EQ(memo(), "01 0A 13F ");
    EXPECT_EQ(v.edtRxLen->text(), "3");
    EXPECT_EQ(v.lbCount->text(), "1");
    // ShowBuffer clears the MdRxNew flag once it has shown a buffer. The second call below
    // therefore finds nothing new and does not count again.
    EXPECT_EQ(TestValues().MdRxNew, FlagOff);
    v.ShowBuffer(); // nothing new
    EXPECT_EQ(v.lbCount->text(), "1");

    arrive({}, 0);
    v.ShowBuffer();
    EXPECT_EQ(memo(), "") << "a length of 0 gives an empty line";
    EXPECT_EQ(v.lbCount->text(), "2");
    // A double-click on the counter resets both its label and FrameCount.
    v.lbCount->doubleClicked();
    EXPECT_EQ(v.lbCount->text(), "0");
    EXPECT_EQ(v.FrameCount, 0);
}

TEST_F(RxBuffViewerTest, ALongBufferShowsOneHundredEntriesAndThenDots)
{
    TfrmViewMdbuff& v = *view_;
    // The words are written straight into MdRxWords, and arrive only sets the length to 120. That
    // is more than the 100 entries one line holds, so the memo gets the capped line and then a
    // second line of "...".
    for (int i = 0; i < 100; ++i) TestValues().MdRxWords[i] = static_cast<uint16_t>(i);
    arrive({}, 120);
    v.ShowBuffer();
    const QStringList lines = memo().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], RxBufferLine(TestValues().MdRxWords, 100));
    EXPECT_EQ(lines[1], "...");
    EXPECT_EQ(v.edtRxLen->text(), "120");
}

TEST_F(RxBuffViewerTest, AppendKeepsOneLinePerBufferAndNeverDots)
{
    TfrmViewMdbuff& v = *view_;
    v.chkAppend->setChecked(true);
    arrive({0x01, 0x02}, 2);
    v.ShowBuffer();
    arrive({0x03}, 1);
    v.ShowBuffer();
    // A length of 150 in append mode still gives one line capped at 100 entries, with no "..."
    // line after it.
    arrive({}, 150);
    v.ShowBuffer();
    const QStringList lines = memo().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << memo().toStdString();
    EXPECT_EQ(lines[0], "01 02 ");
    EXPECT_EQ(lines[1], "03 ");
    EXPECT_EQ(lines[2].count(QLatin1Char(' ')), 100);
    EXPECT_FALSE(memo().contains(QLatin1String("...")));
    // Unticked again: the next buffer replaces them all.
    v.chkAppend->setChecked(false);
    arrive({0x04}, 1);
    v.ShowBuffer();
    EXPECT_EQ(memo(), "04 ");
}

TEST_F(RxBuffViewerTest, ErrorRateOfTheSelectedModule)
{
    TfrmViewMdbuff& v = *view_;
    // The rate is the share of unacknowledged sends: (200 - 190) / 200 = 5 percent, shown with one
    // decimal as "5.0". Combo index 2 is module 3, because the index is one less than the module
    // number.
    TestValues().ModuleData[3].MdSend = 200;
    TestValues().ModuleData[3].MdAckOk = 190;
    v.cbbMdID->setCurrentIndex(2);
    v.cbbMdIDChange();
    arrive({}, 0, 3);
    v.ShowBuffer();
    EXPECT_EQ(v.edtErrRate->text(), "5.0");
    v.cbbMdID->setCurrentIndex(3);
    v.cbbMdIDChange();
    arrive({}, 0, 4);
    v.ShowBuffer();
    // Module 4 has no sends, and it shows a bare "0" rather than "0.0".
    EXPECT_EQ(v.edtErrRate->text(), "0") << "a module never counted";
    TestValues().ModuleData[4].MdSend = 10;
    TestValues().ModuleData[4].MdAckOk = 10;
    arrive({}, 0, 4);
    v.ShowBuffer();
    // Ten sends and ten acknowledgements give a true zero, shown as "0.0".
    EXPECT_EQ(v.edtErrRate->text(), "0.0");
}

TEST_F(RxBuffViewerTest, ChoosingAModuleWritesTheSelectionThenReadsTheBuffer)
{
    TfrmViewMdbuff& v = *view_;
    v.cbbMdID->setCurrentIndex(2);
    v.cbbMdIDChange(); // not active, not shown: the choice is sent all the same
    EXPECT_EQ(v.SelModule, 3);
    // Slot 1 holds the function-6 write of the module number to register 54101 of address 1. Slot
    // 2 holds the function-3 read of 103 registers from 54000, which reaches 54102 and so covers
    // the buffer, the module register and the length register.
    const TReqSlot& w = TestSlots()[1];
    EXPECT_EQ(w.Pending, FlagOn);
    EXPECT_EQ(w.Addr, 1);
    EXPECT_EQ(w.Func, 6);
    EXPECT_EQ(w.StartReg, 54101);
    EXPECT_EQ(w.Count, 1);
    EXPECT_EQ(w.Value, 3);
    const TReqSlot& r = TestSlots()[2];
    EXPECT_EQ(r.Pending, FlagOn);
    EXPECT_EQ(r.Func, 3);
    EXPECT_EQ(r.StartReg, 54000);
    EXPECT_EQ(r.Count, 103);
}

TEST_F(RxBuffViewerTest, ABusySelectionSlotStillQueuesTheReadAndTheNextActiveTickTheSelection)
{
    TfrmViewMdbuff& v = *view_;
    activate();
    // Slot 1 is already pending for another window. The choice brings up "Link busy", leaves that
    // slot untouched, and still queues the buffer read in slot 2.
    TestSlots()[1] = TReqSlot{FlagOn, 1, 6, 40017, 0, 3, 0}; // another window's write
    v.cbbMdID->setCurrentIndex(2);
    {
        DialogScript script;
        v.cbbMdIDChange();
        EXPECT_EQ(script.messageTexts(), QStringList{"Link busy, please try again"});
    }
    EXPECT_EQ(TestSlots()[1].StartReg, 40017) << "the busy slot is left alone";
    EXPECT_EQ(TestSlots()[2].StartReg, 54000);
    TestSlots()[1] = TReqSlot{};
    TestSlots()[2] = TReqSlot{};
    // With both slots freed, the tick of the active window retries the selection write. The
    // cabinet still has not reported module 3.
    v.tmr1Timer();
    EXPECT_EQ(TestSlots()[1].Func, 6);
    EXPECT_EQ(TestSlots()[1].Value, 3);
    EXPECT_EQ(TestSlots()[2].Pending, FlagOn);

    // Once the cabinet reports module 3 only the buffer is read.
    TestSlots()[1] = TReqSlot{};
    TestSlots()[2] = TReqSlot{};
    // The reply now names module 3, the module chosen, so the tick queues only the read and shows
    // the reply's single word.
    arrive({0x33}, 1, 3);
    v.tmr1Timer();
    EXPECT_EQ(TestSlots()[1].Pending, FlagOff);
    EXPECT_EQ(TestSlots()[2].Pending, FlagOn);
    EXPECT_EQ(memo(), "33 ");
}

// The selection is a write to the cabinet: with the port closed or the link paused it is not
// queued to go out later. The operator's choice is told why; the timer's repeats stay quiet.
TEST_F(RxBuffViewerTest, TheSelectionWaitsForNeitherAClosedPortNorAPausedLink)
{
    struct Case {
        bool open, paused;
        const char* message;
    };
    const Case cases[] = {{false, false, "COM Port is off !"},
                          {true, true, "Link paused, please resume it in the trace window"}};
    TfrmViewMdbuff& v = *view_;
    activate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        portOpen_ = c.open;
        TestLinkState().CommPaused = c.paused;
        DialogScript script;
        // The closed-port case picks module 6 and the paused case picks module 5. The module 5
        // choice is the last one made, and the final tick below sends it.
        v.cbbMdID->setCurrentIndex(c.open ? 4 : 5);
        v.cbbMdIDChange();
        EXPECT_EQ(script.messageTexts(), QStringList{c.message});
        // Both ticks try again without a message, and slot 1 is still not pending afterwards.
        v.tmr1Timer();
        v.tmr1Timer();
        EXPECT_EQ(script.messages.size(), 1u) << "the timer asks again without a word";
        EXPECT_EQ(TestSlots()[1].Pending, FlagOff);
        // Slot 2 is freed so the next round starts with it empty.
        TestSlots()[2] = TReqSlot{};
    }
    portOpen_ = true;
    TestLinkState().CommPaused = false;
    // Once the port is open and the link resumed, the next tick sends the pending choice of module
    // 5 to register 54101.
    v.tmr1Timer();
    EXPECT_EQ(TestSlots()[1].StartReg, 54101);
    EXPECT_EQ(TestSlots()[1].Value, 5);
    EXPECT_NE(TestSlots()[1].Group, 0) << "queued as a write";
}

TEST_F(RxBuffViewerTest, PausedOrInTheBackgroundItAsksForNothingButShowsWhatArrives)
{
    TfrmViewMdbuff& v = *view_;
    // A window that is not active queues nothing on a tick.
    v.tmr1Timer(); // not the active window
    EXPECT_EQ(TestSlots()[1].Pending, FlagOff);
    EXPECT_EQ(TestSlots()[2].Pending, FlagOff);

    activate();
    // The button toggles Paused and swaps its caption between "pause" and "continue".
    v.spb1->click();
    EXPECT_EQ(v.Paused, FlagOn);
    EXPECT_EQ(v.spb1->text(), "continue");
    arrive({0x0A}, 1, 5); // a reply already on its way, for another module
    // While paused, the tick queues nothing, yet the waiting reply is still shown and counted even
    // though it is for module 5. The tick after it has no new reply, so the count stays at 1.
    v.tmr1Timer();
    EXPECT_EQ(TestSlots()[1].Pending, FlagOff);
    EXPECT_EQ(TestSlots()[2].Pending, FlagOff);
    EXPECT_EQ(memo(), "0A ");
    EXPECT_EQ(v.lbCount->text(), "1");
    v.tmr1Timer();
    EXPECT_EQ(v.lbCount->text(), "1") << "the count stops";

    v.spb1->click();
    EXPECT_EQ(v.Paused, FlagOff);
    EXPECT_EQ(v.spb1->text(), "pause");
    // After resuming, the tick writes the chosen module 1 because the cabinet still reports module
    // 5, and it queues the read as well.
    v.tmr1Timer();
    EXPECT_EQ(TestSlots()[1].Value, 1) << "module 1 is chosen but the cabinet reports another";
    EXPECT_EQ(TestSlots()[2].Pending, FlagOn);
}

TEST_F(RxBuffViewerTest, NeverNarrowerThan400AndTheMemoFollowsTheWidth)
{
    TfrmViewMdbuff& v = *view_;
    v.show();
    // The width cannot go below 400, and the memo is always 40 pixels narrower than the window:
    // 400 gives 360 and 700 gives 660.
    v.resize(300, 300);
    EXPECT_EQ(v.width(), 400);
    EXPECT_EQ(v.mmo1->width(), 360);
    v.resize(700, 300);
    EXPECT_EQ(v.mmo1->width(), 660);
}

TEST_F(MainWindowTest, ViewRxBuffShowsTheViewerAndBringsItToTheFront)
{
    TFrmMain& w = window();
    // The button shows a viewer already registered in TestContext().MdBuff. Closing it only hides
    // it and keeps the pointer. Deleting it clears the pointer, after which the click handler
    // builds a new viewer parented to the main window.
    auto* made = new TfrmViewMdbuff(TestContext(), &w); // as the start-up makes it
    made->tmr1->stop();
    EXPECT_FALSE(made->isVisible());
    w.btnViewMDBuff->click();
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(TestContext().MdBuff, made);
    made->close(); // closing only hides it
    EXPECT_EQ(TestContext().MdBuff, made);
    delete made;
    EXPECT_EQ(TestContext().MdBuff, nullptr);
    w.btnViewMDBuffClick(); // made here when the start-up did not
    ASSERT_NE(TestContext().MdBuff, nullptr);
    EXPECT_TRUE(TestContext().MdBuff->isVisible());
    EXPECT_EQ(TestContext().MdBuff->parent(), &w);
}

} // namespace
