/*
 * Shows the selected cabinet's user and battery parameters in two disabled groups of read-only
 * label and edit rows, laid out by fixed pixel constants. Once the window is activated, a
 * one-second timer runs until the window closes. Each tick refills every edit from the shown
 * record while the port is open, and blanks them all when it is not. The Set button's enabled
 * state follows whether this window is the active one, and a click passes the password guard
 * before the data set window runs modally. Captions are reapplied on construction, on each
 * programmatic show and on each activation, so a language change reaches an open window.
 */
#include "settings/uFrmUpsPara.h"
#include "ui/uWindowContext.h"

#include "comm/uFrmCom.h"
#include "model/uRegisters.h"
#include "settings/uFrmDataSet.h"
#include "settings/uParaRegisters.h"
#include "ui/uCaptions.h"
#include "ui/uGraceWindows.h"
#include "ui/uGuard.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uUiSeam.h"
#include "ui/uViewFormat.h"
#include "ui/uWidgets.h"
#include "ui/uWindowCaptions.h"
#include "ui/uWindowFlags.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {

constexpr int RowHeight = 26;
constexpr int LabelLeft = 10;
constexpr int LabelWidth = 232;
constexpr int EditLeft = 248;
constexpr int EditWidth = 112;
constexpr int GroupWidth = 372;
constexpr int RowsTop = 24; // below the title of the battery group, in both groups
// 24 + 16 × 26 + 8 gives 448 pixels, room for the sixteen rows of the first group; the battery
// group uses the same height for its shorter list.
constexpr int GroupHeight = RowsTop + 16 * RowHeight + 8;
// Two groups plus margins: 2 × 372 + 24 = 768 pixels.
constexpr int WindowWidth = 2 * GroupWidth + 24;

QString decimal(unsigned value) { return QString::number(value); }
QString percent(long value) { return QString::number(value) + QLatin1Char('%'); }
// Reads one bit of the word as a flag: set shows "disable", clear shows "enable"; for word 0x1000,
// bit 12 gives "disable" and bit 11 gives "enable".
QString enableText(uint16_t word, int bit)
{
    return (word >> bit) & 1 ? QStringLiteral("disable") : QStringLiteral("enable");
}

// Codes 5, 6 and anything above 8 have no text and leave the edit empty.
QString workModeText(uint32_t mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Normal");
    case 1: return QStringLiteral("ECO");
    case 2: return QStringLiteral("Master");
    case 3: return QStringLiteral("Slave");
    case 4: return QStringLiteral("Parallel");
    case 7: return QStringLiteral("Green Test");
    case 8: return QStringLiteral("Battery");
    default: return QString();
    }
}

// Only the three listed levels have a text; level 230, for example, shows "400", and any other
// value leaves the edit empty.
QString voltLevelText(uint8_t level)
{
    switch (level) {
    case 220: return QStringLiteral("380");
    case 230: return QStringLiteral("400");
    case 240: return QStringLiteral("415");
    default: return QString();
    }
}

// Any value other than 1 or 2, zero included, shows as "3 in, 3 out".
QString distributionText(uint16_t mode)
{
    if (mode == 1) return QStringLiteral("1 in, 1 out");
    if (mode == 2) return QStringLiteral("3 in, 1 out");
    return QStringLiteral("3 in, 3 out");
}

} // namespace

