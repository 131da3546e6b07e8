/*
 * A run-time dialog with three counters, for the rectifier, battery and fan, each showing elapsed
 * hours and a limit from the selected cabinet's record. Its one-second timer runs only between a
 * programmatic show and hide. Each tick redraws the six values, and every eleventh tick queues a
 * read of the run-time block. Each Set button passes the service code guard and opens a register
 * editor preloaded with that counter's two registers and current values.
 */
#include "settings/uRunTime.h"
#include "ui/uWindowContext.h"

#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "settings/uEdtMdRegist.h"
#include "ui/uCaptions.h"
#include "ui/uGuard.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uUiSeam.h"
#include "ui/uWidgets.h"
#include "ui/uWindowCaptions.h"
#include "ui/uWindowFlags.h"

#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {
// Each counter takes 84 pixels, a 78-pixel group and a 6-pixel gap, so the groups start at 8, 92
// and 176 and the window is 12 + 3 × 84 = 264 high.
constexpr int GroupHeight = 84;

// One counter: a disabled group with the elapsed time and the limit, and its Set button
// beside the group (inside it the button would be disabled too).
QGroupBox* makeCounter(QWidget* parent, int top, const char* group, const char* runLabel, const char* runEdit,
                       const char* limitLabel, const char* limitEdit, const char* button, QLabel*& lblRun,
                       QLineEdit*& edtRun, QLabel*& lblLimit, QLineEdit*& edtLimit, QPushButton*& btn)
{
    auto* g = MakeNamed<QGroupBox>(parent, group, QRect(12, top, 380, GroupHeight - 6));
    g->setEnabled(false);
    KeepLegibleWhenDisabled(g);
    lblRun = MakeNamed<QLabel>(g, runLabel, QRect(12, 22, 200, 22));
    edtRun = MakeNamed<QLineEdit>(g, runEdit, QRect(220, 20, 148, 24));
    lblLimit = MakeNamed<QLabel>(g, limitLabel, QRect(12, 50, 200, 22));
    edtLimit = MakeNamed<QLineEdit>(g, limitEdit, QRect(220, 48, 148, 24));
    // Parented to the dialog at top + 30, right of the group's edge at 12 + 380 = 392.
    btn = MakeNamed<QPushButton>(parent, button, QRect(404, top + 30, 90, 28));
    btn->setAutoDefault(false);
    return g;
}
} // namespace

TfrmRunTime::TfrmRunTime(TWindowContext& context, QWidget* parent) : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("frmRunTime"));
    // 506 wide: the groups end at 392 and the buttons at 404 + 90 = 494.
    setFixedSize(506, 12 + 3 * GroupHeight);
    grpRect = makeCounter(this, 8, "grpRect", "lblRuntime", "edtRuntime", "lblLimit", "edtLimit", "btnSet",
                          lblRuntime, edtRuntime, lblLimit, edtLimit, btnSet);
    grpBatt = makeCounter(this, 8 + GroupHeight, "grpBatt", "lblBattRun", "edtBattRun", "lblBattLimit",
                          "edtBattLimit", "btnSetBatt", lblBattRun, edtBattRun, lblBattLimit, edtBattLimit,
                          btnSetBatt);
    grpFan =
        makeCounter(this, 8 + 2 * GroupHeight, "grpFan", "lblFanRun", "edtFanRun", "lblFanLimit",
                    "edtFanLimit", "btnSetFan", lblFanRun, edtFanRun, lblFanLimit, edtFanLimit, btnSetFan);
    connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
    connect(btnSetBatt, &QPushButton::clicked, this, [this] { btnSetBattClick(); });
    connect(btnSetFan, &QPushButton::clicked, this, [this] { btnSetFanClick(); });
    tmr1 = Named(new QTimer(this), "tmr1");
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    ApplyCaptions();
}

