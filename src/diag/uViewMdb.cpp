/*
 * Lets the operator watch a range of registers of the selected cabinet. The constructor builds the
 * edits, the function box, the address/name choice, the format buttons and the grid, registers the
 * viewer in the window context, sets the start values in FormCreate and starts a 2 s timer.
 * Address and count take effect only when their edit is left or Enter is pressed, which rebuilds
 * the grid's row labels. Each tick redraws the value column from the register mirror and, with
 * Polls checked, queues a function 3 or 4 read for the edits as they stand. Grid row i, counting
 * from 1, stands for register Address + i - 1.
 */
#include "diag/uViewMdb.h"
#include "ui/uWindowContext.h"

#include "diag/uFrmDict.h"
#include "model/uDataFunc.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uStringGrid.h"
#include "ui/uWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>


namespace {

constexpr int MaxAddress = 65535;
constexpr int MaxCountTyped = 99999; // five characters
constexpr int ColWidth = 120;
constexpr int RowHeight = 16;

enum Format { FormatDec, FormatHex, FormatBin };

// A format outside the three falls back to decimal.
QString valueText(uint16_t value, int format)
{
    switch (format) {
    case FormatHex: return HexWord(value);
    case FormatBin: return BinText(value, 15);
    default: return QString::number(value);
    }
}

// The integer in an edit, clamped to [low, high]; fallback when the text is not a number.
int editValue(const QLineEdit* edit, int low, int high, int fallback)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    // With low 1 and high 65535, " 70000 " gives 65535, "0" gives 1 and "abc" gives the fallback.
    return ok ? std::clamp(v, low, high) : fallback;
}

} // namespace

