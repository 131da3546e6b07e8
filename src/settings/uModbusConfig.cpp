/*
 * Displays the option port's baud and protocol codes for the selected cabinet in a disabled panel.
 * The codes start unread (-1) and are set only when the bound values report an Options block
 * change; a rebinding to another cabinet resets them to -1. A one-second timer, running from
 * construction, redraws the codes every tick. Every eleventh tick it queues a read of the option
 * block, but only while the window is visible; activation zeroes the countdown so the next tick
 * reads. Setting opens the set dialog behind the password guard.
 */
#include "settings/uModbusConfig.h"
#include "ui/uWindowContext.h"

#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "settings/uMobusSet.h"
#include "settings/uOptionCodes.h"
#include "ui/uCaptions.h"
#include "ui/uGuard.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uShowText.h"
#include "ui/uUiSeam.h"
#include "ui/uWidgets.h"
#include "ui/uWindowFlags.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

TfrmMdbCfg::TfrmMdbCfg(TWindowContext& context, QWidget* parent) : QWidget(parent, FixedWindowFlags), context_(context)
{
    setObjectName(QStringLiteral("frmMdbCfg"));
    setWindowTitle(QStringLiteral("OPTION Port Config"));
    setFixedSize(320, 140);
    lblBaud = MakeNamed<QLabel>(this, "lblBaud", QRect(16, 22, 100, 24));
    lblProtocol = MakeNamed<QLabel>(this, "lblProtocol", QRect(16, 56, 100, 24));
    // The codes are shown, not edited: their panel is disabled.
    pnl1 = MakeNamed<QFrame>(this, "pnl1", QRect(120, 14, 184, 74));
    pnl1->setEnabled(false);
    KeepLegibleWhenDisabled(pnl1);
    edtBaud = MakeNamed<QLineEdit>(pnl1, "edtBaud", QRect(4, 8, 176, 24));
    edtProtocol = MakeNamed<QLineEdit>(pnl1, "edtProtocol", QRect(4, 42, 176, 24));
    btnSet = MakeNamed<QPushButton>(this, "btnSet", QRect(204, 98, 100, 28));
    btnSet->setAutoDefault(false);
    connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
    tmr1 = Named(new QTimer(this), "tmr1");
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    FormCreate();
    tmr1->start(); // runs from creation; it reads only while the view is shown
}

void TfrmMdbCfg::FormCreate()
{
    // The codes are unread (-1) until the selected cabinet tells them while this view is
    // open; another cabinet selected: unread again.
    shownBaud_ = shownProtocol_ = -1;
    // Blocks other than Options are ignored, so other updates of the bound values do not touch the
    // codes.
    connect(&shown_, &TBoundValues::changed, this, [this](TValueBlock block) {
        if (block != TValueBlock::Options) return;
        shownBaud_ = shown_().OptBaud;
        shownProtocol_ = shown_().OptProtocol;
        ShowCodes();
    });
    connect(&shown_, &TBoundValues::rebound, this, [this] {
        shownBaud_ = shownProtocol_ = -1;
        ShowCodes();
    });
    ApplyCaptions();
    ShowCodes();
}

void TfrmMdbCfg::ApplyCaptions()
{
    ApplyCaptionTable({{lblBaud, "Baud Rate", "波特率"},
                       {lblProtocol, "Protocol", "通讯协议"},
                       {btnSet, "Setting", "设置"}});
}

void TfrmMdbCfg::FormShow() { ApplyCaptions(); }

void TfrmMdbCfg::FormActivate() { ReadCountdown = 0; }

void TfrmMdbCfg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

bool TfrmMdbCfg::event(QEvent* event)
{
    // Handled before the base class; activation makes the next tick read at once.
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QWidget::event(event);
}

void TfrmMdbCfg::ShowCodes()
{
    // The binding is renewed before every redraw, once a second from the timer.
    shown_.Bind();
    ShowText(edtBaud, OptBaudText(shownBaud_));
    ShowText(edtProtocol, OptProtocolText(shownProtocol_));
}

void TfrmMdbCfg::tmr1Timer()
{
    ShowCodes();
    if (ReadCountdown > 0) {
        --ReadCountdown;
        return;
    }
    // Ten waiting ticks plus the reading tick put reads eleven seconds apart; while the window is
    // hidden the countdown still cycles, but nothing is queued.
    ReadCountdown = 10;
    if (isVisible()) QueueRequest(1, 3, RegOptFirst, OptBlockCount);
}

void TfrmMdbCfg::btnSetClick()
{
    // Nothing opens when the guard refuses; the set dialog is deleted after its modal run.
    if (!GuardAction(context_, this, TGuardKind::PortAndGrace)) return;
    auto* set = new TfrmMdbSet(context_, this);
    context_.ExecModal(set);
    delete set;
}
