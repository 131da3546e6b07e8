// The OPTION port view and its set window: the code tables, the view's read period and its
// activation rule, the set window's rows and lists, and what Send queues.
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uUpsInfo.h"
#include "settings/uMobusSet.h"
#include "settings/uModbusConfig.h"
#include "support/DialogScript.h"
#include "support/FakeTransport.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "ui/uGuard.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Fixture for every test here: each test starts and ends with ResetAll, and the helpers put the
// link, the view and the set window into a fixed state before the test drives them.
class OptionPortTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override
    {
        com.reset();
        // Cleared because a test may point the grace counter at one of its own locals, which no
        // longer exists once that test returns.
        TestContext().SetPswGraceCounter(nullptr);
        ResetAll();
    }

    // The set window writes only over an open port.
    void openLink()
    {
        // Only tests that press Send call this. Timer1 is stopped so nothing runs on the link's
        // own timer while the test inspects the request slots that Send left.
        com = std::make_unique<TFrmCom>();
        com->Timer1.stop();
        // Both callbacks of the fake line report success, so the port reads as open, which the set
        // window needs before it queues a write.
        UseFakeLine(
            *com, [] { return true; }, [](const uint8_t*, int) { return true; });
    }
    std::unique_ptr<TFrmCom> com;

    // A view whose timer the test drives tick by tick.
    std::unique_ptr<TfrmMdbCfg> view()
    {
        // The timer runs from creation, as TheViewTimerRunsFromCreation shows. Stopping it lets
        // each test call tmr1Timer itself and count the ticks exactly.
        auto v = std::make_unique<TfrmMdbCfg>(TestContext());
        v->tmr1->stop();
        return v;
    }

    // True when slot n is pending for device address 1 with the given Modbus function and start
    // register. For function 6, which writes a single register, the value is compared; for any
    // other function the count is compared. So slotHolds(1, 6, 51024, 0, 2) checks a write of 2
    // and ignores the count.
    static bool slotHolds(int n, uint8_t func, int32_t reg, int32_t count, uint16_t value = 0)
    {
        const TReqSlot& s = TestSlots()[n];
        return s.Pending == FlagOn && s.Addr == 1 && s.Func == func && s.StartReg == reg &&
               (func == 6 ? s.Value == value : s.Count == count);
    }

    // The set window as FormShow leaves it, with a row chosen as the operator clicks it.
    static void chooseRow(TfrmMdbSet& w, int row) { w.lstSelct->setCurrentRow(row); }
};

// The codes' texts: the view writes a blank before the unit, the set window's items do not,
// and any code but 0 to 2 has no text and selects nothing.
struct CodeCase {
    int code;
    const char* viewBaud;
    const char* protocol;
    // The expected combo index in the set window, which is -1 when the code selects nothing.
    int item;
};

// Runs once for each CodeCase. The same code goes into both the baud value and the protocol value,
// so one case checks both lists.
class OptionCodeTable : public OptionPortTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(OptionCodeTable, ViewTextsAndSetWindowSelection)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(OptBaudText(c.code), QString::fromLatin1(c.viewBaud));
    EXPECT_EQ(OptProtocolText(c.code), QString::fromLatin1(c.protocol));

    // The view is created before the values change, so only the signal below marks them as read.
    auto v = view();
    TestValues().OptBaud = c.code;
    TestValues().OptProtocol = c.code;
    Q_EMIT TestValues().changed(TValueBlock::Options); // as the link tells a read
    v->tmr1Timer();
    EXPECT_EQ(v->edtBaud->text(), QString::fromLatin1(c.viewBaud));
    EXPECT_EQ(v->edtProtocol->text(), QString::fromLatin1(c.protocol));

    // The set window copies both codes when it is shown, so the values must be set first. Each row
    // then selects the item whose index equals the copied code.
    TfrmMdbSet w(TestContext());
    w.show();
    chooseRow(w, 0);
    EXPECT_EQ(w.cbbSelect->currentIndex(), c.item);
    // At index -1 the combo's current text is empty, so the expected text comes from OptBaudItems
    // only when the item is valid.
    EXPECT_EQ(w.cbbSelect->currentText(), c.item < 0 ? QString() : OptBaudItems().at(c.item));
    chooseRow(w, 1);
    EXPECT_EQ(w.cbbSelect->currentIndex(), c.item);
    EXPECT_EQ(w.cbbSelect->currentText(), QString::fromLatin1(c.protocol));
}

