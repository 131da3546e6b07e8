/*
 * Builds the data set window, which shows a list of parameter rows. Each row is bound to one
 * register, and a single settings group changes its controls to suit the chosen row. Choosing a
 * row copies the selected cabinet's parameters into ParaSet. prepareRow then turns the group into
 * a drop-down, an edit or three switches and fills it from the record, using the register rules.
 * Set calls checkEntry, which either turns the control's state into newValue_ or refuses with a
 * message. An accepted value goes into ParaSet, and on a Modbus master link queueWrite queues a
 * guarded write followed by a read-back of the parameter registers. selectedRow_, targetReg_ and
 * newValue_ carry the choice from one step to the next.
 */
#include "settings/uFrmDataSet.h"
#include "ui/uWindowContext.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uRegisterRules.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "settings/uParaRegisters.h"
#include "ui/uCaptions.h"
#include "ui/uGraceWindows.h"
#include "ui/uGuard.h"
#include "ui/uNamed.h"
#include "ui/uPassword.h"
#include "ui/uReqSlots.h"
#include "ui/uWidgets.h"
#include "ui/uWindowCaptions.h"
#include "ui/uWindowFlags.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <cmath>
#include <limits>

namespace {

// How many registers queueWrite reads back with function 4, starting at RegParaFirst, after each
// write.
constexpr int ReadBackCount = 34;

// Bits of the status-control word 40027.
constexpr uint16_t ChargeOffBit = 1u << 11;
// A set bit means the function is off: prepareRow shows a set bit as Disable (index 1), and
// checkEntry sets the bit for Disable.
constexpr uint16_t BuzzerOffBit = 1u << 12;
constexpr uint16_t BoostOffBit = 1u << 13;

// One row of the list: the register it writes, how it shows its value, and whether its edit
// must hold something. The values a row allows come from the register rules, which a restore
// applies too.
struct TSetRow {
    int reg;
    TSetLayout layout;
    // True when the register value fits in a byte; for an Edit row, checkEntry cuts the allowed
    // maximum to 255.
    bool lowByte;
    const char* refusal; // nullptr: a refused choice is dropped without a word
    const char* en;
    const char* zh;
    // An Edit row with this set refuses an empty text. Without it, an empty text counts as 0 and
    // is checked against the range like any other value.
    bool notEmpty = false;
};

using L = TSetLayout;
// Rows are in list order, and a row's index is its list row, so the Row constants below and the
// case numbers in choiceText must follow this order.
const TSetRow Rows[] = {
    {RegWorkMode, L::Choices, false, "[Work Mode] value is invalid", "Work Mode", "工作模式"},
    {RegVoltLevel, L::Choices, true, "[System Voltage Level] value is invalid", "System Voltage Level(V)",
     "系统电压等级(V)"},
    {RegFreqLevel, L::Choices, true, "[System Frequence Level] value is invalid",
     "System Frequency Level(Hz)", "输出频率等级(HZ)"},
    {RegBpsFreqRange, L::Choices, true, "[Bypass Frequence Range] value is invalid",
     "Bypass Frequency Range(%)", "旁路频率跟踪范围(%)"},
    {RegBpsVoltMax, L::Choices, true, "[Bypass Volt Upper Limit] value is invalid",
     "Bypass Volt Upper Limit(%)", "旁路电压保护范围上限(%)"},
    {RegBpsVoltMin, L::Choices, false, "[Bypass Volt lower Limit] value is invalid",
     "Bypass Volt lower Limit(%)", "旁路电压保护范围下限(%)"},
    {RegInvVoltTrim, L::Choices, false, "[Invert-Volt adjustment] value is invalid",
     "Invert-Volt adjustment(%)", "逆变输出电压微调(%)"},
    {RegBattCount, L::Choices, false, "[Battery Num] value is invalid", "Battery Number", "电池节数"},
    {RegBattGroups, L::Edit, false, "[Battery Group] value is invalid", "Battery Group", "电池并联组数", true},
    {RegBoostVoltMax, L::Choices, false, "[Boost upper limit Volt] value is invalid",
     "Boost upper limit Volt(V/Cell)", "均充电压上限(V/Cell)"},
    {RegFloatVolt, L::Choices, false, "[Float base Volt] value is invalid", "Float base Volt(V/Cell)",
     "浮充电压基准(V/Cell)"},
    {RegEodVolt, L::Edit, false, "[EOD Volt] value is invalid (1.20 to 1.90)", "EOD Volt(V/Cell)",
     "EOD电压(V/Cell)", true},
    {RegBattCapacity, L::Edit, false, "[Single Battery Capability] value is invalid",
     "Single Battery Capability(AH)", "单节电池容量(AH)", true},
    {RegMaxChgCurr, L::Edit, false, "[Max Charge current] value is invalid", "Max Charge current(A)",
     "最大充电电流(A)", true},
    {RegBoostTime, L::Edit, false, "[Boost Last Time] value is invalid", "Boost Last Time(Min)",
     "均充持续时间（分钟）", true},
    {RegStatusControl, L::Switches, false, nullptr, "Staus Control", "状态控制位"},
    {RegParallelAmount, L::Edit, true, "[Parallel Amount] value is invalid", "Parallel Amount",
     "系统并机总台数", true},
    {RegModuleCount, L::Edit, true, "[Module Number] value is invalid", "Module Number", "机内模块数量", true},
    {RegParallelId, L::Edit, true, "[Parallel ID] value is invalid", "Parallel ID", "并机系统ID", false},
    {RegOperateMode, L::Choices, false, "[Operate Mode] value is invalid", "Operate Mode", "操作模式"},
    {RegGridPower, L::Edit, false, "[Grid-connected Power] value is invalid", "Grid-connected Power(%)",
     "并网功率(%)", true},
    {RegPowerDist, L::Choices, false, "[Power Distribution Mode] is invalid", "Power Distribution",
     "配电方式"},
    {RegChgTempComp, L::Choices, false, nullptr, "Charge Volt. Revise(V/Cell)",
     "浮充电压温度补偿系数(V/Cell)"},
    {RegPowerWalkIn, L::Edit, false, "[Power Walk In] value is invalid", "Power Walk In (Sec)",
     "Power Walk In (秒)", true},
    {RegPowerShiftDelay, L::Edit, false, "[Power Shift Delay] value is invalid", "Power Shift Delay(Sec)",
     "供电切换延时(秒)", true},
};
constexpr int RowCount = static_cast<int>(sizeof Rows / sizeof Rows[0]);

// Rows with a rule of their own.
enum : int {
    // Indices into Rows. For example, RowEodVolt = 11 is the twelfth entry, the one for
    // RegEodVolt.
    RowVoltLevel = 1,
    RowBpsVMax = 4,
    RowOutputVFine = 6,
    RowBattNum = 7,
    RowEodVolt = 11,
    RowMaxChgCurr = 13,
    RowBoostLast = 14,
    RowDistribution = 21,
    RowChgRevise = 22,
};

// A drop-down item: the text shown and the register value, which prepareRow stores as the item's
// data.
struct TChoice {
    QString text;
    uint16_t value;
};

// The other registers a rule depends on, as the selected cabinet holds them now; the module
// type is byte 38 of the configuration.
TRegisterLookup recordLookup(const TUpsData& rec)
{
    // The lambda holds a reference to rec, so it must not outlive the record. Every caller here
    // passes it straight to RegisterRule within the same call.
    return [&rec](int reg) -> uint16_t {
        // Without a link, the module type reads as 0.
        if (reg == RegMdType) return FrmCom ? FrmCom->Values(SelectedDevAddr()).CfgRx[38] : 0;
        return ParaValue(rec, reg);
    };
}

// The lowest allowed battery count, which is the first value of the rule's choices, or 32 when the
// rule gives none. currentChoice subtracts it to turn a count into an item index.
int battNumBase(const TUpsData& rec)
{
    const std::vector<uint16_t> v = RegisterRule(RegBattCount, recordLookup(rec)).choices;
    return v.empty() ? 32 : v.front();
}

// A drop-down item's text for a value the row allows.
QString choiceText(int row, uint16_t v)
{
    // Row 0 indexes a list by the value, so 4 shows Parallel; an empty slot or a value past the
    // list gives an empty text. Row 5 is read as signed, so 65526 shows -10%. Row 6 is in tenths,
    // so 30 shows 3%. Rows 9 and 10 are in hundredths, so 225 shows 2.25. Row 22 is in
    // thousandths, so 3 shows 0.003.
    switch (row) {
    case 0: return QStringList{"Normal", "ECO", "", "", "Parallel", "", "", "Green Test", "Battery"}.value(v);
    case RowVoltLevel: return v == 220 ? "380V" : v == 230 ? "400V" : v == 240 ? "415V" : QString();
    case 2: return QStringLiteral("%1Hz").arg(v);
    case 3:
    case RowBpsVMax: return QStringLiteral("%1%").arg(v);
    case 5: return QStringLiteral("%1%").arg(static_cast<int16_t>(v));
    case RowOutputVFine: return QStringLiteral("%1%").arg(v / 10);
    case RowBattNum: return QString::number(v);
    case 9:
    case 10: return QString::number(v / 100.0, 'f', 2);
    case 19: return QStringList{"Normal", "Sleep", "Frequency variable"}.value(v);
    case RowDistribution: return QStringList{"3 in, 3 out", "1 in, 1 out", "3 in, 1 out"}.value(v);
    case RowChgRevise: return v == 0 ? QStringLiteral("0") : QString::number(v / 1000.0, 'f', 3);
    default: return QString::number(v);
    }
}

// The drop-down items of a row: the values its register's rule allows, in the rule's order.
QList<TChoice> choicesFor(int row, const TUpsData& rec)
{
    QList<TChoice> c;
    // The rule is looked up with the record's own values, so the items offered follow the other
    // registers the cabinet holds now.
    for (uint16_t v : RegisterRule(Rows[row].reg, recordLookup(rec)).choices) c.append({choiceText(row, v), v});
    return c;
}

// The item the record's current value selects, -1 for none.
int currentChoice(int row, const TUpsData& rec, const QList<TChoice>& choices)
{
    // Most rows select the item whose value equals the register. Four rows map bands or offsets to
    // an index instead. Any index outside the items becomes -1, so the drop-down shows nothing.
    const uint16_t v = ParaValue(rec, Rows[row].reg);
    int index = -1;
    switch (row) {
    // Bypass upper limit by bands: 12 selects item 1, while 22 falls in no band and stays at -1.
    case RowBpsVMax:
        if (v <= 10)
            index = 0;
        else if (v <= 15)
            index = 1;
        else if (v <= 20)
            index = 2;
        else if (v >= 25)
            index = 3;
        break;
    case RowOutputVFine: {
        // The value is read as signed tenths: 30 gives item 3, while 5 or any negative value gives
        // item 0, and 55 gives item 5.
        const int s = static_cast<int16_t>(v);
        index = s <= 9 ? 0 : s >= 50 ? 5 : s / 10;
        break;
    }
    // Counts step by two from the base. With base 32, both 36 and 37 give item 2, and 30 gives -1,
    // so no item is selected.
    case RowBattNum: index = (static_cast<int>(v) - battNumBase(rec)) / 2; break; // truncated toward zero
    // Any value other than 1 or 2 shows the first item.
    case RowDistribution: index = v == 1 ? 1 : v == 2 ? 2 : 0; break;
    // The register value is used directly as the item index.
    case RowChgRevise: index = v; break;
    default:
        // The loop does not stop at a match, so if two items hold the same value, the later one is
        // selected.
        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].value == v) index = i;
        break;
    }
    return index >= 0 && index < choices.size() ? index : -1;
}

