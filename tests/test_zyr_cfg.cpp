// The cabinet configuration view and its editor: what the view shows of the configuration
// area, its six-tick read cycle, the guarded Edit button, each editor row's initial value and
// the requests its Send queues, and the whole round trip against the simulated cabinet.
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "comm/uLinkState.h"
#include "model/UShareData.h"
#include "model/uLocalPara.h"
#include "model/uUpsInfo.h"
#include "settings/uFrmEdtZyr.h"
#include "settings/uZyrCfg.h"
#include "simharness/LinkDriver.h"
#include "simharness/SimHarness.h"
#include "support/DialogScript.h"
#include "support/FakeTransport.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "test_comm_pty.h"
#include "test_main_fixture.h"
#include "ui/uGraceWindows.h"
#include "ui/uGuard.h"
#include "ui/uPassword.h"
#include "ui/uViewRegistry.h"
#include "ui/uWidgets.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>

namespace {

// Snapshot of the five request-slot fields the tests compare: Pending, Func, StartReg, Count and
// Value. Equality over all five lets EXPECT_EQ check a whole queued request in one line; Addr,
// Group and Words are checked separately where they matter.
struct SlotSeen {
    int pending, func, reg, count, value;
    bool operator==(const SlotSeen& o) const
    {
        return pending == o.pending && func == o.func && reg == o.reg && count == o.count && value == o.value;
    }
};

// Lets gtest print a failing SlotSeen as readable fields instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SlotSeen& s)
{
    return os << "{pending " << s.pending << ", func " << s.func << ", reg " << s.reg << ", count " << s.count
              << ", value " << s.value << "}";
}

// Reads TestSlots()[n] at the moment of the call, so a snapshot taken before the link clears
// Pending keeps the request as queued. Pending is 255 for a queued request and 0 for a free slot.
SlotSeen slot(int n)
{
    const TReqSlot& s = TestSlots()[n];
    return {s.Pending, s.Func, s.StartReg, s.Count, s.Value};
}

// Latin-1 maps each byte to exactly one QChar, so zero bytes and high bytes survive. It takes
// exactly n bytes without stopping at a zero; for example ("OLDMODEL\0\0", 10) gives ten
// characters, the last two U+0000.
QString bytesText(const uint8_t* bytes, int n)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), n);
}

// Every test starts from reset shared state, a temporary settings folder, the grace counter
// pointing at the member grace, and a link form on a fake line addressed to cabinet 7.
class ZyrCfgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs first so values, slots and flags left by an earlier test cannot leak into this one.
        ResetAll();
        ClearGraceWindowProbes();
        ASSERT_TRUE(dir.isValid());
        // Settings are read and written in the temporary folder, which is removed with the
        // fixture.
        SetSettingsFolderOverride(dir.path());
        // The password guard counts in the member grace, so EditGuard can set it before a click
        // and read it afterwards.
        TestContext().SetPswGraceCounter(&grace);
        // The editor writes only over an open port; a test that needs the real line opens one.
        com = std::make_unique<TFrmCom>();
        // With the link's own timer stopped nothing drains the request slots behind the test's
        // back. Tests see each request exactly as it was queued and clear Pending themselves.
        com->Timer1.stop();
        // Both callbacks report success, so the port counts as open and every write is accepted
        // without a device.
        UseFakeLine(
            *com, [] { return true; }, [](const uint8_t*, int) { return true; });
        // Address 7 is the one tests expect in the Addr of queued requests and in TestValues(7).
        com->SetDevAddr(7); // the cabinet the main window has selected
    }
    // The editor and view go before the link form, and the grace pointer is cleared while grace
    // still exists. The settings override and probes are undone so the next test starts clean.
    void TearDown() override
    {
        editor.reset();
        view.reset();
        com.reset();
        TestContext().SetPswGraceCounter(nullptr);
        SetSettingsFolderOverride(QString());
        ClearGraceWindowProbes();
        ResetAll();
    }
    // Replaces any earlier view. Its timer is stopped so the read cycle advances only on explicit
    // tmr1Timer calls.
    TfrmZyrCfg& makeView()
    {
        view = std::make_unique<TfrmZyrCfg>(TestContext());
        view->tmr1->stop(); // the tests drive the timer tick by tick
        return *view;
    }
    // The editor as the Edit button opens it: created, then shown; by default after the
    // cabinet's texts have been read.
    TfrmEdtZyrCfg& openEditor(bool textsRead = true)
    {
        // The flags are set before construction; TextsAreNotWrittenBeforeTheyWereRead opens a new
        // editor after the texts arrive rather than reusing the old one. Pass false to open an
        // editor on whatever the flags already say.
        if (textsRead) {
            // The configuration as read from the selected cabinet.
            TestValues().CfgTextsKnown = true;
            std::fill(std::begin(TestValues().CfgRegsKnown), std::end(TestValues().CfgRegsKnown), true);
        }
        editor = std::make_unique<TfrmEdtZyrCfg>(TestContext());
        editor->show();
        return *editor;
    }
    // Sets the list's current row as a click would; the row's editor is expected to appear right
    // after.
    void chooseRow(int row) { editor->lstSelct->setCurrentRow(row); }
    // Swaps the fake-line link form for one opened on the pseudo-terminal's slave side at 2400
    // baud, for tests whose Edit button checks a real open port.
    void openPort()
    {
        ASSERT_TRUE(pty.ok());
        com = std::make_unique<TFrmCom>();
        com->Timer1.stop();
        com->OpenPort(pty.slavePath(), 2400);
        ASSERT_TRUE(com->PortOpen());
    }

    // The temporary folder used as the settings folder; it is removed with the fixture.
    QTemporaryDir dir;
    // The password grace counter, in the ticks the guard counts; 0 means the password is asked
    // again.
    int32_t grace = 0;
    TestPty pty;
    // Declared before view and editor, so it is destroyed after them even without TearDown.
    std::unique_ptr<TFrmCom> com;
    std::unique_ptr<TfrmZyrCfg> view;
    std::unique_ptr<TfrmEdtZyrCfg> editor;
};

// ---------------------------------------------------------------------------------------
// The view.

struct DisplayCase {
    // Also used as the instantiated test's name suffix.
    const char* name;
    int at;            // first CfgRx byte written
    const char* bytes; // written from there (a "\0" inside ends a text)
    int count;         // bytes written
    // 0 gives the English texts and 1 the Chinese ones, as the Zh cases show.
    int language;
    const char* control;
    const char* shown; // the control's text (rgMdType: the checked item index)
};

// Each DisplayCase writes raw bytes into CfgRx and checks one control after one tick.
class ViewDisplay : public ZyrCfgTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(ViewDisplay, ShowsTheReceivedConfiguration)
{
    const DisplayCase& c = GetParam();
    // The language is set before the view is built and ticked, so the texts it formats use it.
    LocalPara.Language = static_cast<uint8_t>(c.language);
    TfrmZyrCfg& v = makeView();
    // Writes the case's bytes, embedded zeros included, at offset at in the received configuration
    // area.
    std::memcpy(TestValues().CfgRx + c.at, c.bytes, static_cast<size_t>(c.count));
    // Offsets 0-24 hold the company (0-14) and model (15-24). The view shows texts only once they
    // are marked known for the selected cabinet and the Texts change is announced; the register
    // bytes from 35 on need neither.
    if (c.at < 25) { // the texts as read from the selected cabinet
        TestValues().CfgTextsKnown = true;
        Q_EMIT TestValues().changed(TValueBlock::Texts);
    }
    // One tick is enough to refresh every field from CfgRx.
    v.tmr1Timer();
    // The module type is a radio group, compared by checked index. The text "-1" means no item is
    // checked.
    if (QLatin1String(c.control) == QLatin1String("rgMdType")) {
        auto* rg = v.findChild<TRadioGroup*>("rgMdType");
        ASSERT_TRUE(rg);
        EXPECT_EQ(rg->ItemIndex(), QByteArray(c.shown).toInt());
        return;
    }
    auto* e = v.findChild<QLineEdit*>(c.control);
    ASSERT_TRUE(e) << c.control;
    EXPECT_EQ(e->text(), QString::fromUtf8(c.shown));
}

