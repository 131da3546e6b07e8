/*
 * Builds a fixed-size dialog of three framed panels holding the mask rows (label, hexadecimal word
 * field, Edit button), keeps the widgets in the channel-ordered arrays labels_, edits_ and
 * buttons_, and copies them into the named members. A one-second timer shows the received words
 * while the link port is open. Every ReadEvery ticks it also queues one read of MaskChannelCount
 * holding registers from RegMaskFirst. It enables the Edit buttons once shown_() reports
 * MasksKnown. An Edit press records the channel and its received word and runs TFrmSetBit modally
 * through the shared context. The constructor also registers a probe so the password grace rule
 * can ask whether any mask window is visible.
 */
#include "settings/uFrmMask.h"
#include "ui/uWindowContext.h"

#include "model/UShareData.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "settings/UFrmSetBit.h"
#include "settings/uMaskBitNames.h"
#include "ui/uCaptions.h"
#include "ui/uGraceWindows.h"
#include "ui/uGuard.h"
#include "ui/uHexEdit.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uUiSeam.h"
#include "ui/uWindowCaptions.h"
#include "ui/uWindowFlags.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {
// Combined with ReadCountdown, reads go out on ticks 1, 5, 9 and so on. After a read the countdown
// is set to 3, and it then runs 3, 2, 1, 0 before the next read.
constexpr int ReadEvery = 4; // ticks of one second
// Modbus function 3, read holding registers.
constexpr uint8_t FuncReadHolding = 3;

// For the password grace rule: is a mask window shown?
bool maskWindowShown()
{
    // Scans every top-level widget, so any visible TfrmMask counts, not just this instance.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmMask*>(w) && w->isVisible()) return true;
    return false;
}

// Geometry of one row of a panel: label, word, Edit button.
constexpr int RowPitch = 32;
constexpr int PanelWidth = 330;
constexpr int LabelWidth = 170;

// For example, 4 rows give 12 + 4 × 32 = 140 pixels and 2 rows give 76.
int panelHeight(int rows) { return 12 + rows * RowPitch; }
} // namespace

TfrmMask::TfrmMask(TWindowContext& context, QWidget* parent)
    : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("frmMask"));
    const char* labelNames[10] = {"Label1", "Label2", "Label3", "Label4", "Label5",
                                  "Label6", "Label7", "Label8", "Label9", "Label10"};
    const char* editNames[10] = {"edtState01", "edtState02", "edtState03", "edtState04", "edtAlarm01",
                                 "edtAlarm02", "edtAlarm03", "edtAlarm04", "edtMnState", "edtMnAlarm"};
    const char* buttonNames[10] = {"btnEdt01", "btnEdt02", "btnEdt03", "btnEdt04", "btnEdt05",
                                   "btnEdt06", "btnEdt07", "btnEdt08", "btnEdt09", "btnEdt10"};
    // Panel1 holds the four UPS state words, Panel2 the four alarm words, Panel3 the two
    // words of the monitor system.
    struct PanelPlace {
        QFrame** panel;
        const char* name;
        int first, rows;
    } const panels[3] = {{&Panel1, "Panel1", 0, 4}, {&Panel2, "Panel2", 4, 4}, {&Panel3, "Panel3", 8, 2}};
    // Panels stack with a 6-pixel gap. Panel1 sits at 8 and the next top is 8 + 140 + 6 = 154.
    // Panel2 sits at 154 and the next top is 300. Panel3 sits at 300 and the final top is 382.
    int top = 8;
    for (const PanelPlace& p : panels) {
        QFrame* panel = MakeNamed<QFrame>(this, p.name, QRect(8, top, PanelWidth, panelHeight(p.rows)));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Raised);
        *p.panel = panel;
        for (int i = 0; i < p.rows; ++i) {
            // n is the channel index across all panels (0 to 9). The button passes n + 1 because
            // btnEdtClick counts channels from 1.
            const int n = p.first + i;
            const int y = 10 + i * RowPitch;
            labels_[n] = MakeNamed<QLabel>(panel, labelNames[n], QRect(12, y + 2, LabelWidth, 22));
            edits_[n] = MakeCodeField(panel, editNames[n]);
            edits_[n]->setGeometry(12 + LabelWidth + 6, y, 64, 26);
            edits_[n]->setFocusPolicy(Qt::ClickFocus); // shown words, not the first stop of the window
            buttons_[n] =
                MakeNamed<QPushButton>(panel, buttonNames[n], QRect(PanelWidth - 12 - 64, y, 64, 26));
            buttons_[n]->setAutoDefault(false);
            connect(buttons_[n], &QPushButton::clicked, this, [this, n] { btnEdtClick(n + 1); });
        }
        top += panelHeight(p.rows) + 6;
    }
    // An 8-pixel margin on each side; with the heights above the window is 346 by 384.
    setFixedSize(PanelWidth + 16, top + 2);

    QLabel** labelMembers[10] = {&Label1, &Label2, &Label3, &Label4, &Label5,
                                 &Label6, &Label7, &Label8, &Label9, &Label10};
    QLineEdit** editMembers[10] = {&edtState01, &edtState02, &edtState03, &edtState04, &edtAlarm01,
                                   &edtAlarm02, &edtAlarm03, &edtAlarm04, &edtMnState, &edtMnAlarm};
    QPushButton** buttonMembers[10] = {&btnEdt01, &btnEdt02, &btnEdt03, &btnEdt04, &btnEdt05,
                                       &btnEdt06, &btnEdt07, &btnEdt08, &btnEdt09, &btnEdt10};
    for (int n = 0; n < 10; ++n) {
        *labelMembers[n] = labels_[n];
        *editMembers[n] = edits_[n];
        *buttonMembers[n] = buttons_[n];
    }

    tmr1 = Named(new QTimer(this), "tmr1");
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });

    SetGraceWindowProbe(TGraceWindow::Mask, maskWindowShown);
    // FormCreate disables the Edit buttons until a mask word is known. The timer starts last,
    // after every widget exists.
    FormCreate();
    ApplyCaptions();
    tmr1->start();
}