// The edit's text for the record's current value.
QString currentEditText(int row, const TUpsData& rec)
{
    const uint16_t v = ParaValue(rec, Rows[row].reg);
    // The EOD volt is held in hundredths, so 180 shows as 1.80.
    if (row == RowEodVolt) return QString::number(v / 100.0, 'f', 2);
    return QString::number(v);
}

// The maximum charge current the batteries allow: capacity x groups / 4.
long chargeLimit(const TUpsData& rec) { return RegisterRule(RegMaxChgCurr, recordLookup(rec)).max; }

const TUpsData& selectedRecord()
{
    // Without a link there is nothing read: a blank record.
    static const TUpsData blank;
    // The record is the one the link holds for the address selected now, so changing the selection
    // changes what later calls read.
    return FrmCom ? FrmCom->Values(SelectedDevAddr()).UpsData : blank;
}

} // namespace

// The controls are placed at fixed positions. ComboBox1 and Edit1 share one spot, and switchLayout
// shows at most one of them.
TFrmDataSet::TFrmDataSet(TWindowContext& context, QWidget* parent)
    : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("FrmDataSet"));
    setFixedSize(584, 306);

    lbTopic = MakeNamed<QLabel>(this, "lbTopic", QRect(12, 8, 290, 18));
    lstUpsSet = MakeNamed<QListWidget>(this, "lstUpsSet", QRect(12, 28, 296, 266));
    grpSetting = MakeNamed<QGroupBox>(this, "grpSetting", QRect(318, 22, 256, 70));
    lb_Value = MakeNamed<QLabel>(grpSetting, "lb_Value", QRect(10, 12, 62, 22));
    ComboBox1 = MakeNamed<QComboBox>(grpSetting, "ComboBox1", QRect(74, 10, 172, 24));
    Edit1 = MakeNamed<QLineEdit>(grpSetting, "Edit1", QRect(74, 10, 172, 24));
    chkForced = MakeNamed<QCheckBox>(grpSetting, "chkForced");
    btnSetTo = MakeNamed<QPushButton>(grpSetting, "btnSetTo");
    const QStringList onOff{QStringLiteral("Enable"), QStringLiteral("Disable")};
    rgBuzzerSet = Named(new TRadioGroup(onOff, grpSetting), "rgBuzzerSet");
    rgBoostChg = Named(new TRadioGroup(onOff, grpSetting), "rgBoostChg");
    rgEnCharge = Named(new TRadioGroup(onOff, grpSetting), "rgEnCharge");
    rgBuzzerSet->setGeometry(8, 8, 240, 52);
    rgBoostChg->setGeometry(8, 66, 240, 52);
    rgEnCharge->setGeometry(8, 124, 240, 52);

    chkForced->setText(QStringLiteral("Forced"));
    // Forced starts checked, so a write is preceded by the write-enable command unless the
    // operator unchecks it and the master code was not accepted.
    chkForced->setChecked(true);
    btnSetTo->setAutoDefault(false);
    // The filter drops the keys Edit1KeyPress refuses before the edit receives them.
    Edit1->installEventFilter(this);

    // A choice is a selected row; the list taking the focus makes a row current without
    // choosing it.
    connect(lstUpsSet, &QListWidget::itemSelectionChanged, this, [this] { lstUpsSetClick(); });
    connect(btnSetTo, &QPushButton::clicked, this, [this] { btnSetToClick(); });

    // The window's presence holds the password grace period; the probe of a window that is
    // gone answers false.
    SetGraceWindowProbe(TGraceWindow::DataSet,
                        [self = QPointer<TFrmDataSet>(this)] { return self && self->isVisible(); });
    // Captions fill the list with the row names before FormCreate hides the settings group.
    ApplyCaptions();
    FormCreate();
}

