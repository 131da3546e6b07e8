/*
 * Edits the cabinet configuration held in CfgEdit: two text fields (company name and model) and
 * six single registers, chosen from a list of rows. FormShow copies the received bytes of the
 * shown cabinet and records which address each register was read from. Choosing a row shows one of
 * three editors, all placed on the same spot, and fills it from CfgEdit. Send first checks that
 * something is chosen and that the data came from the selected cabinet. It then either queues two
 * text-area writes or a guarded single-register write with a read-back, and it restores CfgEdit
 * when nothing was queued.
 */
#include "settings/uFrmEdtZyr.h"
#include "ui/uWindowContext.h"

#include "model/uDataFunc.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "ui/uCaptions.h"
#include "ui/uGraceWindows.h"
#include "ui/uGuard.h"
#include "ui/uNamed.h"
#include "ui/uPassword.h"
#include "ui/uReqSlots.h"
#include "ui/uWidgets.h"
#include "ui/uWindowCaptions.h"
#include "ui/uWindowFlags.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <cstring>

namespace {
// Byte layout of CfgEdit: the company name is at bytes 0 to 14 and the model at bytes 15 to 24.
// The register rows read bytes 35 to 40.
constexpr int CompanyBytes = 15;
constexpr int ModelAt = 15;
constexpr int ModelBytes = 10;
constexpr int TextsCount = 30; // company, five unused registers, model
constexpr int ReadBackCount = 10; // the single registers and the two after them

// The inside-communication choices and the values they send.
constexpr uint16_t BroadCastValues[] = {25, 27, 28, 29, 0};

struct TRowName {
    const char* en;
    const char* zh;
};
// Indexed by list row. After the two text rows come the register rows, in the order of CfgEdit
// bytes 35 to 40.
constexpr TRowName RowNames[TfrmEdtZyrCfg::RowCount] = {
    {"Company Name", "公司名称"},
    {"UPS Model", "UPS型号"},
    {"Type of Inside Common", "内部通讯方式"},
    {"Remote Control", "远程控制"},
    {"Power Rating Type", "额定功率模式"},
    {"Module Type", "模块类型"},
    {"Count of Confirmation for Module Status", "模块状态确认计数"},
    {"The Data of Battery calculated by", "电池数据的计算者为"},
};

// The register each register row writes, by row.
int rowRegister(int row)
{
    // Text rows give 0 here, because they are written through the text area instead.
    switch (row) {
    case TfrmEdtZyrCfg::RowBroadCast: return RegBroadCast;
    case TfrmEdtZyrCfg::RowRemote: return RegRemote;
    case TfrmEdtZyrCfg::RowPwrRat: return RegPwrRat;
    case TfrmEdtZyrCfg::RowMdType: return RegMdType;
    case TfrmEdtZyrCfg::RowConfirm: return RegConfirm;
    case TfrmEdtZyrCfg::RowBtCalcBy: return RegBtCalcBy;
    default: return 0;
    }
}

// The position of the value among the choices: 27 gives 1. A value that is not offered gives -1,
// which leaves the list blank.
int broadCastIndex(uint8_t value)
{
    for (int i = 0; i < int(std::size(BroadCastValues)); ++i)
        if (BroadCastValues[i] == value) return i;
    return -1;
}
} // namespace

TfrmEdtZyrCfg::TfrmEdtZyrCfg(TWindowContext& context, QWidget* parent)
    : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("frmEdtZyrCfg"));
    setWindowTitle(WindowCaptionText(objectName()));
    setFixedSize(480, 256);

    lstSelct = MakeNamed<QListWidget>(this, "lstSelct", QRect(8, 8, 234, 240));
    lstSelct->setWordWrap(true);
    lstSelct->setSpacing(1);
    lstSelct->setTextElideMode(Qt::ElideNone);
    lstSelct->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both a click and a keyboard move of the current row choose a row. A click on the row that is
    // already current reloads the editor from CfgEdit.
    connect(lstSelct, &QListWidget::itemClicked, this, [this] { lstSelctClick(); });
    connect(lstSelct, &QListWidget::currentRowChanged, this, [this] { lstSelctClick(); });

    pnl1 = MakeNamed<QFrame>(this, "pnl1", QRect(0, 0, 200, 34));
    edtText = MakeNamed<QLineEdit>(pnl1, "edtText", QRect(4, 4, 192, 26));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSize(11);
    edtText->setFont(courier);

    pnl2 = MakeNamed<QFrame>(this, "pnl2", QRect(0, 0, 200, 34));
    cbbSelect = MakeNamed<QComboBox>(pnl2, "cbbSelect", QRect(4, 4, 192, 26));
    cbbSelect->setEditable(false); // pick only

    rgChoise =
        Named(new TRadioGroup({QStringLiteral("Enable"), QStringLiteral("Disable")}, this), "rgChoise");
    rgChoise->setGeometry(0, 0, 220, 44);

    btnSend = MakeNamed<QPushButton>(this, "btnSend", QRect(250, 150, 100, 30));
    btnSend->setAutoDefault(false);
    connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });

    // The editor's presence holds the password grace period.
    SetGraceWindowProbe(TGraceWindow::EdtZyrCfg,
                        [self = QPointer<TfrmEdtZyrCfg>(this)] { return self && self->isVisible(); });

    FormCreate();
}