TfrmUpsPara::TfrmUpsPara(TWindowContext& context, QWidget* parent)
    : QWidget(parent, MinimizableWindowFlags), context_(context)
{
    setObjectName(QStringLiteral("frmUpsPara"));

    GroupBox1 = MakeNamed<QGroupBox>(this, "GroupBox1", QRect(8, 4, GroupWidth, GroupHeight));
    // The second group starts at x 388, leaving 8 pixels after the first group, which ends at 8 +
    // 372 = 380.
    GroupBox2 = MakeNamed<QGroupBox>(this, "GroupBox2", QRect(GroupWidth + 16, 4, GroupWidth, GroupHeight));
    // Each row binds its label and edit into the members named in the list, so those member
    // pointers stay null until this call returns and anything that touches them must come after
    // it.
    createRows(GroupBox1,
               {{lbParaID, edtSysID, "lbParaID", "edtSysID"},
                {lbSetMode, edtSetMode, "lbSetMode", "edtSetMode"},
                {lbVoltLevel, edtVoltLevel, "lbVoltLevel", "edtVoltLevel"},
                {lbFreqLevel, edtFreqLevel, "lbFreqLevel", "edtFreqLevel"},
                {lbParaNum, edtParaNum, "lbParaNum", "edtParaNum"},
                {lbRedun, edtModuleNum, "lbRedun", "edtModuleNum"},
                {lbBpFreq, edtBpsFreq, "lbBpFreq", "edtBpsFreq"},
                {lbBpVMax, edtBpsVMax, "lbBpVMax", "edtBpsVMax"},
                {lbBpVMin, edtBpsVMin, "lbBpVMin", "edtBpsVMin"},
                {lbOptVFine, edtOutputVFine, "lbOptVFine", "edtOutputVFine"},
                {lbBuzzer, edtBuzzer, "lbBuzzer", "edtBuzzer"},
                {lbOperate, edtOperate, "lbOperate", "edtOperate"},
                {lbGrdPower, edtGrdPower, "lbGrdPower", "edtGrdPower"},
                {lbPDist, edtPDist, "lbPDist", "edtPDist"},
                {lblPWI, edtPWI, "lblPWI", "edtPWI"},
                {lblPWD, edtPWD, "lblPWD", "edtPWD"}},
               RowsTop);
    // The pre-alarm row is hidden; the rows after it close up.
    createRows(GroupBox2,
               {{lbBattNum, edtBattNum, "lbBattNum", "edtBattNum"},
                {lbBattCap, edtBattCap, "lbBattCap", "edtBattCap"},
                {lbBattGrp, edtBattGroup, "lbBattGrp", "edtBattGroup"},
                {lbBoostV, edtBattBoostV, "lbBoostV", "edtBattBoostV"},
                {lbFloatV, edtBattFloat, "lbFloatV", "edtBattFloat"},
                {lbEodV, edtEodV, "lbEodV", "edtEodV"},
                {lbMaxChgCurr, edtMaxChgCurr, "lbMaxChgCurr", "edtMaxChgCurr"},
                {lbBoostLast, edtBoostLast, "lbBoostLast", "edtBoostLast"},
                {lbBoostChg, edtBoostChg, "lbBoostChg", "edtBoostChg"},
                {lbEnCharge, edtCharge, "lbEnCharge", "edtCharge"},
                {lblFChgRedeem, edtFChgRedeem, "lblFChgRedeem", "edtFChgRedeem"},
                {lbPreAlarm, edtPreAlarm, "lbPreAlarm", "edtPreAlarm"}},
               RowsTop);
    // Nothing in the view can be typed into.
    GroupBox1->setEnabled(false);
    GroupBox2->setEnabled(false);
    KeepLegibleWhenDisabled(GroupBox1);
    KeepLegibleWhenDisabled(GroupBox2);

    // Set is a child of the window, not of a group, so disabling the groups leaves it usable; with
    // the window 768 wide it lands at x 652, 12 pixels below the groups.
    btnSet = MakeNamed<QPushButton>(this, "btnSet", QRect(WindowWidth - 116, GroupHeight + 12, 100, 30));
    connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });

    Timer1 = Named(new QTimer(this), "Timer1");
    // The timer is only started on activation, in FormActivate; construction leaves it stopped.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // Height is the groups plus 52 pixels for the button row: 448 + 52 = 500.
    setFixedSize(WindowWidth, GroupHeight + 52);
    // The window's presence holds the password grace period; the probe of a window that is
    // gone answers false.
    SetGraceWindowProbe(TGraceWindow::UpsPara,
                        [self = QPointer<TfrmUpsPara>(this)] { return self && self->isVisible(); });
    // FormCreate must follow both createRows calls, because it clears the edits and hides the
    // pre-alarm pair through their pointers.
    FormCreate();
    ApplyCaptions();
}

TfrmUpsPara::~TfrmUpsPara() = default;

void TfrmUpsPara::createRows(QGroupBox* group, std::initializer_list<TRow> rows, int top)
{
    // Rows are 26 pixels apart from 'top'; with top 24, the fourth row's edit sits at y 24 + 3 ×
    // 26 = 102.
    int y = top;
    for (const TRow& r : rows) {
        // TRow holds references to the member pointers, so these assignments fill the window's own
        // fields.
        r.label = MakeNamed<QLabel>(group, r.labelName, QRect(LabelLeft, y + 3, LabelWidth, 20));
        r.edit = MakeNamed<QLineEdit>(group, r.editName, QRect(EditLeft, y, EditWidth, 23));
        // Read-only as well as disabled through its group.
        r.edit->setReadOnly(true);
        y += RowHeight;
    }
}