// Codes -1, 3 and 65535 lie outside 0 to 2, so they give empty texts and leave the combo at index
// -1.
INSTANTIATE_TEST_SUITE_P(Codes, OptionCodeTable,
                         ::testing::Values(CodeCase{-1, "", "", -1},
                                           CodeCase{0, "2400 bps", "0: Battery Monitor", 0},
                                           CodeCase{1, "4800 bps", "1: Vemra Modbus", 1},
                                           CodeCase{2, "9600 bps", "2: Thermometer", 2},
                                           CodeCase{3, "", "", -1}, CodeCase{65535, "", "", -1}));

TEST_F(OptionPortTest, ItemsOfTheSetWindowHaveNoBlankBeforeTheUnit)
{
    EXPECT_EQ(OptBaudItems(), (QStringList{"2400bps", "4800bps", "9600bps"}));
    EXPECT_EQ(OptProtocolItems(), (QStringList{"0: Battery Monitor", "1: Vemra Modbus", "2: Thermometer"}));
}

TEST_F(OptionPortTest, CreatingTheViewMarksBothCodesUnread)
{
    // Set before the view exists. Creating the view must not show these values, although they are
    // already in the shared values.
    TestValues().OptBaud = 2;
    TestValues().OptProtocol = 1;
    auto v = view();
    v->tmr1Timer();
    EXPECT_TRUE(v->edtBaud->text().isEmpty()) << "not read since the view opened";
    EXPECT_TRUE(v->edtProtocol->text().isEmpty());
    EXPECT_EQ(TestValues().OptBaud, 2) << "the link's values are not the view's to change";
    EXPECT_EQ(TestValues().OptProtocol, 1);
    // The signal alone fills both edits; no tick is needed in between.
    Q_EMIT TestValues().changed(TValueBlock::Options);
    EXPECT_EQ(v->edtBaud->text(), OptBaudText(2));
    EXPECT_EQ(v->edtProtocol->text(), OptProtocolText(1));
    TestValues().OptBaud = 0;
    FrmCom->SetDevAddr(2); // another cabinet: its codes are unread
    v->tmr1Timer();
    // OptBaud is now 0, which has the text "2400 bps". The empty edit therefore means the code
    // counts as unread after the address change, not that the code is unknown.
    EXPECT_TRUE(v->edtBaud->text().isEmpty());
    EXPECT_FALSE(v->pnl1->isEnabled()) << "the codes cannot be edited";
    EXPECT_EQ(v->edtBaud->parentWidget(), v->pnl1);
    EXPECT_EQ(v->edtProtocol->parentWidget(), v->pnl1);
    EXPECT_EQ(v->windowTitle(), "OPTION Port Config");
    // Each tick is 1000 ms. With a read every eleventh tick, a shown view reads about every 11
    // seconds.
    EXPECT_EQ(v->tmr1->interval(), 1000);
}

TEST_F(OptionPortTest, CaptionsFollowTheLanguageButTheTitleStays)
{
    // The captions take the language in force at creation and are set again on each show. The
    // window title is fixed English text.
    LocalPara.Language = 1;
    auto v = view();
    EXPECT_EQ(v->lblBaud->text(), QString::fromUtf8("波特率"));
    EXPECT_EQ(v->lblProtocol->text(), QString::fromUtf8("通讯协议"));
    EXPECT_EQ(v->btnSet->text(), QString::fromUtf8("设置"));
    EXPECT_EQ(v->windowTitle(), "OPTION Port Config");
    LocalPara.Language = 0;
    v->show(); // shown: captions again
    EXPECT_EQ(v->lblBaud->text(), "Baud Rate");
    EXPECT_EQ(v->lblProtocol->text(), "Protocol");
    EXPECT_EQ(v->btnSet->text(), "Setting");
}

