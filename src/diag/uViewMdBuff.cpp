/*
 * Shows the receive buffer of one power module. The constructor builds the controls, registers the
 * viewer in the window context and starts a one-second timer. On each tick, while the viewer is
 * the active window and not paused, it re-reads the module chosen in the combo box, writes that
 * module number to RegRxModule until the selected cabinet's values report it in MdRxModule, and
 * queues a function-3 read of the buffer registers. Whether or not anything was queued, the tick
 * then calls ShowBuffer, which prints a buffer only when the MdRxNew flag of those values is set,
 * and clears that flag.
 */
#include "diag/uViewMdBuff.h"
#include "ui/uWindowContext.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uViewFormat.h"
#include "ui/uWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>


namespace {
constexpr int BufferEntries = 100;
constexpr int ModuleChoices = 10;
constexpr int MinWidth = 400;
} // namespace

QString RxBufferLine(const uint16_t* words, int length)
{
    QString line;
    // A negative length gives an empty line and a length past 100 is cut: length 150 prints 100
    // entries, and ShowBuffer marks the cut with "...". Words {0x1A, 0x3} with length 2 give "1A
    // 03 ", and a word above 0xFF takes more than two digits.
    const int n = std::clamp(length, 0, BufferEntries);
    line.reserve(n * 4);
    for (int i = 0; i < n; ++i)
        line += QStringLiteral("%1 ").arg(words[i], 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

TfrmViewMdbuff::TfrmViewMdbuff(TWindowContext& context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context)
{
    setObjectName(QStringLiteral("frmViewMdbuff"));
    setWindowTitle(QStringLiteral("View Module RxBuff"));

    cbbMdID = MakeNamed<QComboBox>(this, "cbbMdID", QRect(10, 10, 56, 24));
    // Item index i stands for module i + 1, and FormShow, cbbMdIDChange and tmr1Timer all read the
    // module that way.
    for (int m = 1; m <= ModuleChoices; ++m) cbbMdID->addItem(QString::number(m));
    cbbMdID->setCurrentIndex(0);
    lbErrRate = MakeNamed<QLabel>(this, "lbErrRate", QRect(80, 12, 82, 20));
    lbErrRate->setText(QStringLiteral("Error rate(%)"));
    edtErrRate = MakeNamed<QLineEdit>(this, "edtErrRate", QRect(164, 10, 56, 24));
    edtErrRate->setReadOnly(true);
    spb1 = MakeNamed<QToolButton>(this, "spb1", QRect(234, 9, 70, 26));
    spb1->setCheckable(true);
    spb1->setText(QStringLiteral("pause"));
    lbCount = MakeNamed<TClickLabel>(this, "lbCount", QRect(316, 12, 60, 20));
    lbCount->setText(QStringLiteral("0"));
    lbCount->setToolTip(QStringLiteral("Buffers shown; a double click counts from 0"));
    QPalette grey = lbCount->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    lbCount->setPalette(grey);

    chkAppend = MakeNamed<QCheckBox>(this, "chkAppend", QRect(10, 44, 80, 22));
    chkAppend->setText(QStringLiteral("append"));
    lb1 = MakeNamed<QLabel>(this, "lb1", QRect(100, 46, 50, 20));
    lb1->setText(QStringLiteral("Length:"));
    edtRxLen = MakeNamed<QLineEdit>(this, "edtRxLen", QRect(152, 44, 56, 24));
    edtRxLen->setReadOnly(true);

    mmo1 = MakeNamed<QPlainTextEdit>(this, "mmo1");
    mmo1->setReadOnly(true);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // When buffers are appended, the memo drops its oldest lines once it passes this cap.
    mmo1->setMaximumBlockCount(RxBufferMemoLines);
    QFont fixed(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    mmo1->setFont(fixed);

    tmr1 = Named(new QTimer(this), "tmr1");
    tmr1->setInterval(1000);

    // activated fires only on the operator's choice, not when the index is set in code.
    connect(cbbMdID, &QComboBox::activated, this, [this] { cbbMdIDChange(); });
    connect(spb1, &QToolButton::clicked, this, [this] { spb1Click(); });
    connect(lbCount, &TClickLabel::doubleClicked, this, [this] { lbCountDblClick(); });
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });

    setMinimumWidth(MinWidth);
    resize(560, 360);
    // The destructor clears this entry only while it still points here, so a viewer made later
    // keeps its registration.
    context_.MdBuff = this;
    tmr1->start();
}

TfrmViewMdbuff::~TfrmViewMdbuff()
{
    if (context_.MdBuff == this) context_.MdBuff = nullptr;
}

void TfrmViewMdbuff::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // only a show the program asks for re-reads the selection.
    if (!event->spontaneous()) FormShow();
}