void TfrmRunTime::ApplyCaptions()
{
    ApplyCaptionTable({WindowCaptionRow(this),
                       {btnSet, "Set", "设置"},
                       {btnSetBatt, "Set", "设置"},
                       {btnSetFan, "Set", "设置"},
                       {grpRect, "Rectifier", "整流器"},
                       {grpBatt, "Battery", "电池"},
                       {grpFan, "Fan", "风扇"},
                       {lblRuntime, "Elapsed time(hour)", "已运行时间(小时)"},
                       {lblBattRun, "Elapsed time(hour)", "已运行时间(小时)"},
                       {lblFanRun, "Elapsed time(hour)", "已运行时间(小时)"},
                       {lblLimit, "Time limit(hour)", "运行时间上限(小时)"},
                       {lblBattLimit, "Time limit(hour)", "运行时间上限(小时)"},
                       {lblFanLimit, "Time limit(hour)", "运行时间上限(小时)"}});
}

void TfrmRunTime::FormShow()
{
    // Zeroed so the first tick after showing reads at once.
    ReadCountdown = 0;
    ApplyCaptions();
    ShowValues();
}

// The window reads only while it is shown: a hidden window holding slot 1 every eleven
// seconds would make other windows' one-shot requests miss their turn.
void TfrmRunTime::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    FormShow();
    // Started after FormShow has zeroed the countdown, so the first tick, a second after the show,
    // queues the read.
    tmr1->start();
}

void TfrmRunTime::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Only a programmatic hide stops the timer; minimizing is spontaneous and leaves it running.
    if (!event->spontaneous()) tmr1->stop();
}

void TfrmRunTime::ShowValues()
{
    const TUpsData& d = shown_().UpsData;
    // Run times show only their low 16 bits, so 70000 shows as 4464; the limits are shown as
    // stored.
    edtRuntime->setText(QString::number(static_cast<uint16_t>(d.UpsRunTime)));
    edtLimit->setText(QString::number(d.RectTimeLimit));
    edtBattRun->setText(QString::number(static_cast<uint16_t>(d.BattRunTime)));
    edtBattLimit->setText(QString::number(d.BattTimeLimit));
    edtFanRun->setText(QString::number(static_cast<uint16_t>(d.FanRunTime)));
    edtFanLimit->setText(QString::number(d.FanTimeLimit));
}

void TfrmRunTime::tmr1Timer()
{
    ShowValues();
    // There is no visibility check here because the timer only runs while the window is shown; ten
    // waiting ticks and one reading tick put reads eleven seconds apart.
    if (ReadCountdown != 0) {
        --ReadCountdown;
        return;
    }
    ReadCountdown = 10;
    QueueRequest(1, 3, RegRunTimeFirst, RunTimeBlockCount);
}

void TfrmRunTime::editCounter(const char* title, uint16_t reg1, uint32_t value1, uint16_t reg2,
                              uint32_t value2)
{
    // The counters use the service code guard, not the port-and-grace guard of the parameter
    // windows; a refusal opens nothing.
    if (!GuardAction(context_, this, TGuardKind::ServiceCode)) return;
    auto* editor = new TfrmEdtMdRegist(context_, this);
    editor->SetTitle(QLatin1String(title));
    // Entries are added in argument order, and their values are truncated to 16 bits.
    editor->AddEntry(reg1, static_cast<uint16_t>(value1));
    editor->AddEntry(reg2, static_cast<uint16_t>(value2));
    context_.ExecModal(editor);
    delete editor;
}

void TfrmRunTime::btnSetClick()
{
    const TUpsData& d = shown_().UpsData;
    editCounter("Edit UPS Runtime", RegUpsRunTime, d.UpsRunTime, RegRectTimeLimit, d.RectTimeLimit);
}

void TfrmRunTime::btnSetBattClick()
{
    const TUpsData& d = shown_().UpsData;
    // Battery and fan pass their limit first, so their editor lists the limit before the run time,
    // while the rectifier's lists the run time first.
    editCounter("Edit Battery Runtime", RegBattTimeLimit, d.BattTimeLimit, RegBattRunTime, d.BattRunTime);
}

void TfrmRunTime::btnSetFanClick()
{
    const TUpsData& d = shown_().UpsData;
    editCounter("Edit Fan Runtime", RegFanTimeLimit, d.FanTimeLimit, RegFanRunTime, d.FanRunTime);
}