TEST_F(OptionPortTest, ShownViewReadsAtOnceThenEveryEleventhTick)
{
    auto v = view();
    v->show();
    std::vector<int> readTicks;
    for (int tick = 1; tick <= 34; ++tick) {
        v->tmr1Timer();
        if (TestSlots()[1].Pending) {
            EXPECT_TRUE(slotHolds(1, 3, 51021, 10)) << "tick " << tick;
            readTicks.push_back(tick);
            TestSlots()[1].Pending = FlagOff; // the link took it
        }
    }
    // A new shown view is due at once, so tick 1 reads. After each read the countdown is set to 10
    // and drops by one per tick, so the next read comes 11 ticks later: 1, 12, 23, 34.
    EXPECT_EQ(readTicks, (std::vector<int>{1, 12, 23, 34}));
    // The view's read uses slot 1 only; every later slot stays free.
    for (int n = 2; n <= ReqSlotCount; ++n) EXPECT_EQ(TestSlots()[n].Pending, FlagOff) << "slot " << n;
}

TEST_F(OptionPortTest, ActivationMakesTheNextTickRead)
{
    auto v = view();
    v->show();
    v->tmr1Timer(); // reads; countdown 10
    TestSlots()[1].Pending = FlagOff;
    // Four more ticks leave the countdown at 6. Without activation, the next read would still be
    // six ticks away.
    for (int i = 0; i < 4; ++i) v->tmr1Timer();
    ASSERT_EQ(TestSlots()[1].Pending, FlagOff);
    // FormActivate makes the very next tick read, whatever the countdown stands at.
    v->FormActivate();
    v->tmr1Timer();
    EXPECT_TRUE(slotHolds(1, 3, 51021, 10));
}

// A hidden view counts down on every tick but queues nothing, so its countdown keeps the same
// 11-tick rhythm as a shown view.
TEST_F(OptionPortTest, HiddenViewCountsButQueuesNothing)
{
    auto v = view();
    ASSERT_FALSE(v->isVisible());
    v->FormActivate();
    for (int tick = 1; tick <= 40; ++tick) {
        v->tmr1Timer();
        ASSERT_EQ(TestSlots()[1].Pending, FlagOff) << "tick " << tick;
    }
    // The countdown ran meanwhile: shown at a tick that is not a read tick, it waits.
    for (int n = 1; n <= ReqSlotCount; ++n) EXPECT_EQ(TestSlots()[n].Pending, FlagOff);
    EXPECT_GT(v->ReadCountdown, 0);
    // 40 ticks: reads due at 1, 12, 23, 34; the countdown now stands at 4.
    EXPECT_EQ(v->ReadCountdown, 4);
    v->show();
    v->tmr1Timer();
    // Shown at countdown 4, the tick lowers it to 3 and queues nothing. Showing does not reset the
    // countdown, unlike FormActivate.
    EXPECT_EQ(TestSlots()[1].Pending, FlagOff);
}

TEST_F(OptionPortTest, BusySlotOneIsLeftAloneAndTheReadWaitsAPeriod)
{
    auto v = view();
    v->show();
    // Slot 1 already holds another window's pending write to a different register.
    TestSlots()[1] = TReqSlot{FlagOn, 1, 6, 40017, 0, 3, 0};
    v->tmr1Timer();
    EXPECT_TRUE(slotHolds(1, 6, 40017, 0, 3)) << "another window's write stays as it was";
    // The skipped read still restarts the countdown at 10, so the next try comes a full period
    // later, not on the next tick.
    EXPECT_EQ(v->ReadCountdown, 10);
}

TEST_F(OptionPortTest, TheViewTimerRunsFromCreation)
{
    TfrmMdbCfg v(TestContext());
    EXPECT_TRUE(v.tmr1->isActive());
}