TfrmMdbView::TfrmMdbView(TWindowContext& context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context)
{
    setObjectName(QStringLiteral("frmMdbView"));
    setAttribute(Qt::WA_DeleteOnClose); // closing frees the viewer; the menu makes a new one
    setWindowTitle(QStringLiteral("View"));

    lblAddr = MakeNamed<QLabel>(this, "lblAddr", QRect(10, 14, 52, 20));
    lblAddr->setText(QStringLiteral("Address"));
    OutIntAddr = MakeNamed<QLineEdit>(this, "OutIntAddr", QRect(64, 12, 60, 24));
    OutIntAddr->setMaxLength(5);
    // The validator lets 0 through, but EditAddress raises it to 1.
    OutIntAddr->setValidator(new QIntValidator(0, MaxAddress, OutIntAddr));
    lblNum = MakeNamed<QLabel>(this, "lblNum", QRect(138, 14, 40, 20));
    lblNum->setText(QStringLiteral("Count"));
    OutIntNum = MakeNamed<QLineEdit>(this, "OutIntNum", QRect(180, 12, 56, 24));
    OutIntNum->setMaxLength(5);
    OutIntNum->setValidator(new QIntValidator(0, MaxCountTyped, OutIntNum));
    lblFunc = MakeNamed<QLabel>(this, "lblFunc", QRect(252, 14, 56, 20));
    lblFunc->setText(QStringLiteral("Function"));
    cbbFunc = MakeNamed<QComboBox>(this, "cbbFunc", QRect(310, 12, 70, 24));
    // Index 0 is function 3 and index 1 is function 4: FuncCode is index + 1, and the request's
    // function is index + 3.
    cbbFunc->addItems({QStringLiteral("03H"), QStringLiteral("04H")});

    rgAddrSelect =
        Named(new TRadioGroup({QStringLiteral("Address"), QStringLiteral("Name")}, this), "rgAddrSelect");
    rgAddrSelect->setGeometry(10, 42, 170, 44);
    rgAddrSelect->SetItemIndex(0);

    formats_ = new QButtonGroup(this);
    formats_->setExclusive(true);
    const struct {
        QToolButton** button;
        const char* name;
        const char* text;
    } formatButtons[] = {{&spbDec, "spbDec", "Dec"}, {&spbHex, "spbHex", "Hex"}, {&spbBin, "spbBin", "bin"}};
    int id = 0;
    for (const auto& b : formatButtons) {
        *b.button = MakeNamed<QToolButton>(this, b.name, QRect(196 + 48 * id, 54, 44, 26));
        (*b.button)->setText(QLatin1String(b.text));
        (*b.button)->setCheckable(true);
        // The ids 0, 1 and 2 match FormatDec, FormatHex and FormatBin, so ShowValues hands
        // checkedId straight to valueText; the buttons stand at x 196, 244 and 292.
        formats_->addButton(*b.button, id++);
    }
    spbDec->setChecked(true);

    chkPoll = MakeNamed<QCheckBox>(this, "chkPoll", QRect(350, 56, 80, 22));
    chkPoll->setText(QStringLiteral("Polls"));
    chkPoll->setChecked(true);

    pnlShowData = MakeNamed<QFrame>(this, "pnlShowData", QRect(10, 94, 460, 340));
    pnlShowData->setFrameShape(QFrame::StyledPanel);
    strGrdData = MakeNamed<QTableWidget>(pnlShowData, "strGrdData");
    strGrdData->setColumnCount(2);
    strGrdData->setColumnWidth(0, ColWidth);
    strGrdData->setColumnWidth(1, ColWidth);
    strGrdData->verticalHeader()->hide();
    strGrdData->verticalHeader()->setMinimumSectionSize(RowHeight);
    strGrdData->verticalHeader()->setDefaultSectionSize(RowHeight);
    strGrdData->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row 0 holds the headings; they stand in the grid's header, which stays in place while
    // the rows scroll and whose edges size the columns.
    strGrdData->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    strGrdData->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    strGrdData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    strGrdData->setEditTriggers(QAbstractItemView::NoEditTriggers); // double clicks edit nothing
    strGrdData->setSelectionMode(QAbstractItemView::SingleSelection);
    strGrdData->setWordWrap(false);
    QFont fixed = strGrdData->font();
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFamily(QStringLiteral("monospace"));
    strGrdData->setFont(fixed);

    tmr1 = Named(new QTimer(this), "tmr1");
    tmr1->setInterval(2000);

    // The filter commits an edit's value when the edit loses focus or gets Enter.
    OutIntAddr->installEventFilter(this);
    OutIntNum->installEventFilter(this);
    // This also fires when ShowFields sets the index, which only sets FuncCode to the value it
    // already has.
    connect(cbbFunc, &QComboBox::currentIndexChanged, this, [this] { cbbFuncChange(); });
    connect(rgAddrSelect, &TRadioGroup::clicked, this, [this] { rgAddrSelectClick(); });
    connect(formats_, &QButtonGroup::idClicked, this, [this] { spbFormatClick(); });
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });

    context_.MdbView = this;
    // FormCreate resets the fields to the same start values as their initialisers, sizes the
    // window and fills the grid before the first tick.
    FormCreate();
    tmr1->start();
}

TfrmMdbView::~TfrmMdbView()
{
    if (context_.MdbView == this) context_.MdbView = nullptr;
}

void TfrmMdbView::FormCreate()
{
    SlaveId = 1;
    FuncCode = 1;
    Address = RegHoldingFirst;
    Number = 10;
    ByNameMode = 0;
    resize(500, 460);
    FormResize();
    ShowFields();
    FillRowLabels();
    // FillRowLabels must come first, because ShowValues fills no more rows than the grid has.
    ShowValues();
}

void TfrmMdbView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmMdbView::FormResize()
{
    // The data panel takes the rest of the window; the grid sits inside it with a small border.
    const int w = std::max(100, width() - pnlShowData->x() - 14);
    // At the start size of 500 by 460, with the panel at (10, 94), the panel becomes 476 by 355
    // and the grid 466 by 345.
    const int h = std::max(60, height() - pnlShowData->y() - 11);
    pnlShowData->resize(w, h);
    strGrdData->setGeometry(5, 5, w - 10, h - 10);
}

bool TfrmMdbView::eventFilter(QObject* watched, QEvent* event)
{
    const bool leaving = event->type() == QEvent::FocusOut;
    const bool entered =
        event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (leaving || entered) {
        if (watched == OutIntAddr) OutIntAddrExit();
        if (watched == OutIntNum) OutIntNumExit();
    }
    // The base filter does not consume the event, so the edit still sees the focus change or the
    // key.
    return QWidget::eventFilter(watched, event);
}