void TfrmEdtZyrCfg::FormCreate()
{
    // The three editor kinds share one place; one of them at a time is shown.
    for (QWidget* editor :
         {static_cast<QWidget*>(pnl1), static_cast<QWidget*>(pnl2), static_cast<QWidget*>(rgChoise)})
        editor->move(250, 80);
}

void TfrmEdtZyrCfg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmEdtZyrCfg::FormShow()
{
    // Bytes 0 to 24 hold the two texts and bytes 35 to 40 the register values. Bytes 25 to 34 are
    // not copied and keep whatever CfgEdit held.
    std::memcpy(CfgEdit, shown_().CfgRx, 25);
    TextsKnown = shown_().CfgTextsKnown;
    std::memcpy(CfgEdit + 35, shown_().CfgRx + 35, 6);
    // For each register, RowsFrom records the address it was read from, or 0 when it has not been
    // read. Send compares this with the selected address.
    for (int i = 0; i < CfgRegsCount; ++i)
        RowsFrom[i] = static_cast<uint8_t>(shown_().CfgRegsKnown[i] ? shown_().Address() : 0);
    {
        const QSignalBlocker quiet(lstSelct);
        lstSelct->clear();
        for (const TRowName& r : RowNames) lstSelct->addItem(LangText(r.en, r.zh));
        // No row is current after a show, so Send stays disabled until the operator picks a row.
        lstSelct->setCurrentRow(-1);
    }
    ApplyCaptionTable({{btnSend, "Send", "设置"}});
    SelRow = -1;
    showEditor(nullptr);
}

void TfrmEdtZyrCfg::showEditor(QWidget* editor)
{
    pnl1->setVisible(editor == pnl1);
    pnl2->setVisible(editor == pnl2);
    rgChoise->setVisible(editor == rgChoise);
    // Send is enabled only while an editor is shown.
    btnSend->setEnabled(editor != nullptr);
}

void TfrmEdtZyrCfg::showList(const QStringList& items, int index)
{
    cbbSelect->clear();
    cbbSelect->addItems(items);
    // An index outside the items shows no selection, and Send refuses that.
    cbbSelect->setCurrentIndex(index >= 0 && index < items.size() ? index : -1);
    showEditor(pnl2);
}

void TfrmEdtZyrCfg::showSwitch(const char* en0, const char* zh0, const char* en1, const char* zh1, int index)
{
    rgChoise->item(0)->setText(LangText(en0, zh0));
    rgChoise->item(1)->setText(LangText(en1, zh1));
    rgChoise->SetItemIndex(index);
    showEditor(rgChoise);
}

void TfrmEdtZyrCfg::lstSelctClick()
{
    const int row = lstSelct->currentRow();
    if (row < 0 || row >= lstSelct->count() || row >= RowCount) {
        SelRow = -1;
        showEditor(nullptr);
        return;
    }
    SelRow = row;
    switch (row) {
    case RowCompany:
    case RowModel: {
        // The edit's maximum length equals the field's byte width: 15 for the company name, 10 for
        // the model.
        const int width = row == RowCompany ? CompanyBytes : ModelBytes;
        edtText->setMaxLength(width);
        edtText->setText(FieldText(CfgEdit + (row == RowCompany ? 0 : ModelAt), width));
        showEditor(pnl1);
        break;
    }
    case RowBroadCast:
        showList({"Type0 (25)", "Type1 (27)", "Type2 (28)", "Type3 (29)", "None (0)"},
                 broadCastIndex(CfgEdit[35]));
        break;
    // For Remote, a nonzero byte shows Enable (item 0). For power rating, a nonzero byte shows
    // Effective (item 1).
    case RowRemote: showSwitch("Enable", "使能", "Disable", "禁止", CfgEdit[36] != 0 ? 0 : 1); break;
    case RowPwrRat: showSwitch("Setting", "设定", "Effective", "实际", CfgEdit[37] != 0 ? 1 : 0); break;
    case RowMdType: {
        // The master code leaves only the two module types of this family.
        QStringList types{"ZYR", "QOL"};
        if (context_.AcceptedPsw != QLatin1String(MasterPsw)) types << QStringLiteral("WEN");
        // The stored byte is used as the item index. A stored 2 shows WEN only when the master
        // code was not accepted; otherwise nothing is selected.
        showList(types, CfgEdit[38]);
        break;
    }
    case RowConfirm: showList({"0", "1"}, CfgEdit[39]); break;
    case RowBtCalcBy: showList({"Module", "Monitor"}, CfgEdit[40]); break;
    default: break;
    }
}