void TfrmMask::FormCreate()
{
    for (QPushButton* b : buttons_) b->setEnabled(false);
}

void TfrmMask::ApplyCaptions()
{
    ApplyCaptionTable({WindowCaptionRow(this),
                       {Label1, "UPS State1", "整机状态位信息1"},
                       {Label2, "UPS State2", "整机状态位信息2"},
                       {Label3, "UPS State3", "整机状态位信息3"},
                       {Label4, "UPS State4", "整机状态位信息4"},
                       {Label5, "UPS Alarm1", "整机告警位信息1"},
                       {Label6, "UPS Alarm2", "整机告警位信息2"},
                       {Label7, "UPS Alarm3", "整机告警位信息3"},
                       {Label8, "UPS Alarm4", "整机告警位信息4"},
                       {Label9, "Monitor System State", "监控系统状态位信息"},
                       {Label10, "Monitor System Alarm", "监控系统告警位信息"}});
    for (QPushButton* b : buttons_) b->setText(QStringLiteral("Edit"));
}

void TfrmMask::FormShow()
{
    ShowWords();
    ApplyCaptions();
}

void TfrmMask::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only application-initiated shows refresh the words and captions; window-system re-exposures
    // do not.
    if (!event->spontaneous()) FormShow();
}

void TfrmMask::ShowWords()
{
    // Each field shows the last received value from shown_(), not the value from the last
    // bit-window edit.
    for (int n = 0; n < MaskChannelCount; ++n) SetHexWord(edits_[n], shown_().MaskWords[n]);
}

// With the port open: the words, and every fourth tick a read of all ten from slot 1 when it
// is free. Whether the port is open or not: the Edit buttons once a mask word has come.
void TfrmMask::tmr1Timer()
{
    if (LinkPortOpen()) {
        ShowWords();
        // A read is due at zero. The countdown only moves while the port is open, so it stays due
        // across a closed port.
        if (ReadCountdown <= 0) {
            ReadCountdown = ReadEvery - 1;
            // The first argument is request slot 1.
            QueueRequest(1, FuncReadHolding, RegMaskFirst, MaskChannelCount);
        } else {
            --ReadCountdown;
        }
    }
    // Buttons are enabled whether or not the port is open, and nothing here disables them again.
    if (shown_().MasksKnown)
        for (QPushButton* b : buttons_) b->setEnabled(true);
}

void TfrmMask::btnEdtClick(int channel)
{
    // Channels outside 1 to MaskChannelCount are ignored without opening anything.
    if (channel < 1 || channel > MaskChannelCount) return;
    MaskChannel = static_cast<uint8_t>(channel);
    // The bit window always starts from the received word, not from the value a previous edit
    // closed with.
    MaskValue = shown_().MaskWords[channel - 1];
    // The password grace period is restarted before the bit window opens.
    context_.RestartPswGrace();
    auto* dlg = new TFrmSetBit(context_, this, MaskChannel, MaskValue);
    context_.ExecModal(dlg);
    // The dialog is read after ExecModal returns and is deleted here.
    MaskValue = dlg->MaskValue;
    delete dlg;
}
