/*
 * Traces the serial link in a window: frames sent and chunks received as hex lines, an optional
 * list of Modbus requests, counters and a poll line. FollowLink connects the link's signals to
 * TraceTx, TraceRx, ShowCounters and TraceNote, which add lines through addLine. While the window
 * is hidden or minimised, lines wait in each list's queue and the poll line is only marked stale;
 * showEvent writes them out. FormResize places the buttons and counters, and layoutRows divides
 * the height between the lists.
 */
#include "diag/uFrmTrack.h"
#include "ui/uWindowContext.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "ui/uNamed.h"
#include "ui/uShowText.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int Margin = 8;
constexpr int LabelHeight = 16;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int ColumnWidth = 96;

// A fixed-width font, so the hex bytes of successive frames line up in columns; read-only with
// undo off, so a long trace keeps no undo history.
QPlainTextEdit* makeMemo(QWidget* parent, const char* name, bool horizontalBar)
{
    auto* memo = MakeNamed<QPlainTextEdit>(parent, name);
    memo->setReadOnly(true);
    memo->setUndoRedoEnabled(false);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (horizontalBar) {
        // One frame per line, however long: the bytes are read along the line.
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return memo;
}

} // namespace

TfrmTrack::TfrmTrack(TWindowContext& context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context)
{
    setObjectName(QStringLiteral("frmTrack"));
    setWindowTitle(QStringLiteral("Track"));

    Label2 = MakeNamed<QLabel>(this, "Label2");
    Label2->setText(QString::fromUtf8("发送"));
    Memo1 = makeMemo(this, "Memo1", true);
    Label3 = MakeNamed<QLabel>(this, "Label3");
    Label3->setText(QString::fromUtf8("接收"));
    Memo2 = makeMemo(this, "Memo2", true);
    lbTxCnt = MakeNamed<QLabel>(this, "lbTxCnt");
    lbTxCnt->setText(QStringLiteral("TX:"));
    lbRxCnt = MakeNamed<QLabel>(this, "lbRxCnt");
    lbRxCnt->setText(QStringLiteral("RX:"));
    lbAckOk = MakeNamed<QLabel>(this, "lbAckOk");
    lbAckOk->setText(QStringLiteral("lbAckOk"));
    lbERate = MakeNamed<QLabel>(this, "lbERate");
    lbERate->setText(QStringLiteral("lbERate"));
    // A label has no double-click signal, so eventFilter catches the double-click to reset the
    // counters.
    lbERate->installEventFilter(this);
    lblMdbInfo = MakeNamed<QLabel>(this, "lblMdbInfo");
    lblMdbInfo->setText(QStringLiteral("lblMdbInfo"));
    btnPause = MakeNamed<QPushButton>(this, "btnPause");
    btnPause->setText(QString::fromUtf8("暂停"));
    btnClr = MakeNamed<QPushButton>(this, "btnClr");
    btnClr->setText(QString::fromUtf8("清空"));
    chkViewMdb = MakeNamed<QCheckBox>(this, "chkViewMdb");
    chkViewMdb->setText(QStringLiteral("View Modbus TX"));
    grpVMdb = MakeNamed<QGroupBox>(this, "grpVMdb");
    grpVMdb->setTitle(QStringLiteral("Modbus"));
    mmoTrack = makeMemo(grpVMdb, "mmoTrack", false);
    // The request list starts hidden; chkViewMdb shows it.
    grpVMdb->setVisible(false);

    runningCaption_ = QString::fromUtf8("暂停");
    pausedCaption_ = QString::fromUtf8("恢复");

    connect(btnPause, &QPushButton::clicked, this, [this] { btnPauseClick(); });
    connect(btnClr, &QPushButton::clicked, this, [this] { btnClrClick(); });
    connect(chkViewMdb, &QCheckBox::toggled, this, [this] { chkViewMdbClick(); });

    resize(760, 480);
    // Laid out before the lists are tied to their memos; FormResize only moves widgets.
    FormResize();
    sent_.memo = Memo1;
    received_.memo = Memo2;
    requests_.memo = mmoTrack;
    // Follows whatever link FrmCom holds at construction; FollowLink can be called again for
    // another link.
    FollowLink(FrmCom);
}