QList<QLineEdit*> TfrmUpsPara::ValueEdits() const
{
    return {edtSysID,     edtSetMode,    edtVoltLevel, edtFreqLevel,   edtParaNum,    edtModuleNum,
            edtBpsFreq,   edtBpsVMax,    edtBpsVMin,   edtOutputVFine, edtBuzzer,     edtOperate,
            edtGrdPower,  edtPDist,      edtPWI,       edtPWD,         edtBattNum,    edtBattCap,
            edtBattGroup, edtBattBoostV, edtBattFloat, edtEodV,        edtMaxChgCurr, edtPreAlarm,
            edtBoostLast, edtBoostChg,   edtCharge,    edtFChgRedeem};
}

void TfrmUpsPara::FormCreate()
{
    // The edits stay blank until the first tick with the port open fills them.
    blankEdits();
    // The pre-alarm row is created, filled each tick and listed by ValueEdits, but never shown.
    lbPreAlarm->hide();
    edtPreAlarm->hide();
}

void TfrmUpsPara::ApplyCaptions()
{
    ApplyCaptionTable({
        WindowCaptionRow(this),
        {GroupBox2, "Battery Set", "电池设置"},
        {btnSet, "Set", "设置"},
        {lbParaID, "Parallel ID", "并机系统ID"},
        {lbSetMode, "Work Mode", "工作模式"},
        {lbVoltLevel, "System Voltage Level(V)", "系统电压等级(V)"},
        {lbFreqLevel, "System Frequency Level(Hz)", "系统频率等级(Hz)"},
        {lbParaNum, "System Parallel Amount", "系统并机台数"},
        {lbRedun, "Module Number", "内部模块个数"},
        {lbBpFreq, "Bypass Frequency Range", "旁路频率跟踪范围"},
        {lbBpVMax, "Bypass Volt Upper Limit", "旁路电压上限"},
        {lbBpVMin, "Bypass Volt lower Limit", "旁路电压下限"},
        {lbOptVFine, "Invert-Volt adjustment", "逆变电压微调"},
        {lbBuzzer, "Buzzer", "蜂鸣器"},
        {lbOperate, "Operate Mode", "操作模式"},
        {lbGrdPower, "Grid-connected Power(%)", "并网功率(%)"},
        {lbPDist, "Power Distribution", "配电方式"},
        {lblPWI, "Power Walk In(Sec)", "Power Walk In(秒)"},
        {lblPWD, "Power Shift Delay(Sec)", "供电切换延时(秒)"},
        {lbBattNum, "Battery Number", "电池节数"},
        {lbBattCap, "Single Battery Capability(AH)", "单节电池容量(AH)"},
        {lbBattGrp, "Battery Group", "电池组数"},
        {lbBoostV, "Boost upper limit Volt.(V/Cell)", "均充电压上限(V/Cell)"},
        {lbFloatV, "Float base Volt.(V/Cell)", "浮充基准电压(V/Cell)"},
        {lbEodV, "EOD Volt(V/Cell)", "EOD电压(V/Cell)"},
        {lbMaxChgCurr, "Max Charge current(A)", "最大充电电流(A)"},
        {lbPreAlarm, "Shutdown PreAlarm Time(min)", "关机预报警时间(分钟)"},
        {lbBoostLast, "Boost Last Time(min)", "均充持续时间(分钟)"},
        {lbBoostChg, "Boost Charge", "均充"},
        {lbEnCharge, "Charge", "充电"},
        {lblFChgRedeem, "Charge Volt. Revise(V/Cell)", "浮充电压温度补偿系数(V/Cell)"},
    });
}

void TfrmUpsPara::FormShow() { ApplyCaptions(); }

void TfrmUpsPara::FormActivate()
{
    // Starting a running timer restarts it; the timer keeps running when the window loses
    // activation and stops only in FormClose.
    Timer1->start();
    ApplyCaptions();
}

// Only a close stops the refresh; hiding or deactivating the window leaves the timer running.
void TfrmUpsPara::FormClose() { Timer1->stop(); }

void TfrmUpsPara::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, such as restoring a minimized window, come from the window system and
    // skip FormShow; only a show requested by the program reapplies captions.
    if (!event->spontaneous()) FormShow();
}

void TfrmUpsPara::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Every other change event goes only to the base class.
    if (event->type() != QEvent::ActivationChange) return;
    // Set follows the window's activation at once. Left to the next tick (a full second after
    // the activation restarts the timer), the button stayed grey after a prompt or a message had
    // been in front, and the operator's next click on it did nothing.
    showSetState();
    // Losing activation only updates Set; the timer is left as it was.
    if (isActiveWindow()) FormActivate();
}