// Traced rules: the company stops at a zero or after 15 bytes, the model after 10, and bytes are
// read as Latin-1 (0xE9 shows as é). Byte 35 maps 25, 27, 28 and 29 to Type0-3 and 0 to None;
// others show only the number, e.g. 26 as "(26)". The broadcast names stay English under language
// 1. Byte 37 shows other values in decimal. Byte 38 above 2 checks no item. Byte 40 shows Monitor
// only for 1, so 2 shows Module.
INSTANTIATE_TEST_SUITE_P(
    Rules, ViewDisplay,
    ::testing::Values(DisplayCase{"CompanyEndsAtZero", 0, "ACME\0XYZ", 8, 0, "edtCompany", "ACME"},
                      DisplayCase{"CompanyAtMost15", 0, "ABCDEFGHIJKLMNOPQRS", 19, 0, "edtCompany",
                                  "ABCDEFGHIJKLMNO"},
                      DisplayCase{"CompanyEmpty", 0, "\0", 1, 0, "edtCompany", ""},
                      DisplayCase{"CompanyLatin1", 0, "Caf\xE9\0", 5, 0, "edtCompany", "Café"},
                      DisplayCase{"ModelAtMost10", 15, "ZYR33-200KX", 11, 0, "edtModel", "ZYR33-200K"},
                      DisplayCase{"ModelEndsAtZero", 15, "ZYR\0", 4, 0, "edtModel", "ZYR"},
                      DisplayCase{"BroadType0", 35, "\x19", 1, 0, "edtBroadNum", "Type0 (25)"},
                      DisplayCase{"BroadType1", 35, "\x1B", 1, 0, "edtBroadNum", "Type1 (27)"},
                      DisplayCase{"BroadType2", 35, "\x1C", 1, 1, "edtBroadNum", "Type2 (28)"},
                      DisplayCase{"BroadType3", 35, "\x1D", 1, 0, "edtBroadNum", "Type3 (29)"},
                      DisplayCase{"BroadNone", 35, "\0", 1, 0, "edtBroadNum", "None (0)"},
                      DisplayCase{"BroadOther", 35, "\x1A", 1, 0, "edtBroadNum", "(26)"},
                      DisplayCase{"BroadHigh", 35, "\xFF", 1, 0, "edtBroadNum", "(255)"},
                      DisplayCase{"RemoteEnable", 36, "\xFF", 1, 0, "edtEnRemote", "Enable"},
                      DisplayCase{"RemoteDisable", 36, "\0", 1, 0, "edtEnRemote", "Disable"},
                      DisplayCase{"RemoteEnableZh", 36, "\xFF", 1, 1, "edtEnRemote", "使能"},
                      DisplayCase{"RemoteDisableZh", 36, "\0", 1, 1, "edtEnRemote", "禁止"},
                      DisplayCase{"RatingSetting", 37, "\0", 1, 0, "edtPwrRat", "Setting"},
                      DisplayCase{"RatingEffective", 37, "\x01", 1, 0, "edtPwrRat", "Effective"},
                      DisplayCase{"RatingSettingZh", 37, "\0", 1, 1, "edtPwrRat", "设定"},
                      DisplayCase{"RatingEffectiveZh", 37, "\x01", 1, 1, "edtPwrRat", "实际"},
                      DisplayCase{"RatingOther", 37, "\x07", 1, 1, "edtPwrRat", "7"},
                      DisplayCase{"ModuleTypeZyr", 38, "\0", 1, 0, "rgMdType", "0"},
                      DisplayCase{"ModuleTypeWen", 38, "\x02", 1, 0, "rgMdType", "2"},
                      DisplayCase{"ModuleTypeAbove2", 38, "\x03", 1, 0, "rgMdType", "-1"},
                      DisplayCase{"ConfirmDecimal", 39, "\xC8", 1, 0, "edtConfirm", "200"},
                      DisplayCase{"BatteryByMonitor", 40, "\x01", 1, 1, "edtBtCalcBy", "Monitor"},
                      DisplayCase{"BatteryByModule", 40, "\0", 1, 1, "edtBtCalcBy", "Module"},
                      DisplayCase{"BatteryOther", 40, "\x02", 1, 0, "edtBtCalcBy", "Module"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// Each CfgRx byte is filled with 'A' plus i mod 20, so any change or copy can be traced to its
// offset.
TEST_F(ZyrCfgTest, CreationBlanksTheTextsAndLeavesTheRegisters)
{
    for (int i = 0; i < CfgSize; ++i) TestValues().CfgRx[i] = static_cast<uint8_t>(0x41 + i % 20);
    TestValues().CfgTextsKnown = true;
    TfrmZyrCfg& v = makeView();
    // Creating the view must leave the shared received area untouched.
    for (int i = 0; i < CfgSize; ++i)
        EXPECT_EQ(TestValues().CfgRx[i], 0x41 + i % 20) << "the link's values are not the view's to change: " << i;
    // An editor opened now starts from the link's values as they stand.
    const TfrmEdtZyrCfg& e = openEditor();
    // The editor copies the texts, bytes 0-24, and the register bytes 35-40.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(e.CfgEdit[i], 0x41 + i % 20) << i;
    for (int i = 35; i <= 40; ++i) EXPECT_EQ(e.CfgEdit[i], 0x41 + i % 20) << i;
    v.tmr1Timer();
    // Although CfgRx holds the pattern and the texts flag is set, the view's first tick shows the
    // company as 15 spaces.
    EXPECT_EQ(v.edtCompany->text(), QString(15, QLatin1Char(' ')));
    EXPECT_EQ(v.lblCount->palette().color(QPalette::WindowText), QColor(Qt::white));
    // The display groups are disabled, so the view's values cannot be typed over; changes go
    // through Edit.
    for (const char* g : {"grp1", "grpSnmpView", "grpZYRInfo"}) {
        auto* group = v.findChild<QGroupBox*>(g);
        ASSERT_TRUE(group) << g;
        EXPECT_FALSE(group->isEnabled()) << g;
    }
    EXPECT_TRUE(v.btnEdit->isEnabled());
    // At 1000 ms a tick, the six-tick read cycle takes six seconds in a real run.
    EXPECT_EQ(v.tmr1->interval(), 1000);
}

TEST_F(ZyrCfgTest, CaptionsFollowTheLanguageWhenShown)
{
    // The language is changed after construction and before show, so captions are applied when
    // shown, not when built.
    TfrmZyrCfg& v = makeView();
    LocalPara.Language = 1;
    v.show();
    EXPECT_EQ(v.windowTitle(), QStringLiteral("ZYR 配置"));
    EXPECT_EQ(v.lblConfirm->text(), QStringLiteral("模块状态确认计数"));
    EXPECT_EQ(v.rgMdType->title(), QStringLiteral("模块型号"));
    EXPECT_EQ(v.btnEdit->text(), QStringLiteral("编辑"));
    // Hiding and showing again picks up the language change without a new view.
    v.hide();
    LocalPara.Language = 0;
    v.show();
    EXPECT_EQ(v.windowTitle(), QStringLiteral("ZYR Config"));
    EXPECT_EQ(v.grpSnmpView->title(), QStringLiteral("SNMP View"));
    EXPECT_EQ(v.lblRatPwr->text(), QStringLiteral("Type of Rated power Showed"));
    EXPECT_EQ(v.lblBtCalcBy->text(), QStringLiteral("The Data of Battery calculated by "));
}

TEST_F(ZyrCfgTest, ReadsTextsOnTheFirstTickAndRegistersOnTheThirdOfSix)
{
    TfrmZyrCfg& v = makeView();
    v.show();
    QStringList counts;
    std::vector<SlotSeen> seen;
    // Thirteen ticks cover two full cycles plus the first tick of a third, so wrap-around is
    // checked.
    for (int tick = 1; tick <= 13; ++tick) {
        v.tmr1Timer();
        counts << v.lblCount->text();
        seen.push_back(slot(1));
        if (TestSlots()[1].Pending) EXPECT_EQ(TestSlots()[1].Addr, 7) << "the selected cabinet";
        // Clearing Pending does what the link does when it takes the request, so the next tick
        // finds slot 1 free.
        TestSlots()[1].Pending = 0; // the link takes it
    }
    // The counter shown wraps after 5, so tick 7 and tick 13 show 0 again.
    EXPECT_EQ(counts.join(QLatin1Char(' ')), QStringLiteral("0 1 2 3 4 5 0 1 2 3 4 5 0"));
    // Tick n reads the texts when n mod 6 is 1, e.g. ticks 1, 7 and 13: function 3, 40 registers
    // from 53000. It reads the registers when n mod 6 is 3: 10 from 51201. Every other tick queues
    // nothing.
    const SlotSeen texts{255, 3, 53000, 40, 0};
    const SlotSeen regs{255, 3, 51201, 10, 0};
    for (size_t i = 0; i < seen.size(); ++i) {
        const int tick = static_cast<int>(i) + 1;
        if (tick % 6 == 1)
            EXPECT_EQ(seen[i], texts) << "tick " << tick;
        else if (tick % 6 == 3)
            EXPECT_EQ(seen[i], regs) << "tick " << tick;
        else
            EXPECT_EQ(seen[i].pending, 0) << "tick " << tick;
    }
    EXPECT_EQ(TestSlots()[2].Pending, 0) << "the view reads through slot 1 only";
}

TEST_F(ZyrCfgTest, HiddenViewCountsButReadsNothing)
{
    // Without show() the view never queues a read, and TickCount stays 0: the cycle advances only
    // while visible.
    TfrmZyrCfg& v = makeView();
    for (int tick = 1; tick <= 6; ++tick) {
        v.tmr1Timer();
        EXPECT_EQ(TestSlots()[1].Pending, 0) << "tick " << tick;
    }
    EXPECT_EQ(v.TickCount, 0);
}

TEST_F(ZyrCfgTest, ABusySlotOneIsLeftAlone)
{
    TfrmZyrCfg& v = makeView();
    v.show();
    // The braces fill Pending, Addr, Func, StartReg, Count and Value in that order, as the
    // expected SlotSeen below shows: a queued function-20 request that is not the view's.
    TestSlots()[1] = TReqSlot{255, 3, 20, 1, 0, 5, 0};
    v.tmr1Timer(); // the texts' turn
    EXPECT_EQ(slot(1), (SlotSeen{255, 20, 1, 0, 5}));
    TestSlots()[1].Pending = 0;
    // Tick 2 is not a read tick, so a read skipped on tick 1 is dropped, not moved.
    v.tmr1Timer();
    EXPECT_EQ(TestSlots()[1].Pending, 0) << "the skipped read is not made up on the next tick";
}

TEST_F(ZyrCfgTest, GraceProbesFollowTheWindows)
{
    // Each probe reports whether a window of that kind is shown; creation alone does not open it,
    // and freeing closes it.
    EXPECT_FALSE(GraceWindowOpen(TGraceWindow::ZyrCfg));
    TfrmZyrCfg& v = makeView();
    EXPECT_FALSE(GraceWindowOpen(TGraceWindow::ZyrCfg)) << "created, not yet shown";
    v.show();
    EXPECT_TRUE(GraceWindowOpen(TGraceWindow::ZyrCfg));
    openEditor();
    EXPECT_TRUE(GraceWindowOpen(TGraceWindow::EdtZyrCfg));
    editor.reset();
    EXPECT_FALSE(GraceWindowOpen(TGraceWindow::EdtZyrCfg)) << "freed";
    view.reset();
    EXPECT_FALSE(GraceWindowOpen(TGraceWindow::ZyrCfg)) << "freed";
}

// The main window's "ZYR Config" item: a fresh view each time, shown modally, then freed; while
// it is shown the password grace period counts down instead of dropping to 0.
class ZyrCfgMenu : public MainWindowTest {};

TEST_F(ZyrCfgMenu, ItemShowsAFreshViewModallyAndFreesIt)
{
    // window() is the main window built by MainWindowTest.
    TFrmMain& w = window();
    EXPECT_TRUE(TestContext().RegisteredViews().contains(QStringLiteral("frmZyrCfg")));
    DialogScript script;
    std::vector<QPointer<QDialog>> views;
    // Each period() normally drops the grace count to 0 when no guarded window is shown; with the
    // view shown it decrements instead.
    w.PswGraceCount = 60;
    // Replaces the modal run: records the dialog, checks it is a fresh ZYR view parented to the
    // main window, and runs one period while shown.
    script.otherModal = [&](QDialog* d) {
        views.emplace_back(d);
        EXPECT_TRUE(qobject_cast<TfrmZyrCfg*>(d));
        EXPECT_EQ(d->parentWidget(), &w);
        d->show();
        period();
        d->hide();
        return int(QDialog::Rejected);
    };
    // The menu action and the direct click handler must behave the same; each creates its own
    // view.
    w.mni2002->trigger();
    EXPECT_EQ(w.PswGraceCount, 59) << "counted down while the view was shown";
    w.mni2002Click();
    ASSERT_EQ(views.size(), 2u);
    // QPointer turns null once its dialog is deleted, so both being null shows each view was freed
    // after its modal run.
    EXPECT_TRUE(views[0].isNull() && views[1].isNull()) << "each view freed after its modal run";
    period();
    EXPECT_EQ(w.PswGraceCount, 0) << "no guarded window open any more";
}

// ---------------------------------------------------------------------------------------
// The Edit button.

TEST_F(ZyrCfgTest, EditWithThePortClosedSaysSo)
{
    // With no link form the port counts as closed; the click stops at the message, before the
    // password prompt.
    com.reset(); // no link form: the port is closed
    TfrmZyrCfg& v = makeView();
    DialogScript script;
    int editors = 0;
    script.otherModal = [&](QDialog*) {
        ++editors;
        return int(QDialog::Rejected);
    };
    v.btnEditClick();
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("COM Port is off !")});
    EXPECT_EQ(script.promptsShown, 0);
    EXPECT_EQ(editors, 0);
}

// One password attempt at the Edit button and what must follow.
struct EditCase {
    const char* name;
    // Grace counter value before the click; any nonzero value skips the prompt.
    int graceBefore;
    const char* typed;
    TPromptAnswer::How how;
    int prompts;
    bool editorShown;
    const char* message; // "" for none
    // Grace counter value after the click; it is 60 whenever the editor was shown.
    int graceAfter;
};

class EditGuard : public ZyrCfgTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditGuard, OpensTheEditorModallyBehindThePassword)
{
    const EditCase& c = GetParam();
    // The Edit button needs an open port, so this test uses the real pseudo-terminal line.
    openPort();
    TfrmZyrCfg& v = makeView();
    v.show();
    // Set after show(), so the value seen by the click is exactly the case's.
    grace = c.graceBefore;
    DialogScript script;
    script.prompts.push_back({QString::fromUtf8(c.typed), c.how});
    QPointer<QDialog> shown;
    bool probeWhileShown = false;
    // The editor's modal run: show it, probe its grace window while shown, hide, accept.
    script.otherModal = [&](QDialog* d) {
        shown = d;
        d->show();
        probeWhileShown = GraceWindowOpen(TGraceWindow::EdtZyrCfg);
        d->hide();
        return int(QDialog::Accepted);
    };
    v.btnEditClick();
    EXPECT_EQ(script.promptsShown, c.prompts);
    // The first message shown, or an empty string when none was shown.
    EXPECT_EQ(!script.messages.empty() ? script.messages.front().text : QString(),
              QString::fromUtf8(c.message));
    EXPECT_EQ(grace, c.graceAfter);
    if (c.editorShown) {
        EXPECT_TRUE(probeWhileShown) << "the editor holds the grace period while shown";
        EXPECT_TRUE(shown.isNull()) << "the editor is freed after its modal run";
    }
    // The editor's grace window was probed open exactly when the case expects the editor.
    EXPECT_EQ(probeWhileShown, c.editorShown);
}