// The row captions follow the language, while the Send caption and the window title stay in
// English.
TEST_F(OptionPortTest, SetWindowOpensWithTwoRowsAndNothingChosen)
{
    for (int language : {0, 1}) {
        LocalPara.Language = static_cast<uint8_t>(language);
        TfrmMdbSet w(TestContext());
        w.show();
        ASSERT_EQ(w.lstSelct->count(), 2);
        EXPECT_EQ(w.lstSelct->item(0)->text(), language ? QString::fromUtf8("波特率") : QString("Baud"));
        EXPECT_EQ(w.lstSelct->item(1)->text(), language ? QString::fromUtf8("协议") : QString("Protocol"));
        EXPECT_TRUE(w.lstSelct->selectedItems().isEmpty());
        EXPECT_FALSE(w.btnSend->isEnabled());
        EXPECT_EQ(w.btnSend->text(), "Send");
        // Until a row is clicked, the combo has no items and Send stays disabled.
        EXPECT_EQ(w.cbbSelect->count(), 0);
        EXPECT_FALSE(w.cbbSelect->isEditable());
        EXPECT_EQ(w.windowTitle(), "OPTION Port Set");
        EXPECT_EQ(w.cbbSelect->parentWidget(), w.pnl2);
    }
}

TEST_F(OptionPortTest, RowsRefillTheListFromTheCopiesTakenWhenShown)
{
    TestValues().OptBaud = 1;
    TestValues().OptProtocol = 2;
    TfrmMdbSet w(TestContext());
    w.show();
    EXPECT_EQ(w.OptBaudCopy, 1);
    EXPECT_EQ(w.OptProtocolCopy, 2);
    TestValues().OptBaud = 0; // a read that lands while the window is open
    chooseRow(w, 0);
    EXPECT_TRUE(w.pnl2->isVisible());
    EXPECT_TRUE(w.btnSend->isEnabled());
    EXPECT_EQ(w.cbbSelect->count(), 3);
    EXPECT_EQ(w.cbbSelect->itemText(0), "2400bps");
    // Index 1 comes from the copy taken at show, not from the 0 written after it. A read that
    // lands while the window is open does not move the operator's selection.
    EXPECT_EQ(w.cbbSelect->currentIndex(), 1);
    chooseRow(w, 1);
    EXPECT_EQ(w.cbbSelect->count(), 3);
    // Choosing a row refills the combo with that row's three items, so the count stays 3 while the
    // first item changes.
    EXPECT_EQ(w.cbbSelect->itemText(0), "0: Battery Monitor");
    EXPECT_EQ(w.cbbSelect->currentIndex(), 2);
    w.lstSelct->clearSelection();
    // Clearing the selection hides the panel that holds the combo and disables Send again.
    EXPECT_FALSE(w.pnl2->isVisible());
    EXPECT_FALSE(w.btnSend->isEnabled());
}

struct SendCase {
    int row;
    int item; // -1: none chosen
    int32_t reg;
    // The value expected in the write, which equals the chosen item index.
    uint16_t code;
};

class OptionSend : public OptionPortTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(OptionSend, WritesTheCodeOfTheRowChosenLastAndReadsBack)
{
    const SendCase& c = GetParam();
    openLink();
    DialogScript script;
    TfrmMdbSet w(TestContext());
    w.show();
    // The other row is given item 1 first. If its choice were sent instead of the last row's, it
    // would show up as a wrong register or value.
    chooseRow(w, 1 - c.row); // the other row first
    w.cbbSelect->setCurrentIndex(1);
    chooseRow(w, c.row);
    w.cbbSelect->setCurrentIndex(c.item);
    w.btnSend->click();
    if (c.item < 0) {
        // Nothing chosen: no code nobody chose is written.
        EXPECT_EQ(TestSlots()[1].Pending, FlagOff);
        EXPECT_EQ(TestSlots()[2].Pending, FlagOff);
        EXPECT_EQ(script.messageTexts(),
                  QStringList{c.row == 0 ? "[Baud] value is invalid" : "[Protocol] value is invalid"});
    } else {
        // Slot 1 gets a function 6 write of the item index to the row's register. Slot 2 gets the
        // view's own read of 10 registers from 51021, so the new code is read back.
        EXPECT_TRUE(slotHolds(1, 6, c.reg, 0, c.code));
        EXPECT_TRUE(slotHolds(2, 3, 51021, 10));
        EXPECT_TRUE(script.messages.empty());
    }
    EXPECT_TRUE(w.isVisible()) << "the window stays open after Send";
}