int TfrmMdbView::EditAddress() const { return editValue(OutIntAddr, 1, MaxAddress, Address); }
int TfrmMdbView::EditCount() const { return editValue(OutIntNum, 0, MaxCountTyped, Number); }

void TfrmMdbView::ShowFields()
{
    OutIntAddr->setText(QString::number(Address));
    OutIntNum->setText(QString::number(Number));
    // FuncCode 1 or 2 selects combo index 0 or 1.
    cbbFunc->setCurrentIndex(FuncCode - 1);
}

void TfrmMdbView::FillRowLabels()
{
    // There is one row per register plus the heading row; a count of 0 leaves only the hidden
    // heading.
    strGrdData->setRowCount(Number + 1);
    SetCell(strGrdData, 0, 0, QStringLiteral("Address"));
    SetCell(strGrdData, 1, 0, QStringLiteral("Data"));
    strGrdData->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Data")});
    // The heading row stays in the model but is hidden, so the visible headings are the header's.
    strGrdData->setRowHidden(0, true);
    for (int i = 1; i <= Number; ++i) {
        // Address 65530 with a count of 10 labels registers 65530 to 65535 and leaves the last
        // four rows blank.
        const int reg = Address + i - 1;
        QString label;
        if (reg < MirrorEnd) // a row past the last register shows nothing
            label = ByNameMode ? (context_.Dict ? context_.Dict->LookupName(reg, 1) : QString()) : ZeroPadDec(reg, 5);
        SetCell(strGrdData, 0, i, label);
    }
}

void TfrmMdbView::ShowValues()
{
    // checkedId is -1 when no button is checked, which shows decimal.
    const int format = std::max(0, formats_->checkedId());
    const int rows = std::min<int>(Number, strGrdData->rowCount() - 1);
    for (int i = 1; i <= rows; ++i) {
        const int reg = Address + i - 1;
        // Values come only from the mirror; nothing is sent here.
        SetCell(strGrdData, 1, i, reg < MirrorEnd ? valueText(shown_().RegMirror[reg], format) : QString());
    }
}

void TfrmMdbView::OutIntAddrExit()
{
    Address = static_cast<uint16_t>(EditAddress());
    OutIntAddr->setText(QString::number(Address));
    // Only the labels change here; the value column catches up at the next tick.
    FillRowLabels();
}

void TfrmMdbView::OutIntNumExit()
{
    // The count is a register count: no more rows than there are register numbers.
    Number = static_cast<uint16_t>(std::min(EditCount(), MaxAddress));
    // ShowFields also rewrites the address edit and the function box from their fields.
    ShowFields();
    FillRowLabels();
}

void TfrmMdbView::cbbFuncChange() { FuncCode = static_cast<uint8_t>(cbbFunc->currentIndex() + 1); }

void TfrmMdbView::rgAddrSelectClick()
{
    // An ItemIndex of -1 counts as address mode.
    ByNameMode = static_cast<uint8_t>(std::max(0, rgAddrSelect->ItemIndex()));
    // The names are those of the dictionary file as it is now.
    if (ByNameMode && context_.Dict) context_.Dict->LoadDictionary();
    FillRowLabels();
}

void TfrmMdbView::spbFormatClick() { ShowValues(); }

void TfrmMdbView::tmr1Timer()
{
    // The values are redrawn before the read is queued, so the reply to this read shows at a later
    // tick.
    ShowValues();
    if (!chkPoll->isChecked()) return;
    // The edits as they stand, even before they are left. The count is sent as typed, but
    // never past the last register number.
    const int start = EditAddress();
    // Start 65530 with 10 typed gives a count of 6; a typed 0 gives 0.
    const int count = std::min(EditCount(), MirrorEnd - start);
    // The read follows the edits, which may differ from Address and Number until an edit is left,
    // so the grid can show other registers than those read.
    QueueRequest(3, static_cast<uint8_t>(cbbFunc->currentIndex() + 3), start, count);
}