using H = TPromptAnswer;
// A wrong password shows the message and leaves grace at 0. Cancel shows nothing. Grace 12 skips
// the prompt, and the editor still opens and sets grace to 60. The accepted cases also set grace
// to 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditGuard,
    ::testing::Values(EditCase{"PasswordAccepted", 0, "tulip", H::Ensure, 1, true, "", 60},
                      EditCase{"MasterCodeAccepted", 0, "QDN4172", H::Ensure, 1, true, "", 60},
                      EditCase{"WrongPassword", 0, "tulips", H::Ensure, 1, false, "Password is wrong !", 0},
                      EditCase{"Cancelled", 0, "tulip", H::Cancel, 1, false, "", 0},
                      EditCase{"GraceSkipsThePrompt", 12, "", H::Ensure, 0, true, "", 60}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The editor.

TEST_F(ZyrCfgTest, EditorStartsWithNoEditorAndACopyOfTheReceivedArea)
{
    // Byte i holds 0x30 + i, so each copied offset is identifiable.
    for (int i = 0; i < CfgSize; ++i) TestValues().CfgRx[i] = static_cast<uint8_t>(0x30 + i);
    TfrmEdtZyrCfg& e = openEditor();
    for (int i = 0; i < CfgSize; ++i) {
        // Only bytes 0-24 and 35-40 come over; bytes 25-34 and any past 40 start at 0. For
        // example, byte 30 is 0 rather than 0x4E.
        const bool copied = i <= 24 || (i >= 35 && i <= 40);
        EXPECT_EQ(e.CfgEdit[i], copied ? TestValues().CfgRx[i] : 0) << "byte " << i;
    }
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Edit ZYR Config"));
    // Eight rows: company, model, then the six register settings in the order RowCase uses.
    ASSERT_EQ(e.lstSelct->count(), 8);
    EXPECT_EQ(e.lstSelct->item(0)->text(), QStringLiteral("Company Name"));
    EXPECT_EQ(e.lstSelct->item(6)->text(), QStringLiteral("Count of Confirmation for Module Status"));
    EXPECT_EQ(e.btnSend->text(), QStringLiteral("Send"));
    // Send stays disabled and SelRow stays -1 until a row is chosen.
    EXPECT_FALSE(e.btnSend->isEnabled());
    EXPECT_EQ(e.SelRow, -1);
    // The text panel, list panel and switch sit at the same place, and only the chosen row's
    // editor is made visible.
    for (const char* name : {"pnl1", "pnl2", "rgChoise"}) {
        auto* w = e.findChild<QWidget*>(name);
        ASSERT_TRUE(w) << name;
        EXPECT_FALSE(w->isVisible()) << name;
        EXPECT_EQ(w->pos(), QPoint(250, 80)) << name << " shares the editors' place";
    }
    // The text entry asks for a fixed-width font.
    EXPECT_EQ(e.edtText->font().styleHint(), QFont::TypeWriter);
    // The list editor offers only its items; nothing else can be typed.
    EXPECT_FALSE(e.cbbSelect->isEditable());
}

TEST_F(ZyrCfgTest, EditorRowNamesInChinese)
{
    LocalPara.Language = 1;
    TfrmEdtZyrCfg& e = openEditor();
    const char* names[] = {"公司名称",     "UPS型号",  "内部通讯方式",     "远程控制",
                           "额定功率模式", "模块类型", "模块状态确认计数", "电池数据的计算者为"};
    ASSERT_EQ(e.lstSelct->count(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e.lstSelct->item(i)->text(), QString::fromUtf8(names[i]));
    EXPECT_EQ(e.btnSend->text(), QStringLiteral("设置"));
    // The window title keeps its English text under language 1, while the rows, the Send caption
    // and the switch items are translated.
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Edit ZYR Config")) << "not translated";
    chooseRow(TfrmEdtZyrCfg::RowRemote);
    EXPECT_EQ(e.rgChoise->item(0)->text(), QStringLiteral("使能"));
    EXPECT_EQ(e.rgChoise->item(1)->text(), QStringLiteral("禁止"));
}

TEST_F(ZyrCfgTest, NoRowOrARowBeyondTheListShowsNoEditor)
{
    TfrmEdtZyrCfg& e = openEditor();
    chooseRow(3);
    EXPECT_TRUE(e.btnSend->isEnabled());
    chooseRow(-1);
    // The click handler is called directly after clearing the row, so the no-row path runs
    // whatever the list emits.
    e.lstSelctClick();
    EXPECT_EQ(e.SelRow, -1);
    EXPECT_FALSE(e.btnSend->isEnabled());
    EXPECT_FALSE(e.rgChoise->isVisible());
    // With no row, Send queues nothing in either slot.
    e.btnSendClick();
    EXPECT_EQ(TestSlots()[1].Pending, 0) << "Send without a row queues nothing";
}

struct RowCase {
    const char* name;
    int row;
    int byteAt;
    uint8_t byte;       // CfgRx[byteAt] when the editor opens
    const char* editor; // the editor shown
    QStringList items;  // list or switch items
    int initial;        // item selected at first (-1 none)
    int choose;         // item the operator picks (-2: leave as it is)
    // All zeros mean Send is refused: nothing queued and an invalid-value message naming the row.
    SlotSeen slot1;
};

class EditorRow : public ZyrCfgTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(EditorRow, OpensWithTheCabinetsValueAndSendsTheChoice)
{
    const RowCase& c = GetParam();
    TestValues().CfgRx[c.byteAt] = c.byte;
    TfrmEdtZyrCfg& e = openEditor();
    chooseRow(c.row);
    EXPECT_EQ(e.SelRow, c.row);
    EXPECT_TRUE(e.btnSend->isEnabled());
    // List rows use the combobox on pnl2; two-way rows use the rgChoise switch.
    const bool isList = QLatin1String(c.editor) == QLatin1String("pnl2");
    // Exactly the case's editor is visible, and the other two are hidden.
    for (const char* name : {"pnl1", "pnl2", "rgChoise"})
        EXPECT_EQ(e.findChild<QWidget*>(name)->isVisible(), QLatin1String(name) == QLatin1String(c.editor))
            << name;
    if (isList) {
        QStringList items;
        for (int i = 0; i < e.cbbSelect->count(); ++i) items << e.cbbSelect->itemText(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(e.cbbSelect->currentIndex(), c.initial);
        // Keep (-2) sends the value the editor opened with.
        if (c.choose != -2) e.cbbSelect->setCurrentIndex(c.choose);
    } else {
        EXPECT_EQ(e.rgChoise->item(0)->text(), c.items.value(0));
        EXPECT_EQ(e.rgChoise->item(1)->text(), c.items.value(1));
        EXPECT_EQ(e.rgChoise->ItemIndex(), c.initial);
        if (c.choose != -2) e.rgChoise->item(c.choose)->click();
    }
    DialogScript script;
    e.btnSendClick();
    // An unknown cabinet value opens with nothing selected, and sending it unchanged must be
    // refused rather than write a guessed value.
    if (c.slot1.pending == 0) {
        // Nothing chosen: nothing nobody chose is written.
        EXPECT_EQ(TestSlots()[1].Pending, 0);
        EXPECT_EQ(TestSlots()[2].Pending, 0);
        EXPECT_EQ(script.messageTexts(),
                  QStringList{QStringLiteral("[%1] value is invalid").arg(e.lstSelct->item(c.row)->text())});
        return;
    }
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(slot(1), c.slot1);
    EXPECT_EQ(TestSlots()[1].Addr, 7);
    // Each accepted register write also queues a read-back of the whole register block in slot 2,
    // the same 10-register read the view makes, so the cabinet's actual value comes back.
    EXPECT_EQ(slot(2), (SlotSeen{255, 3, 51201, 10, 0})) << "read-back";
    EXPECT_EQ(TestSlots()[2].Addr, 7);
}

// Index order matters: items 0-4 stand for the bytes 25, 27, 28, 29 and 0.
const QStringList Broad{"Type0 (25)", "Type1 (27)", "Type2 (28)", "Type3 (29)", "None (0)"};
const QStringList Types{"ZYR", "QOL", "WEN"};
const QStringList Remote{"Enable", "Disable"};
const QStringList Rating{"Setting", "Effective"};
const QStringList Confirm{"0", "1"};
const QStringList BattBy{"Module", "Monitor"};
// Marks a case where the operator leaves the initial choice untouched.
constexpr int Keep = -2;

// Each register row writes one register with function 6: row 2 writes 51201, row 3 51202, row 4
// 51203, row 5 51204, row 6 51207 and row 7 51208. Example: byte 27 opens Type1 (index 1), and
// choosing index 3 sends 29. Remote reads 255 as Enable but sends 1 for Enable and 0 for Disable.
// Rating opens any byte other than 0 as Effective, so 9 sends 1. A byte with no list item opens at
// -1 and, left alone, is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, EditorRow,
    ::testing::Values(
        RowCase{"BroadCastType1ToType3", 2, 35, 27, "pnl2", Broad, 1, 3, {255, 6, 51201, 1, 29}},
        RowCase{"BroadCastNoneToType0", 2, 35, 0, "pnl2", Broad, 4, 0, {255, 6, 51201, 1, 25}},
        RowCase{"BroadCastUnknownUnchosenIsRefused", 2, 35, 26, "pnl2", Broad, -1, Keep, {0, 0, 0, 0, 0}},
        RowCase{"BroadCastType2Kept", 2, 35, 28, "pnl2", Broad, 2, Keep, {255, 6, 51201, 1, 28}},
        RowCase{"RemoteEnabledToDisable", 3, 36, 255, "rgChoise", Remote, 0, 1, {255, 6, 51202, 1, 0}},
        RowCase{"RemoteDisabledToEnable", 3, 36, 0, "rgChoise", Remote, 1, 0, {255, 6, 51202, 1, 1}},
        RowCase{"RatingEffectiveToSetting", 4, 37, 1, "rgChoise", Rating, 1, 0, {255, 6, 51203, 1, 0}},
        RowCase{"RatingOtherOpensEffective", 4, 37, 9, "rgChoise", Rating, 1, Keep, {255, 6, 51203, 1, 1}},
        RowCase{"RatingSettingToEffective", 4, 37, 0, "rgChoise", Rating, 0, 1, {255, 6, 51203, 1, 1}},
        RowCase{"ModuleTypeWenKept", 5, 38, 2, "pnl2", Types, 2, Keep, {255, 6, 51204, 1, 2}},
        RowCase{"ModuleTypeToQol", 5, 38, 0, "pnl2", Types, 0, 1, {255, 6, 51204, 1, 1}},
        RowCase{"ModuleTypeUnknownUnchosenIsRefused", 5, 38, 5, "pnl2", Types, -1, Keep, {0, 0, 0, 0, 0}},
        RowCase{"ConfirmOneToZero", 6, 39, 1, "pnl2", Confirm, 1, 0, {255, 6, 51207, 1, 0}},
        RowCase{"ConfirmZeroToOne", 6, 39, 0, "pnl2", Confirm, 0, 1, {255, 6, 51207, 1, 1}},
        RowCase{"ConfirmUnchosenIsRefused", 6, 39, 7, "pnl2", Confirm, -1, Keep, {0, 0, 0, 0, 0}},
        RowCase{"BatteryMonitorToModule", 7, 40, 1, "pnl2", BattBy, 1, 0, {255, 6, 51208, 1, 0}},
        RowCase{"BatteryModuleToMonitor", 7, 40, 0, "pnl2", BattBy, 0, 1, {255, 6, 51208, 1, 1}},
        RowCase{"BatteryUnchosenIsRefused", 7, 40, 4, "pnl2", BattBy, -1, Keep, {0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// Which password was accepted at Edit, the module type reported in byte 38, the items then
// offered, the index selected and the value sent.
struct MasterCase {
    const char* name;
    const char* accepted;
    uint8_t reported;
    QStringList items;
    int initial;
    uint16_t sent;
};

class MasterCode : public ZyrCfgTest, public ::testing::WithParamInterface<MasterCase> {};

TEST_P(MasterCode, DecidesTheModuleTypesOffered)
{
    const MasterCase& c = GetParam();
    // The accepted password is set before the editor is built, which is when the item list is
    // filled.
    TestContext().AcceptedPsw = QString::fromLatin1(c.accepted);
    TestValues().CfgRx[38] = c.reported;
    TfrmEdtZyrCfg& e = openEditor();
    chooseRow(TfrmEdtZyrCfg::RowMdType);
    QStringList items;
    for (int i = 0; i < e.cbbSelect->count(); ++i) items << e.cbbSelect->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(e.cbbSelect->currentIndex(), c.initial);
    DialogScript script;
    e.btnSendClick();
    // With no item selected nothing is written.
    if (c.initial < 0)
        EXPECT_EQ(TestSlots()[1].Pending, 0) << "no choice, no write";
    else
        EXPECT_EQ(slot(1), (SlotSeen{255, 6, 51204, 1, c.sent}));
}

// Only the exact accepted string "QDN4172" drops WEN from the list. A cabinet reporting 2 then has
// no matching item, so the list opens at -1 and Send writes nothing; 65535 is never compared. A
// lower-case variant, another password, or none at all offers all three types.
INSTANTIATE_TEST_SUITE_P(
    Codes, MasterCode,
    ::testing::Values(MasterCase{"MasterReporting2ShowsNothing", "QDN4172", 2, {"ZYR", "QOL"}, -1, 65535},
                      MasterCase{"MasterReporting1", "QDN4172", 1, {"ZYR", "QOL"}, 1, 1},
                      MasterCase{"OperatorPassword", "tulip", 2, {"ZYR", "QOL", "WEN"}, 2, 2},
                      MasterCase{"MasterCodeIsCaseSensitive", "qdn4172", 2, {"ZYR", "QOL", "WEN"}, 2, 2},
                      MasterCase{"NothingAccepted", "", 0, {"ZYR", "QOL", "WEN"}, 0, 0}),
    [](const ::testing::TestParamInfo<MasterCase>& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    int row;
    const char* typed; // UTF-8
    const char* field; // the bytes the field holds afterwards (Latin-1)
    SlotSeen slot1;
};

class EditorText : public ZyrCfgTest, public ::testing::WithParamInterface<TextCase> {};

// Old texts are seeded so the test can see that the text not being edited is written back
// unchanged.
TEST_P(EditorText, WritesOneBytePerRegisterPaddedWithSpaces)
{
    const TextCase& c = GetParam();
    std::memcpy(TestValues().CfgRx, "OLD COMPANY\0\0\0\0", 15);
    std::memcpy(TestValues().CfgRx + 15, "OLDMODEL\0\0", 10);
    TfrmEdtZyrCfg& e = openEditor();
    chooseRow(c.row);
    EXPECT_TRUE(e.pnl1->isVisible());
    EXPECT_FALSE(e.pnl2->isVisible());
    // The entry opens with the read text up to its first zero, and its maximum length is the field
    // width: 15 for the company and 10 for the model.
    EXPECT_EQ(e.edtText->text(), c.row == 0 ? QStringLiteral("OLD COMPANY") : QStringLiteral("OLDMODEL"));
    EXPECT_EQ(e.edtText->maxLength(), c.row == 0 ? 15 : 10);
    e.edtText->setText(QString::fromUtf8(c.typed));
    e.btnSendClick();

    // In CfgEdit the model starts at byte 15, but in the register area it starts at register 20
    // (53020).
    const int at = c.row == 0 ? 0 : 15;
    const int width = c.row == 0 ? 15 : 10;
    // The edit copy holds the typed text cut to the width and padded with spaces. For example,
    // "ABC" becomes ABC followed by 12 spaces.
    EXPECT_EQ(bytesText(e.CfgEdit + at, width), QString::fromLatin1(c.field));
    // The other text stays as the window was opened with it.
    if (c.row == 0)
        EXPECT_EQ(bytesText(e.CfgEdit + 15, 10), QString::fromLatin1("OLDMODEL\0\0", 10));
    else
        EXPECT_EQ(bytesText(e.CfgEdit, 15), QString::fromLatin1("OLD COMPANY\0\0\0\0", 15));
    EXPECT_EQ(slot(1), c.slot1);
    // Slot 2 rewrites all 30 text registers with function 16, so the company, the gap and the
    // model stay consistent.
    EXPECT_EQ(slot(2), (SlotSeen{255, 16, 53000, 30, 0})) << "the whole text area written again";
    // What the function-16 frames carry, register by register: the words the slots took.
    // In the whole area the company is registers 0-14, the model 20-29, and 15-19 are 0.
    const int fieldAt = c.row == 0 ? 0 : 20, otherAt = c.row == 0 ? 20 : 0, otherWidth = c.row == 0 ? 10 : 15;
    const char* otherText = c.row == 0 ? "OLDMODEL\0\0" : "OLD COMPANY\0\0\0\0";
    for (int i = 0; i < width; ++i) {
        // Each register carries one Latin-1 byte in its low half, so a register never holds two
        // characters.
        EXPECT_EQ(TestSlots()[1].Words[i], static_cast<uint8_t>(c.field[i])) << i;
        EXPECT_EQ(TestSlots()[2].Words[fieldAt + i], static_cast<uint8_t>(c.field[i])) << i;
    }
    for (int i = 0; i < otherWidth; ++i)
        EXPECT_EQ(TestSlots()[2].Words[otherAt + i], static_cast<uint8_t>(otherText[i])) << i;
    // Words 15-19, registers 53015-53019, are always sent as 0.
    for (int r = 15; r <= 19; ++r) EXPECT_EQ(TestSlots()[2].Words[r], 0) << r;
}

// The text is encoded as Latin-1 with '?' for what Latin-1 cannot hold: ü becomes 0xFC, each
// Chinese character one '?', and the euro sign '?'. A character outside the basic plane, two
// UTF-16 units, still becomes a single '?'. The company is written to 53000 with 15 registers and
// the model to 53020 with 10.
INSTANTIATE_TEST_SUITE_P(
    Texts, EditorText,
    ::testing::Values(
        TextCase{"ThreeCharactersThenTwelveSpaces", 0, "ABC", "ABC            ", {255, 16, 53000, 15, 0}},
        TextCase{"FullCompany", 0, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", {255, 16, 53000, 15, 0}},
        TextCase{"LongerCompanyIsCut", 0, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO", {255, 16, 53000, 15, 0}},
        TextCase{"EmptyCompanyIsSpaces", 0, "", "               ", {255, 16, 53000, 15, 0}},
        TextCase{"Latin1Kept", 0, "Zürich AG", "Z\xFCrich AG      ", {255, 16, 53000, 15, 0}},
        TextCase{"ChineseBecomesQuestionMarks", 0, "北京UPS", "??UPS          ", {255, 16, 53000, 15, 0}},
        TextCase{"OneMarkForACharacterBeyondTheBasicPlane",
                 0,
                 "A\xF0\x9F\x98\x80"
                 "B",
                 "A?B            ",
                 {255, 16, 53000, 15, 0}},
        TextCase{"ModelPadded", 1, "ZX-1", "ZX-1      ", {255, 16, 53020, 10, 0}},
        TextCase{"LongerModelIsCut", 1, "ZYR33-200K-PLUS", "ZYR33-200K", {255, 16, 53020, 10, 0}},
        TextCase{"ModelWithEuroSign", 1, "€100", "?100      ", {255, 16, 53020, 10, 0}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct BusyCase {
    const char* name;
    int row;
    bool slot1Busy;
    bool slot2Busy;
};

class EditorBusy : public ZyrCfgTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(EditorBusy, QueuesNothingWhileEitherSlotIsBusy)
{
    const BusyCase& c = GetParam();
    // Requests belonging to another write, with Group 99, so Send cannot displace them from their
    // slot.
    const TReqSlot other1{255, 3, 4, 30001, 44, 0, 0};
    const TReqSlot other2{255, 3, 3, 53000, 40, 0, 0};
    // Both are part of another write (its read-backs), so neither can make way.
    if (c.slot1Busy) {
        TestSlots()[1] = other1;
        TestSlots()[1].Group = 99;
    }
    if (c.slot2Busy) {
        TestSlots()[2] = other2;
        TestSlots()[2].Group = 99;
    }
    DialogScript script;
    TfrmEdtZyrCfg& e = openEditor();
    uint8_t before[CfgSize];
    // A copy of the edit area, so the test can show a refused Send changes none of it.
    std::memcpy(before, e.CfgEdit, CfgSize);
    chooseRow(c.row);
    // Rows 0 and 1 are the text rows, which need typed text.
    if (c.row <= 1) e.edtText->setText(QStringLiteral("NEW"));
    e.btnSendClick();
    // A write needs both slots, the write and its read-back. If either is busy nothing is queued
    // and the operator is asked to retry.
    EXPECT_EQ(script.messageTexts(), QStringList{"Link busy, please try again"});
    if (c.slot1Busy)
        EXPECT_EQ(slot(1), (SlotSeen{255, 4, 30001, 44, 0})) << "slot 1 untouched";
    else
        EXPECT_EQ(TestSlots()[1].Pending, 0) << "no first half without the second";
    if (c.slot2Busy)
        EXPECT_EQ(slot(2), (SlotSeen{255, 3, 53000, 40, 0})) << "slot 2 untouched";
    else
        EXPECT_EQ(TestSlots()[2].Pending, 0);
    // The edit copy is not updated when nothing was queued, so a retry starts from the same state.
    EXPECT_EQ(std::memcmp(e.CfgEdit, before, CfgSize), 0) << "the edit copy is kept as it was";
    if (c.row <= 1) EXPECT_EQ(e.edtText->text(), "NEW") << "the entry stays for another try";
}

// Text and register rows, each with slot 1 busy, slot 2 busy, or both.
INSTANTIATE_TEST_SUITE_P(Slots, EditorBusy,
                         ::testing::Values(BusyCase{"CompanySlot1Busy", 0, true, false},
                                           BusyCase{"ModelBothBusy", 1, true, true},
                                           BusyCase{"RemoteSlot1Busy", 3, true, false},
                                           BusyCase{"ConfirmSlot1Busy", 6, true, false},
                                           BusyCase{"RemoteSlot2Busy", 3, false, true},
                                           BusyCase{"CompanySlot2Busy", 0, false, true}),
                         [](const ::testing::TestParamInfo<BusyCase>& info) {
                             return std::string(info.param.name);
                         });

// Every component of the editor lies inside the window, in both languages, with any editor
// shown; ZYR_SCREENSHOT_DIR keeps the pictures for a person to look at.
TEST_F(ZyrCfgTest, EditorFitsItsWindowInBothLanguages)
{
    // The editor is rebuilt per language, since row names and captions are set when it is built.
    for (int language : {0, 1}) {
        LocalPara.Language = static_cast<uint8_t>(language);
        std::memcpy(TestValues().CfgRx, "ZYR POWER CO.  ", 15);
        TfrmEdtZyrCfg& e = openEditor();
        // Rows 0, 3 and 5 show the text panel, the switch and the list respectively.
        for (int row : {0, 3, 5}) {
            chooseRow(row);
            for (QWidget* w : e.findChildren<QWidget*>()) {
                // Only visible direct children are checked; nested widgets are placed inside their
                // own parents.
                if (!w->isVisible() || w->parentWidget() != &e) continue;
                EXPECT_TRUE(e.rect().contains(w->geometry())) << qPrintable(w->objectName());
            }
            // Every row name can be read whole in the list.
            for (int i = 0; i < e.lstSelct->count(); ++i) {
                const QRect r = e.lstSelct->visualItemRect(e.lstSelct->item(i));
                // An item whose rectangle ends past the viewport width would be cut off.
                EXPECT_LE(r.right(), e.lstSelct->viewport()->width()) << i;
            }
            const QImage picture = e.grab().toImage();
            // A grab is in device pixels, so its size is the widget size times the pixel ratio.
            EXPECT_EQ(picture.size(), e.size() * picture.devicePixelRatio());
            // Pictures are saved only when the variable names a folder; otherwise nothing is
            // written.
            const QByteArray shots = qgetenv("ZYR_SCREENSHOT_DIR");
            if (!shots.isEmpty())
                picture.save(
                    QDir(QString::fromLocal8Bit(shots))
                        .filePath(QStringLiteral("frmEdtZyrCfg-%1-row%2.png").arg(language).arg(row)));
        }
        editor.reset();
    }
}

// ---------------------------------------------------------------------------------------
// End to end against the simulated cabinet.

class ZyrCfgEndToEnd : public ZyrCfgTest {
protected:
    // The simulated cabinet answers at address 1, so the link form is switched from 7 to 1.
    void SetUp() override
    {
        ZyrCfgTest::SetUp();
        com->SetDevAddr(1); // the link addresses cabinet 1
    }
    void TearDown() override
    {
        // The driver is closed before the base TearDown frees the link form.
        driver.close();
        ZyrCfgTest::TearDown();
    }
    // Link ticks until the request in slot n has been taken and answered: one request is
    // outstanding at a time, so the first reply accepted after the slot was taken is its own.
    bool serve(int n)
    {
        // Two phases, each up to 60 link ticks: first wait until slot n has been taken, then until
        // the reply count grows past its value at that moment. It returns false if either phase
        // times out.
        if (!driver.tickUntil([n] { return TestSlots()[n].Pending == 0; }, 60)) return false;
        const int acks = TestCommDebug().AckCount;
        return driver.tickUntil([acks] { return TestCommDebug().AckCount > acks; }, 60);
    }
    // The simulated cabinet process, whose link the driver or a raw port opens.
    simtest::SimProcess sim;
    simtest::LinkDriver driver;
};

TEST_F(ZyrCfgEndToEnd, CompanyNameWrittenReadBackAndShown)
{
    // Pacing and drift are turned off so the simulated cabinet answers the same way every run.
    ASSERT_TRUE(sim.start({"--baud", "9600", "--no-pacing", "--no-drift"}));
    ASSERT_TRUE(driver.open(sim.link(), 9600));

    TfrmZyrCfg& v = makeView();
    v.show();
    // The view's first cycle reads the cabinet's texts and registers.
    for (int tick = 0; tick < 4; ++tick) {
        v.tmr1Timer();
        if (TestSlots()[1].Pending) ASSERT_TRUE(serve(1)) << "tick " << tick;
    }
    v.tmr1Timer();
    EXPECT_EQ(v.edtCompany->text(), QStringLiteral("ZYR POWER CO.  "));
    EXPECT_EQ(v.edtModel->text(), QStringLiteral("ZYR33-200K"));
    EXPECT_EQ(v.edtBroadNum->text(), QStringLiteral("Type0 (25)"));

    // Edit, behind the password, with the company name "ACME".
    DialogScript script;
    script.prompts.push_back({QStringLiteral("tulip"), TPromptAnswer::Ensure});
    // The editor's modal run: choose the company row, type ACME and press Send. Any other dialog
    // is rejected.
    script.otherModal = [](QDialog* d) {
        auto* e = qobject_cast<TfrmEdtZyrCfg*>(d);
        if (!e) return int(QDialog::Rejected);
        e->show();
        e->lstSelct->setCurrentRow(TfrmEdtZyrCfg::RowCompany);
        e->edtText->setText(QStringLiteral("ACME"));
        e->btnSend->click();
        e->hide();
        return int(QDialog::Accepted);
    };
    const int acksBefore = TestCommDebug().AckCount;
    v.btnEditClick();
    ASSERT_TRUE(script.messages.empty()) << qPrintable(script.messageTexts().join(QLatin1Char('|')));
    // Slot 1 carries the company write and slot 2 the rewrite of the whole text area; both must be
    // answered.
    ASSERT_TRUE(serve(1)) << "the company name";
    ASSERT_TRUE(serve(2)) << "the whole text area";
    EXPECT_GE(TestCommDebug().AckCount, acksBefore + 2);

    // The view's next cycle reads the new name back and shows it.
    for (int tick = 0; tick < 12 && v.edtCompany->text() != QStringLiteral("ACME           "); ++tick) {
        v.tmr1Timer();
        if (TestSlots()[1].Pending) ASSERT_TRUE(serve(1)) << "tick " << tick;
    }
    EXPECT_EQ(v.edtCompany->text(), QStringLiteral("ACME           "));
    // The model was sent again within the 30-register rewrite with its old value.
    EXPECT_EQ(v.edtModel->text(), QStringLiteral("ZYR33-200K")) << "the model written again unchanged";

    // The cabinet itself holds the name, one character per register, and the model untouched.
    driver.close();
    simtest::RawPort port;
    ASSERT_TRUE(port.open(sim.link(), 9600));
    const std::vector<uint16_t> regs =
        simtest::registersOf(port.transact(simtest::readRequest(1, 3, 53000, 30), 5 + 60));
    ASSERT_EQ(regs.size(), 30u);
    const char company[] = "ACME           ";
    for (int i = 0; i < 15; ++i) EXPECT_EQ(regs[i], static_cast<uint8_t>(company[i])) << 53000 + i;
    // Registers 53015-53019 sit between the two texts and stay 0.
    for (int i = 15; i < 20; ++i) EXPECT_EQ(regs[i], 0) << 53000 + i;
    const char model[] = "ZYR33-200K";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(regs[20 + i], static_cast<uint8_t>(model[i])) << 53020 + i;
}

TEST_F(ZyrCfgEndToEnd, RegisterRowWrittenAndReadBack)
{
    ASSERT_TRUE(sim.start({"--baud", "9600", "--no-pacing", "--no-drift"}));
    ASSERT_TRUE(driver.open(sim.link(), 9600));
    // Storing 51202 = 1 for address 1, the selected cabinet, marks remote control as enabled in
    // what was read.
    TestValues(1).StoreRegister(51202,
                            1); // the cabinet enables remote control, as read from it
    TfrmEdtZyrCfg& e = openEditor();
    chooseRow(TfrmEdtZyrCfg::RowRemote);
    e.rgChoise->item(1)->click(); // Disable
    e.btnSendClick();
    ASSERT_TRUE(serve(1)) << "the write";
    ASSERT_TRUE(serve(2)) << "the read-back";
    // Byte 36 is refreshed from the read-back reply, so it shows the cabinet's new state rather
    // than the edit.
    EXPECT_EQ(TestValues().CfgRx[36], 0) << "the read-back shows remote control disabled";
    EXPECT_EQ(TestValues().RegMirror[51202], 0);
}

TEST(ZyrCfgProgram, ViewPicturesInBothLanguages)
{
    for (int language : {0, 1}) {
        // The program is run in its own process, which saves a picture of the view.
        const TProgramRun run = RunViewScreenshot(QStringLiteral("frmZyrCfg"), language, 6);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errors);
        EXPECT_FALSE(run.errors.contains(QStringLiteral("not shown"))) << qPrintable(run.errors);
        // 540 × 428 is the view's own size, so the picture was taken of the view.
        EXPECT_EQ(run.picture.size(), QSize(540, 428)) << "the picture is of the view, not the main window";
        const QByteArray shots = qgetenv("ZYR_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            run.picture.save(QDir(QString::fromLocal8Bit(shots))
                                 .filePath(QStringLiteral("frmZyrCfg-%1.png").arg(language)));
    }
}

} // namespace

namespace {

// The company name and model belong to the cabinet they were read from: after another address
// is selected the view shows them blank, and the editor refuses to write them, until the new
// cabinet's text block has been read.
TEST_F(ZyrCfgTest, TextsBelongToTheCabinetTheyWereReadFrom)
{
    // Stores each cabinet's texts register by register, as replies from that address would: one
    // character per register, padded with spaces to 15 and 10.
    auto readTexts = [](int address, const char* company, const char* model) {
        for (int i = 0; i < 15; ++i)
            TestValues(address).StoreRegister(53000 + i,
                                    uint8_t(i < int(std::strlen(company)) ? company[i] : ' '));
        for (int i = 0; i < 10; ++i)
            TestValues(address).StoreRegister(53020 + i,
                                    uint8_t(i < int(std::strlen(model)) ? model[i] : ' '));
    };
    TfrmZyrCfg& v = makeView();
    readTexts(7, "SEVEN CO.", "ZYR7");
    v.tmr1Timer();
    EXPECT_EQ(v.edtCompany->text(), QStringLiteral("SEVEN CO.      "));
    EXPECT_EQ(v.edtModel->text(), QStringLiteral("ZYR7      "));

    // After another address is selected, cabinet 7's texts no longer count, and the next tick
    // blanks both fields.
    com->SetDevAddr(3); // the operator selects cabinet 3
    v.tmr1Timer();
    EXPECT_EQ(v.edtCompany->text(), QString(15, QLatin1Char(' '))) << "cabinet 7's name is not cabinet 3's";
    EXPECT_EQ(v.edtModel->text(), QString(10, QLatin1Char(' ')));
    {
        DialogScript script;
        editor = std::make_unique<TfrmEdtZyrCfg>(TestContext());
        editor->show();
        // The editor refuses texts not read from the selected cabinet, and names the reason in its
        // message.
        chooseRow(TfrmEdtZyrCfg::RowModel);
        editor->edtText->setText(QStringLiteral("NEW"));
        editor->btnSendClick();
        EXPECT_EQ(TestSlots()[1].Pending, 0) << "nothing written over cabinet 3's texts";
        EXPECT_EQ(TestSlots()[2].Pending, 0);
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(script.messages[0].text.startsWith("The company name and model have not been read"));
        editor.reset();
    }

    // Once cabinet 3's own texts are stored they are shown, and switching back to 7 blanks them
    // again.
    readTexts(3, "THREE LTD", "ZYR3");
    v.tmr1Timer();
    EXPECT_EQ(v.edtCompany->text(), QStringLiteral("THREE LTD      "));
    EXPECT_EQ(v.edtModel->text(), QStringLiteral("ZYR3      "));
    com->SetDevAddr(7); // back: cabinet 3's texts are not cabinet 7's either
    v.tmr1Timer();
    EXPECT_EQ(v.edtCompany->text(), QString(15, QLatin1Char(' ')));
}

// The texts are blank until the selected cabinet has told them; an editor shown before they came in
// would write those blanks over the text it does not edit.
TEST_F(ZyrCfgTest, TextsAreNotWrittenBeforeTheyWereRead)
{
    makeView();
    // TestValues() is the block for the selected cabinet; nothing has been stored for address 7
    // yet.
    ASSERT_FALSE(TestValues().CfgTextsKnown) << "no texts read from the selected cabinet yet";
    DialogScript script;
    TfrmEdtZyrCfg& early = openEditor(false);
    chooseRow(0);
    early.edtText->setText(QStringLiteral("ACME"));
    early.btnSendClick();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].text.contains(QStringLiteral("not been read")))
        << qPrintable(script.messages[0].text);
    EXPECT_EQ(TestSlots()[1].Pending, 0);
    EXPECT_EQ(TestSlots()[2].Pending, 0);

    // Nor a register row: its choice would start from a value never read from this cabinet.
    chooseRow(3);
    early.btnSendClick();
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_TRUE(script.messages[1].text.contains(QStringLiteral("configuration has not been read")))
        << qPrintable(script.messages[1].text);
    EXPECT_EQ(TestSlots()[1].Pending, 0);

    // Once a reply of the selected cabinet has carried the texts, a new editor writes them.
    for (int r = 53000; r <= 53029; ++r) TestValues(7).StoreRegister(r, 'A');
    EXPECT_TRUE(TestValues().CfgTextsKnown);
    TfrmEdtZyrCfg& later = openEditor(false);
    chooseRow(0);
    later.edtText->setText(QStringLiteral("ACME"));
    later.btnSendClick();
    EXPECT_EQ(script.messages.size(), 2u) << "no further message";
    // The text write goes ahead: slot 1 is queued and slot 2 holds the function-16 rewrite. Both
    // slots are then cleared for the next step.
    EXPECT_EQ(TestSlots()[1].Pending, 255);
    EXPECT_EQ(TestSlots()[2].Func, 16);
    TestSlots()[1].Pending = TestSlots()[2].Pending = 0;

    // Once the cabinet's registers have come in, a register row is written.
    for (int r : {51201, 51202, 51203, 51204, 51207, 51208})
        TestValues(2).StoreRegister(r, 0);
    TfrmEdtZyrCfg& other = openEditor(false);
    chooseRow(3);
    other.btnSendClick();
    EXPECT_EQ(script.messages.size(), 3u) << "read from another cabinet: refused";
    EXPECT_EQ(TestSlots()[1].Pending, 0);
    // Once cabinet 7's registers are stored, the register row is written: row 3 queues 51202.
    for (int r : {51201, 51202, 51203, 51204, 51207, 51208}) TestValues(7).StoreRegister(r, 0);
    TfrmEdtZyrCfg& last = openEditor(false);
    chooseRow(3);
    last.btnSendClick();
    EXPECT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(TestSlots()[1].Pending, 255);
    EXPECT_EQ(TestSlots()[1].StartReg, 51202);
    // The model, never edited, holds the ten 'A's read from registers 53020-53029.
    EXPECT_EQ(bytesText(last.CfgEdit + 15, 10), QStringLiteral("AAAAAAAAAA")) << "the model is written as read";
}

} // namespace