void TfrmViewMdbuff::FormShow() { SelModule = static_cast<uint8_t>(cbbMdID->currentIndex() + 1); }

void TfrmViewMdbuff::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmViewMdbuff::FormResize()
{
    if (width() < MinWidth) {
        resize(MinWidth, height());
        return; // the resize comes back here
    }
    const int top = 76;
    // At the start size of 560 by 360, the memo gets x 10, y 76, width 520 and height 274; its
    // height never drops below 40.
    mmo1->setGeometry(10, top, width() - 40, std::max(40, height() - top - 10));
}

// A hidden window is never the active one; asking the window system costs more than the tick.
bool TfrmViewMdbuff::IsActiveForm() const { return isVisible() && isActiveWindow(); }

// The selection is a write: it goes through the editors' rules (whole, port open, link not
// paused). The timer repeats it quietly: only when the write would be taken, so that a closed
// port is not told once a second.
void TfrmViewMdbuff::queueSelection(bool quiet)
{
    if (quiet && (!LinkPortOpen() || FrmCom->LinkState.CommPaused || !ReqSlotFree(1))) return;
    QueueWrite(context_, this, {{1, 6, RegRxModule, 1, SelModule}});
}

void TfrmViewMdbuff::queueBufferRead() { QueueRequest(2, 3, RegRxBufFirst, RxBufReadCount); }

void TfrmViewMdbuff::cbbMdIDChange()
{
    // Even while paused or in the background: the operator asked for this module.
    SelModule = static_cast<uint8_t>(cbbMdID->currentIndex() + 1);
    queueSelection(false);
    queueBufferRead();
}

void TfrmViewMdbuff::spb1Click()
{
    if (spb1->isChecked()) {
        // Pausing only stops tmr1Timer from queueing requests; replies already asked for are still
        // shown.
        Paused = FlagOn;
        spb1->setText(QStringLiteral("continue"));
    } else {
        Paused = FlagOff;
        spb1->setText(QStringLiteral("pause"));
    }
}

void TfrmViewMdbuff::lbCountDblClick()
{
    // Resets only the counter; the memo keeps its text.
    FrameCount = 0;
    lbCount->setText(QStringLiteral("0"));
}

void TfrmViewMdbuff::tmr1Timer()
{
    if (IsActiveForm() && Paused == FlagOff) {
        SelModule = static_cast<uint8_t>(cbbMdID->currentIndex() + 1);
        // Repeated until the cabinet reports the module chosen.
        if (shown_().MdRxModule != SelModule && SelModule > 0) queueSelection(true);
        queueBufferRead();
    }
    ShowBuffer(); // a reply that arrives after a pause is still shown
}

void TfrmViewMdbuff::ShowBuffer()
{
    if (shown_().MdRxNew == FlagOff) return;
    // The flag is cleared before the text is built, so each reply is shown once however many ticks
    // pass.
    shown_().MdRxNew = FlagOff;
    ++FrameCount;
    lbCount->setText(QString::number(FrameCount));
    edtRxLen->setText(QString::number(shown_().MdRxLen));
    const QString line = RxBufferLine(shown_().MdRxWords, shown_().MdRxLen);
    // The "..." cut marker is written only when the memo is replaced, not when appending.
    if (chkAppend->isChecked()) {
        mmo1->appendPlainText(line);
    } else {
        mmo1->clear();
        mmo1->appendPlainText(line);
        if (shown_().MdRxLen > BufferEntries) mmo1->appendPlainText(QStringLiteral("..."));
    }
    // The index is clamped to 1..ModuleCount, so a SelModule of 0 reads module 1's counters.
    const TModuleData& md = shown_().ModuleData[std::clamp<int>(SelModule, 1, ModuleCount)];
    edtErrRate->setText(ModuleErrRateText(md.MdSend, md.MdAckOk));
}