TFrmDataSet::~TFrmDataSet() = default;

void TFrmDataSet::FormCreate() { switchLayout(TSetLayout::None); }

void TFrmDataSet::ApplyCaptions()
{
    ApplyCaptionTable({
        WindowCaptionRow(this),
        {lbTopic, "Name", "项目名称"},
        {lb_Value, "Value", "数值"},
        {rgBuzzerSet, "Buzzer", "蜂鸣器"},
        {rgBoostChg, "Boost Charge", "均充"},
        {rgEnCharge, "Charge", "充电"},
        {btnSetTo, "Set", "设置"},
    });
    // The row names replace the list's items; the chosen row stays chosen.
    const QSignalBlocker quiet(lstUpsSet);
    // The blocker stops the clear and the refill from firing lstUpsSetClick, which would otherwise
    // reset selectedRow_ to -1 before it can be restored.
    lstUpsSet->clear();
    for (const TSetRow& r : Rows) lstUpsSet->addItem(CaptionText({nullptr, r.en, r.zh}));
    // The row is made current again while signals are blocked, so the settings group keeps the
    // values it already loaded.
    if (selectedRow_ >= 0) lstUpsSet->setCurrentRow(selectedRow_);
}

void TFrmDataSet::FormShow()
{
    ApplyCaptions();
    // The window is centred on the screen's available area each time the program shows it.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TFrmDataSet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, come from the window system and do not
    // reload the captions or re-centre the window.
    if (!event->spontaneous()) FormShow();
}