void TfrmUpsPara::closeEvent(QCloseEvent* event)
{
    // The timer is stopped before the base class handles the close.
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmUpsPara::blankEdits()
{
    for (QLineEdit* e : ValueEdits()) e->clear();
}

void TfrmUpsPara::Timer1Timer()
{
    // addr is taken whether or not the port is open, and is used only for the range check in
    // fillFromRecord.
    const int addr = SelectedDevAddr();
    // With no port object or a closed port, every edit is blanked on each tick, so stale values
    // are gone within a second of the port closing.
    if (!FrmCom || !FrmCom->PortOpen()) {
        blankEdits();
        return;
    }
    // While the port is open, the values are refilled and Set is updated every second.
    fillFromRecord(addr);
    showSetState();
}

// Set is usable while this window is the active one and greyed while another (the data set
// window, the prompt) is in front of it; with the port closed it keeps its last state.
void TfrmUpsPara::showSetState()
{
    if (FrmCom && FrmCom->PortOpen()) btnSet->setEnabled(isActiveWindow());
}

void TfrmUpsPara::fillFromRecord(int addr)
{
    // An address outside 0..MaxDevAddr leaves the edits as they were; the values themselves come
    // from shown_, the selected cabinet's bound record, not from addr.
    if (addr < 0 || addr > MaxDevAddr) return;
    const TUpsData& r = shown_().UpsData;
    // word looks a register up through ParaValue as 16 bits; signedWord reads the same bits as
    // signed, so raw 0xFFF6 becomes -10.
    const auto word = [&r](int reg) { return ParaValue(r, reg); };
    const auto signedWord = [&r](int reg) { return static_cast<int16_t>(ParaValue(r, reg)); };

    // Most values come straight from the record's fields; the rest go through the register lookup.
    edtSysID->setText(decimal(r.Para40002));
    edtSetMode->setText(workModeText(r.Para40004));
    edtVoltLevel->setText(voltLevelText(r.Para40005));
    edtFreqLevel->setText(decimal(r.Para40006));
    edtParaNum->setText(decimal(r.Para40007));
    edtModuleNum->setText(decimal(r.Para40003));
    edtBpsFreq->setText(percent(r.Para40011));
    edtBpsVMax->setText(percent(r.Para40012));
    // The lower bypass limit is signed: raw 0xFFF6 shows "-10%".
    edtBpsVMin->setText(percent(signedWord(RegBpsVoltMin)));
    // Signed tenths of a percent with one decimal: raw 0xFFEC is -20, shown as "-2.0%".
    edtOutputVFine->setText(FloatText(signedWord(RegInvVoltTrim) / 10.0, 1) + QLatin1Char('%'));
    // Three flags share Para40027: bit 12 for the buzzer, 13 for boost charge and 11 for charging.
    edtBuzzer->setText(enableText(r.Para40027, 12));
    edtOperate->setText(r.Para40029 == 1 ? QStringLiteral("Sleep") : QStringLiteral("Normal"));
    edtGrdPower->setText(decimal(r.Para40030));
    edtPDist->setText(distributionText(r.Para40034));
    edtPWI->setText(decimal(word(RegPowerWalkIn)));
    edtPWD->setText(decimal(r.Para40035));
    edtBattNum->setText(decimal(word(RegBattCount)));
    edtBattCap->setText(decimal(word(RegBattCapacity)));
    edtBattGroup->setText(decimal(word(RegBattGroups)));
    // Hundredths with two decimals: raw 235 shows "2.35".
    edtBattBoostV->setText(FloatText(word(RegBoostVoltMax) / 100.0, 2));
    edtBattFloat->setText(FloatText(word(RegFloatVolt) / 100.0, 2));
    edtEodV->setText(FloatText(word(RegEodVolt) / 100.0, 2));
    edtMaxChgCurr->setText(decimal(word(RegMaxChgCurr)));
    edtPreAlarm->setText(decimal(word(RegPreAlarmTime)));
    edtBoostLast->setText(decimal(r.Para40025));
    edtBoostChg->setText(enableText(r.Para40027, 13));
    edtCharge->setText(enableText(r.Para40027, 11));
    // Thousandths with three decimals: raw 5 shows "0.005".
    edtFChgRedeem->setText(FloatText(r.Para40028 / 1000.0, 3));
}

void TfrmUpsPara::btnSetClick()
{
    // The guard may show a prompt or a refusal; on refusal no data set window is made.
    if (GuardAction(context_, this, TGuardKind::PortAndGrace)) {
        // A new data set window is built per click, parented here, run modally and deleted when
        // ExecModal returns, so none is left behind between clicks.
        auto* dlg = new TFrmDataSet(context_, this);
        context_.ExecModal(dlg);
        delete dlg;
    }
    // The prompt, a refusal or the data set window has been in front: the window takes the
    // activation back, so that its Set answers the very next click.
    if (isVisible()) activateWindow();
    // This runs even when the guard refused, so Set reflects this window's activation once the
    // prompt is gone.
    showSetState();
}