// Turns the shown editor's state into the word to write. For example, broadcast item 2 writes 28,
// Remote Enable writes 1, and a module type with nothing chosen gives 65535.
uint16_t TfrmEdtZyrCfg::RowValue(int row) const
{
    const int list = cbbSelect->currentIndex();
    const int choice = rgChoise->ItemIndex();
    switch (row) {
    case RowBroadCast: return list >= 0 ? BroadCastValues[list] : 0;
    case RowRemote: return choice == 0 ? 1 : 0;
    case RowPwrRat: return choice == 1 ? 1 : 0;
    case RowMdType: return list >= 0 ? static_cast<uint16_t>(list) : 65535;
    case RowConfirm: return list == 0 ? 0 : 1;
    case RowBtCalcBy: return list == 0 ? 0 : 1;
    default: return 0;
    }
}

// Text rows always count as chosen; for the other rows, RowChosen checks that the shown control
// has a selection.
bool TfrmEdtZyrCfg::RowChosen(int row) const
{
    switch (row) {
    case RowBroadCast:
    case RowMdType:
    case RowConfirm:
    case RowBtCalcBy: return cbbSelect->currentIndex() >= 0;
    case RowRemote:
    case RowPwrRat: return rgChoise->ItemIndex() >= 0;
    default: return true;
    }
}

void TfrmEdtZyrCfg::btnSendClick()
{
    const int row = SelRow;
    if (row < 0 || row >= RowCount) return;
    // A list row with nothing chosen would write a value nobody chose.
    if (!RowChosen(row)) {
        ShowPlainMessage(context_, this, RowRefusalText(QStringLiteral("[%1] value is invalid").arg(QLatin1String(RowNames[row].en)),
                                 QString::fromUtf8(RowNames[row].zh)));
        cbbSelect->setFocus();
        return;
    }
    // Writing a text rewrites the whole text area; with texts not yet read it would write
    // blanks over the other one.
    if ((row == RowCompany || row == RowModel) && !TextsKnown) {
        ShowPlainMessage(context_, this, QStringLiteral("The company name and model have not been read from the cabinet yet.\n"
                                 "Close this window, wait until the view shows them, then edit again."));
        return;
    }
    // A register row's choice starts from the value read: a value never read from the
    // cabinet now selected (zeros, or another cabinet's) is a choice nobody made.
    if (row >= RowBroadCast && RowsFrom[row - RowBroadCast] != SelectedDevAddr()) {
        ShowPlainMessage(context_, this, QStringLiteral("The configuration has not been read from this cabinet yet.\n"
                                              "Close this window, wait until the view shows it, then edit again."));
        return;
    }
    // The texts are written again whole, with their words captured now; a register is read
    // back. A refused write leaves the edit copy as it was.
    uint8_t keep[CfgSize];
    std::memcpy(keep, CfgEdit, sizeof keep);
    if (row == RowCompany) PutFieldText(CfgEdit, CompanyBytes, edtText->text());
    if (row == RowModel) PutFieldText(CfgEdit + ModelAt, ModelBytes, edtText->text());
    const auto textWrite = [this](int slot, int32_t first, int32_t count) {
        // Each request carries the words taken from CfgEdit at the moment it is queued. Slot 1
        // writes the field's own registers, and slot 2 rewrites the whole text area of TextsCount
        // registers.
        return TSlotRequest{slot, 16, first, count, 0, WriteWords(CfgEdit, first, count)};
    };
    TWriteOutcome out = TWriteOutcome::Queued;
    switch (row) {
    case RowCompany:
        out = QueueWrite(context_, this, {textWrite(1, RegCompanyFirst, CompanyBytes), textWrite(2, RegTextFirst, TextsCount)});
        break;
    case RowModel:
        out = QueueWrite(context_, this, {textWrite(1, RegModelFirst, ModelBytes), textWrite(2, RegTextFirst, TextsCount)});
        break;
    default:
        out = QueueGuardedWrite(context_, this, [&] {
            TGuardedWriteAsk write;
            // No write-enable command goes first for these registers. The write uses slot 1, and
            // the read-back of ReadBackCount registers starting at RegCfgRegsFirst uses slot 2.
            write.enable = false;
            write.reg = rowRegister(row);
            write.words = {RowValue(row)};
            write.readStart = RegCfgRegsFirst;
            write.readCount = ReadBackCount;
            write.writeSlot = 1;
            write.readSlot = 2;
            return write;
        }());
        break;
    }
    if (out != TWriteOutcome::Queued) std::memcpy(CfgEdit, keep, sizeof keep);
}