void TFrmDataSet::switchLayout(TSetLayout layout)
{
    // Both value controls are cleared before any row fills them, so a row never shows the previous
    // row's entry.
    layout_ = layout;
    rgBuzzerSet->hide();
    rgBoostChg->hide();
    rgEnCharge->hide();
    ComboBox1->clear();
    Edit1->clear();

    const bool valueRow = layout == TSetLayout::Choices || layout == TSetLayout::Edit;
    grpSetting->setVisible(layout != TSetLayout::None);
    lb_Value->setVisible(valueRow);
    ComboBox1->setVisible(layout == TSetLayout::Choices);
    Edit1->setVisible(layout == TSetLayout::Edit);
    if (layout == TSetLayout::Switches) {
        // For switches, the group grows to hold the three stacked radio groups at 8, 66 and 124,
        // with Forced and Set moved below them. Every other layout fits in 70 pixels, with the
        // value control on top.
        grpSetting->resize(grpSetting->width(), 230);
        chkForced->setGeometry(10, 192, 100, 24);
        btnSetTo->setGeometry(156, 188, 90, 28);
        rgBuzzerSet->show();
        rgBoostChg->show();
        rgEnCharge->show();
    } else {
        grpSetting->resize(grpSetting->width(), 70);
        chkForced->setGeometry(10, 40, 100, 24);
        btnSetTo->setGeometry(156, 37, 90, 28);
    }
}