// Row 0 writes register 51024 and row 1 writes 51029. The last two cases clear the combo and
// expect the invalid-value message that names the row.
INSTANTIATE_TEST_SUITE_P(Rows, OptionSend,
                         ::testing::Values(SendCase{0, 0, 51024, 0}, SendCase{0, 2, 51024, 2},
                                           SendCase{1, 1, 51029, 1}, SendCase{1, 2, 51029, 2},
                                           SendCase{0, -1, 51024, 0}, SendCase{1, -1, 51029, 0}));

TEST_F(OptionPortTest, NothingReadYetOpensUnselectedAndSendWritesNothing)
{
    openLink();
    auto v = view(); // OptBaud and OptProtocol -1
    DialogScript script;
    TfrmMdbSet w(TestContext());
    w.show();
    chooseRow(w, 0);
    // The copy taken at show is -1, so the baud row selects no item.
    EXPECT_EQ(w.cbbSelect->currentIndex(), -1);
    w.btnSendClick();
    EXPECT_EQ(TestSlots()[1].Pending, FlagOff) << "code 0 is not written for nobody's choice";
    EXPECT_EQ(script.messageTexts(), QStringList{"[Baud] value is invalid"});
}

TEST_F(OptionPortTest, SendWithSlotOneBusyQueuesNothingAndSaysSo)
{
    openLink();
    DialogScript script;
    TfrmMdbSet w(TestContext());
    w.show();
    chooseRow(w, 0);
    w.cbbSelect->setCurrentIndex(2);
    TReqSlot busy{FlagOn, 1, 3, 40001, 35, 0, 0};
    busy.Group = 99; // the read-back of another write: it cannot make way
    TestSlots()[1] = busy;
    w.btnSend->click();
    EXPECT_TRUE(slotHolds(1, 3, 40001, 35)) << "slot 1 untouched";
    // Send checks its slots before queueing anything, so a busy slot 1 means that neither the
    // write nor its read-back is queued.
    EXPECT_EQ(TestSlots()[2].Pending, FlagOff) << "no read-back without the write";
    EXPECT_EQ(script.messageTexts(), QStringList{"Link busy, please try again"});
}

TEST_F(OptionPortTest, SendWithSlotTwoBusyWritesNothingUntilItIsFree)
{
    openLink();
    DialogScript script;
    TfrmMdbSet w(TestContext());
    w.show();
    chooseRow(w, 1);
    w.cbbSelect->setCurrentIndex(1);
    TReqSlot readBack{FlagOn, 1, 3, 53000, 40, 0, 0};
    readBack.Group = 99; // the read-back of another write: it cannot make way
    TestSlots()[2] = readBack;
    w.btnSend->click();
    EXPECT_EQ(TestSlots()[1].Pending, FlagOff) << "no write without its read-back";
    EXPECT_TRUE(slotHolds(2, 3, 53000, 40)) << "the other read-back stays";
    EXPECT_EQ(script.messageTexts(), QStringList{"Link busy, please try again"});
    TestSlots()[2].Pending = FlagOff; // the link took the read
    // The combo still holds item 1, so the second press writes 1 to the protocol register 51029
    // without choosing the row again.
    w.btnSend->click();
    EXPECT_TRUE(slotHolds(1, 6, 51029, 0, 1)) << "pressing again works";
    EXPECT_TRUE(slotHolds(2, 3, 51021, 10));
}

TEST_F(OptionPortTest, SetButtonWithThePortClosedSaysSoAndOpensNothing)
{
    DialogScript script;
    int opened = 0;
    script.otherModal = [&opened](QDialog*) { return ++opened, QDialog::Rejected; };
    int32_t grace = 0;
    // The counter points at a local so the test can see that it stays 0 after the refused action.
    TestContext().SetPswGraceCounter(&grace);
    auto v = view();
    // No openLink here: the closed port is reported before any password prompt, and no modal
    // dialog is run.
    v->btnSet->click();
    EXPECT_EQ(script.messageTexts(), QStringList{"COM Port is off !"});
    EXPECT_EQ(script.promptsShown, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(grace, 0);
}

} // namespace