TfrmTrack::~TfrmTrack() { links_.Disconnect(); }

void TfrmTrack::FollowLink(TFrmCom* link)
{
    // The old connections go first, so following a link twice does not trace each frame twice, and
    // a null link leaves the window unconnected.
    links_.Disconnect();
    if (!link) return;
    // The bytes are only borrowed for the call; HexText turns them into text before the lambda
    // returns.
    auto bytesOf = [](const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); };
    links_ << connect(link, &TFrmCom::FrameSent, this,
                      [this, bytesOf](const QByteArray& b) { TraceTx(bytesOf(b), int(b.size())); })
           << connect(link, &TFrmCom::ChunkReceived, this,
                      [this, bytesOf](const QByteArray& b) { TraceRx(bytesOf(b), int(b.size())); })
           << connect(link, &TFrmCom::CountersChanged, this, [this] { ShowCounters(); })
           << connect(link, &TFrmCom::TraceNote, this, [this](const QString& text) { TraceNote(text); });
}

// Two uppercase hex digits per byte, separated by spaces: {0x01, 0x03, 0xAF} gives "01 03 AF".
// Null bytes or a count of zero or less give empty text.
QString TfrmTrack::HexText(const uint8_t* bytes, int count)
{
    if (!bytes || count <= 0) return {};
    QString line;
    line.reserve(count * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += QLatin1Char(' ');
        line += QLatin1Char(digits[bytes[i] >> 4]);
        line += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return line;
}

namespace {

// Appended through a cursor rather than appendPlainText, which drops empty lines at the top of
// an empty list; every frame and chunk is one line. The end is reached by position inside one
// edit block: a move, or a cursor outside an edit block, lays out the last line first.
void appendToView(QPlainTextEdit* memo, bool afterALine, const QString& text)
{
    QScrollBar* bar = memo->verticalScrollBar();
    // Whether the view is at the bottom before the insert. Only then does it scroll to keep the
    // new line in sight; a view scrolled further up is left where it is.
    const bool following = bar->value() >= bar->maximum();
    QTextDocument* document = memo->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // characterCount() includes the document's closing paragraph separator, so one less is the end
    // of the text.
    cursor.setPosition(document->characterCount() - 1);
    cursor.insertText(afterALine ? QLatin1Char('\n') + text : text);
    cursor.endEditBlock();
    if (following) bar->setValue(bar->maximum());
}

} // namespace

void TfrmTrack::addLine(TTraceList& list, const QString& text)
{
    // Emptied whole rather than trimmed: trimming the top of a long list on every frame
    // costs more than the list is worth.
    if (++list.lines > MaxLines) {
        list.waiting.clear();
        list.lines = 0;
        // While the window is hidden the memo is not touched; emptyFirst makes writeWaiting clear
        // it on the next show.
        if (drawn_)
            list.memo->clear();
        else
            list.emptyFirst = true; // when shown
        return;
    }
    if (drawn_)
        appendToView(list.memo, list.lines > 1, text);
    else
        list.waiting.append(text);
}

void TfrmTrack::clearList(TTraceList& list)
{
    // Also drops any pending clear, because the memo is already empty.
    list.memo->clear();
    list.waiting.clear();
    list.lines = 0;
    list.emptyFirst = false;
}

void TfrmTrack::writeWaiting(TTraceList& list)
{
    if (list.emptyFirst) list.memo->clear();
    list.emptyFirst = false;
    if (list.waiting.isEmpty()) return;
    // lines counts the lines shown plus those waiting, so it exceeds the queue only when the memo
    // already holds lines. With 3 shown and 2 waiting, lines is 5 > 2 and a break comes first;
    // right after an emptying the two are equal and no break is written.
    appendToView(list.memo, list.lines > list.waiting.size(), list.waiting.join(QLatin1Char('\n')));
    list.waiting.clear();
}

void TfrmTrack::TraceTx(const uint8_t* bytes, int count)
{
    addLine(sent_, HexText(bytes, count));

    // The poll line as it stands at this frame, written out when it can be seen.
    if (FrmCom) {
        // The step and the takings of slots 1 to 9 are copied now (counters[0] is slot 1), so a
        // poll line written later still shows the state at this frame.
        pollLine_.step = int(FrmCom->LinkState.PollStep);
        for (int slot = 1; slot <= 9; ++slot) pollLine_.counters[slot - 1] = FrmCom->SlotTakings(slot);
    }
    pollLine_.stale = true;
    if (drawn_) showPollLine();

    // The request the frame carries, as the codec holds it while it is outstanding.
    if (FrmCom && FrmCom->Modbus) {
        const QString func =
            QStringLiteral("%1").arg(FrmCom->Modbus->ReqFunc, 2, 16, QLatin1Char('0')).toUpper();
        addLine(requests_,
                QStringLiteral("Func:%1; Addr:%2").arg(func).arg(FrmCom->Modbus->ReqStartReg));
    }
}

void TfrmTrack::showPollLine()
{
    pollLine_.stale = false;
    // Slot numbers are padded to two digits, giving "idxCyc: 4;  Ord01: 12;  Ord02: 0" and so on
    // up to Ord09.
    QString info = QStringLiteral("idxCyc: %1").arg(pollLine_.step);
    for (int slot = 1; slot <= 9; ++slot)
        info += QStringLiteral(";  Ord%1: %2").arg(slot, 2, 10, QLatin1Char('0')).arg(pollLine_.counters[slot - 1]);
    lblMdbInfo->setText(info);
}

void TfrmTrack::TraceRx(const uint8_t* bytes, int count)
{
    addLine(received_, HexText(bytes, count));
}

void TfrmTrack::TraceNote(const QString& text)
{
    // The same note goes into both lists, so it marks the same moment in each.
    const QString line = QStringLiteral("*** ") + text;
    addLine(sent_, line);
    addLine(received_, line);
}

void TfrmTrack::ShowCounters()
{
    // Without a link the labels show a default TCommDebug.
    const TCommDebug d = FrmCom ? FrmCom->CommDebug : TCommDebug{};
    ShowText(lbTxCnt, QStringLiteral("Tx: %1").arg(d.TxCount));
    ShowText(lbRxCnt, QStringLiteral("Rx: %1").arg(d.RxCount));
    ShowText(lbAckOk, QStringLiteral("ACK: %1").arg(d.AckCount));
    // ErrRate is shown with one decimal: 12.345 prints "12.3%".
    ShowText(lbERate, QStringLiteral("ErrRate: %1%").arg(d.ErrRate, 0, 'f', 1));
}

void TfrmTrack::FormShow()
{
    // The captions follow the language at each non-spontaneous show; the constructor's Chinese
    // texts stand until the first one.
    setWindowTitle(LangText("Track", "通讯跟踪"));
    Label2->setText(LangText("Send", "发送"));
    Label3->setText(LangText("Accept", "接收"));
    runningCaption_ = LangText("Stop", "暂停");
    pausedCaption_ = LangText("Start", "恢复");
    btnClr->setText(LangText("Clear", "清空"));
    // The button offers to stop even when the link was left paused; pressing it resumes.
    btnPause->setText(runningCaption_);
}

void TfrmTrack::FormResize()
{
    const int w = width();
    // At 400 pixels wide or less, the lists keep 300 and the button column stays at 400. At 760
    // wide, the lists are 630 wide and the buttons stand at x 660.
    const int memoWidth = w <= 400 ? 300 : w - 130;
    const int column = w <= 400 ? 400 : w - 100;

    int y = Margin + LabelHeight + 2;
    btnPause->setGeometry(column, y, ButtonWidth, ButtonHeight);
    btnClr->setGeometry(column, y + ButtonHeight + 6, ButtonWidth, ButtonHeight);
    // The first button is at y 26 and the second at 57, so the counters start at 26 + 50 + 18 =
    // 94, then 116, 138 and 160.
    y += 2 * ButtonHeight + 18;
    // The counters reach a little left of the buttons, so that "ErrRate: 100.0%" fits.
    const int textLeft = column - 20;
    for (QLabel* label : {lbTxCnt, lbRxCnt, lbAckOk, lbERate}) {
        label->setGeometry(textLeft, y, ColumnWidth + 20, LabelHeight + 2);
        y += LabelHeight + 6;
    }

    // Widths are set before layoutRows, which takes its width from Memo1.
    Memo1->resize(memoWidth, Memo1->height());
    Memo2->resize(memoWidth, Memo2->height());
    layoutRows();
}

// The rows from top to bottom: sent list, received list, the request list when shown, and the
// poll line at the bottom. Only the heights are worked out here; the widths follow FormResize.
void TfrmTrack::layoutRows()
{
    const int memoWidth = Memo1->width();
    // For a 480-high window, the poll line sits at 456 and the lists end at 452.
    const int bottom = height() - Margin - LabelHeight;
    lblMdbInfo->setGeometry(Margin, bottom, qMax(0, width() - 2 * Margin), LabelHeight);

    int listsBottom = bottom - 4;
    if (!grpVMdb->isHidden()) {
        // The request group takes a quarter of the height, at least 90. At 480 high, (452 − 8) / 4
        // = 111, so the lists end at 337 and the group starts at 341.
        const int groupHeight = qMax(90, (listsBottom - Margin) / 4);
        listsBottom -= groupHeight + 4;
        grpVMdb->setGeometry(Margin, listsBottom + 4, memoWidth, groupHeight);
        mmoTrack->setGeometry(6, 18, qMax(0, memoWidth - 12), qMax(0, groupHeight - 24));
    }
    const int top = Margin + 2;
    // Two lists and two heading rows share the rest, at least 20 each: (337 − 10 − 36) / 2 = 145
    // with the group shown, (452 − 10 − 36) / 2 = 203 without.
    const int memoHeight = qMax(20, (listsBottom - top - 2 * (LabelHeight + 2)) / 2);
    // The check box sits at the right end of the heading row, above the list it concerns.
    const int checkWidth = 140;
    Label2->setGeometry(Margin, top, qMax(0, memoWidth - checkWidth), LabelHeight);
    chkViewMdb->setGeometry(Margin + qMax(0, memoWidth - checkWidth), top - 3, checkWidth, LabelHeight + 6);
    Memo1->setGeometry(Margin, top + LabelHeight + 2, memoWidth, memoHeight);
    // geometry().bottom() is the last pixel row, so the second heading starts right under Memo1.
    // With 203-high lists, Memo1 spans 28 to 230 and Label3 starts at 231.
    const int second = Memo1->geometry().bottom() + 1;
    Label3->setGeometry(Margin, second, memoWidth, LabelHeight);
    Memo2->setGeometry(Margin, second + LabelHeight + 2, memoWidth, memoHeight);
}

void TfrmTrack::btnPauseClick()
{
    if (!FrmCom) return;
    // Decided by the link's own state, not by the button text, so the button matches the link
    // after each click even when it was paused elsewhere.
    if (FrmCom->LinkState.CommPaused) {
        FrmCom->SetPaused(false);
        btnPause->setText(runningCaption_);
    } else {
        FrmCom->SetPaused(true);
        btnPause->setText(pausedCaption_);
    }
}

void TfrmTrack::btnClrClick()
{
    // Empties the sent and received lists and resets the link's counters.
    clearList(sent_);
    clearList(received_);
    if (FrmCom) FrmCom->ResetCounters();
}

void TfrmTrack::lbERateDblClick()
{
    if (FrmCom) FrmCom->ResetCounters();
}

void TfrmTrack::chkViewMdbClick()
{
    grpVMdb->setVisible(chkViewMdb->isChecked());
    layoutRows();
}

void TfrmTrack::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // From here on, addLine queues lines instead of writing them.
    drawn_ = false; // hidden or minimised
}

void TfrmTrack::showEvent(QShowEvent* event)
{
    // Set before the queues are written out, so lines that arrive from here on are appended
    // directly.
    drawn_ = true;
    for (TTraceList* list : {&sent_, &received_, &requests_}) writeWaiting(*list);
    // Rewritten only when a frame arrived while the window was hidden.
    if (pollLine_.stale) showPollLine();
    // Spontaneous shows (restoring from the task bar) are not the form being shown.
    if (!event->spontaneous()) FormShow();
    QWidget::showEvent(event);
}

void TfrmTrack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

bool TfrmTrack::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbERate && event->type() == QEvent::MouseButtonDblClick) {
        lbERateDblClick();
        // The double-click is consumed, so the label gets no further handling of it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