void TFrmDataSet::lstUpsSetClick()
{
    const QList<QListWidgetItem*> chosen = lstUpsSet->selectedItems();
    // Only a selected item counts. A row that is merely current (from focus) leaves selectedRow_
    // at -1.
    selectedRow_ = chosen.isEmpty() ? -1 : lstUpsSet->row(chosen.first());
    const TUpsData& rec = selectedRecord();
    // ParaSet is refreshed from the record on every choice, including when the choice is cleared,
    // so values from earlier Sets are replaced by what was read.
    CopyParaSet(rec, ParaSet);
    if (selectedRow_ < 0 || selectedRow_ >= RowCount) {
        selectedRow_ = -1;
        switchLayout(TSetLayout::None);
        return;
    }
    prepareRow(selectedRow_);
}

void TFrmDataSet::prepareRow(int row)
{
    const TSetRow& r = Rows[row];
    const TUpsData& rec = selectedRecord();
    // targetReg_ is set here and read when Set is pressed, so Set writes the register of the row
    // prepared last.
    targetReg_ = static_cast<uint16_t>(r.reg);
    switchLayout(r.layout);
    switch (r.layout) {
    case TSetLayout::Choices: {
        const QList<TChoice> choices = choicesFor(row, rec);
        for (const TChoice& c : choices) ComboBox1->addItem(c.text, int(c.value));
        // An index of -1 leaves the drop-down blank, and checkEntry refuses a blank drop-down.
        ComboBox1->setCurrentIndex(currentChoice(row, rec, choices));
        break;
    }
    case TSetLayout::Edit: Edit1->setText(currentEditText(row, rec)); break;
    case TSetLayout::Switches: {
        // Each set bit shows Disable. For example, a word with only bit 12 set shows the buzzer
        // disabled and the other two enabled.
        const uint16_t word = rec.Para40027;
        rgBuzzerSet->SetItemIndex(word & BuzzerOffBit ? 1 : 0);
        rgBoostChg->SetItemIndex(word & BoostOffBit ? 1 : 0);
        rgEnCharge->SetItemIndex(word & ChargeOffBit ? 1 : 0);
        break;
    }
    case TSetLayout::None: break;
    }
}

bool TFrmDataSet::Edit1KeyPress(QChar key)
{
    const ushort c = key.unicode();
    // 8 is Backspace, and 3, 22 and 24 are Ctrl+C, Ctrl+V and Ctrl+X. The dot is allowed so the
    // EOD volt can be typed as 1.80.
    return (c >= '0' && c <= '9') || c == '.' || c == 8 || c == 3 || c == 22 || c == 24;
}

bool TFrmDataSet::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the whole commit, so a single refused character drops all of the
    // committed text.
    if (watched == Edit1 && event->type() == QEvent::InputMethod) {
        // Text committed through an input method is checked like typed text.
        for (const QChar c : static_cast<QInputMethodEvent*>(event)->commitString())
            if (!Edit1KeyPress(c)) return true;
    }
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        QChar typed;
        // A Ctrl+letter is mapped to its control character, so the clipboard keys pass and every
        // other Ctrl+letter is dropped.
        if ((key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
            typed = QChar(key->key() - Qt::Key_A + 1); // Ctrl+A is character 1, Ctrl+V 22
        else if (key->key() == Qt::Key_Backspace)
            typed = QChar(8);
        else if (!text.isEmpty() && key->key() != Qt::Key_Delete && key->key() != Qt::Key_Tab &&
                 key->key() != Qt::Key_Backtab)
            typed = text.at(0);
        // Keys that type no character (arrows, Delete, Tab) are not filtered.
        if (!typed.isNull() && !Edit1KeyPress(typed)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Reads the control the chosen row shows. The refuse helper records the failure, the row's message
// (none when the row has no refusal text) and the control to focus; after the switch, the focus
// and at most one message are applied. It is reached only with a row chosen, because Rows[row]
// needs a valid index.
bool TFrmDataSet::checkEntry()
{
    const int row = selectedRow_;
    const TSetRow& r = Rows[row];
    const TUpsData& rec = selectedRecord();
    QString message;
    QWidget* focus = nullptr;
    bool ok = true;

    auto refuse = [&](QWidget* w) {
        ok = false;
        if (r.refusal) message = QString::fromUtf8(r.refusal);
        focus = w;
    };

    switch (r.layout) {
    case TSetLayout::Choices: {
        // This refusal skips the value check and leaves newValue_ as it was.
        if (row == RowVoltLevel && (rec.SysState == 4 || rec.SysState == 5 || rec.SysState == 6)) {
            // The voltage level changes only while the load is not on the inverter.
            ok = false;
            message = QStringLiteral("Need at Bypass Mode! ");
            break;
        }
        const int index = ComboBox1->currentIndex();
        if (index < 0)
            refuse(ComboBox1);
        else
            newValue_ = static_cast<uint16_t>(ComboBox1->itemData(index).toInt());
        break;
    }
    case TSetLayout::Edit: {
        const QString text = Edit1->text().trimmed();
        if (row == RowEodVolt) {
            // For the EOD volt, the text must contain only digits and dots and lie within the
            // rule's range, which is held in hundredths. A refusal resets the edit to 1.80.
            bool number = !text.isEmpty();
            for (const QChar c : text)
                if (!(c.unicode() >= u'0' && c.unicode() <= u'9') && c != QLatin1Char('.')) number = false;
            double volts = number ? text.toDouble(&number) : 0;
            if (!number) volts = 0;
            const TRegisterRule eod = RegisterRule(r.reg, recordLookup(rec));
            if (text.isEmpty() || !(volts >= eod.min / 100.0 && volts <= eod.max / 100.0)) {
                refuse(Edit1);
                Edit1->setText(QStringLiteral("1.80"));
                break;
            }
            // Hundredths, truncated; the small margin keeps 1.9 from reading as 1.89.
            newValue_ = static_cast<uint16_t>(std::floor(volts * 100.0 + 1e-6));
            // The edit is rewritten with two decimals, so 1.8 is stored as 180 and shown as 1.80.
            Edit1->setText(QString::number(newValue_ / 100.0, 'f', 2));
            break;
        }
        // Only the ASCII digits make a number: a pasted text, full-width digits or an input
        // method's text is refused with the row's message, never written as 0.
        long value = 0;
        if (!text.isEmpty() && !ParseAsciiNumber(text, 999999999L, &value)) {
            ok = false;
            // This message is built by RowRefusalText from the row's refusal text and its Chinese
            // name, not from the refusal text alone.
            message = RowRefusalText(QString::fromUtf8(r.refusal), QString::fromUtf8(r.zh));
            focus = Edit1;
            break;
        }
        // The register takes 16 bits, a byte entry 8: a larger entry is refused rather than cut.
        const TRegisterRule rule = RegisterRule(r.reg, recordLookup(rec));
        // When the rule is not a range, only the register width limits the entry: 0 to 65535, or 0
        // to 255 for a lowByte row. A range of 1 to 300 on a lowByte row becomes 1 to 255.
        const long min = rule.kind == TRegisterRule::TKind::Range ? rule.min : 0;
        long max = rule.kind == TRegisterRule::TKind::Range ? rule.max : 65535L;
        max = std::min(max, r.lowByte ? 255L : 65535L);
        if ((r.notEmpty && text.isEmpty()) || value < min || value > max) {
            refuse(Edit1);
            // Along with the refusal, the edit is filled with a suggestion: the batteries' charge
            // limit for the maximum charge current, or 30 for the boost time.
            if (row == RowMaxChgCurr) Edit1->setText(QString::number(chargeLimit(rec)));
            if (row == RowBoostLast) Edit1->setText(QStringLiteral("30"));
            break;
        }
        newValue_ = static_cast<uint16_t>(value);
        break;
    }
    case TSetLayout::Switches:
        // The word carries only the three switch bits, and every other bit of the register is
        // written as 0.
        newValue_ = static_cast<uint16_t>((rgBuzzerSet->ItemIndex() == 1 ? BuzzerOffBit : 0) |
                                          (rgBoostChg->ItemIndex() == 1 ? BoostOffBit : 0) |
                                          (rgEnCharge->ItemIndex() == 1 ? ChargeOffBit : 0));
        break;
    // No row is shown, so there is nothing to write.
    case TSetLayout::None: ok = false; break;
    }

    if (focus) focus->setFocus();
    if (!message.isEmpty()) ShowPlainMessage(context_, this, message);
    return ok;
}

void TFrmDataSet::queueWrite()
{
    TGuardedWriteAsk write;
    // The write-enable command goes first when the master code was accepted or Forced is checked.
    write.enable = context_.AcceptedPsw == QLatin1String(MasterPsw) || chkForced->isChecked();
    write.reg = targetReg_;
    write.words = {newValue_};
    // After the write, function 4 reads back ReadBackCount registers starting at RegParaFirst.
    write.readFunc = 4;
    write.readStart = RegParaFirst;
    write.readCount = ReadBackCount;
    QueueGuardedWrite(context_, this, write);
}

// The checks run in order: an open port, then a chosen row, then checkEntry. Only an accepted
// value reaches ParaSet. On a link that is not the Modbus master, Set changes ParaSet alone and
// queues nothing.
void TFrmDataSet::btnSetToClick()
{
    if (!FrmCom || !FrmCom->PortOpen()) {
        ShowPlainMessage(context_, this, QStringLiteral("Serial Port Off"));
        return;
    }
    if (selectedRow_ < 0) return;
    if (!checkEntry()) return;
    SetParaSetValue(ParaSet, targetReg_, newValue_);
    if (!FrmCom->LinkState.SpeaksModbus()) return; // only the Modbus master writes
    queueWrite();
}
