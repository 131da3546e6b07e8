/*
 * Drives a TFrmCom link form without a window. The constructor fixes the address, speed and pace
 * and follows the form's signals. Open opens the port and, for a connection still being made,
 * waits for it. RunUntil, WaitBack and waitConnected each spin a local event loop, checked by a
 * short timer, until a condition, a cycle limit, silence or a caught signal ends it. Each accepted
 * reply restarts lastAnswer_ and records its function and first register in answered_, which
 * Silent and Answered then read.
 */
#include "cli/uHeadlessLink.h"

#include "cli/uCommandOutput.h"
#include "cli/uSignalWatch.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uLocalPara.h"
#include "comm/uOpenFailure.h"

#include <QEventLoop>
#include <QTimer>

namespace {
// For example, function 4 and register 30001 give "4:30001", the same form Answered looks up.
QString key(int func, int32_t startReg) { return QStringLiteral("%1:%2").arg(func).arg(startReg); }

// The speed of a headless run: --baud, else the settings file's, else the line's default.
int lineSpeed(const TCmdLine& options)
{
    if (options.Baud > 0) return options.Baud;
    int32_t fileBaud = 0;
    // The settings value counts only when it parses and is positive; an unparsable or zero
    // BaudRate falls through to 2400.
    if (ParseProfileInt(ReadProfileString("LocalPara", "BaudRate", QString()), fileBaud) && fileBaud > 0)
        return fileBaud;
    return 2400;
}
} // namespace

THeadlessLink::THeadlessLink(const TCmdLine& options)
    : address_(options.Address), port_(options.Port), baud_(lineSpeed(options))
{
    LocalPara.curProtocol = 0; // the cabinets speak Modbus; the link form takes it at its creation
    com_ = std::make_unique<TFrmCom>();
    com_->SetDevAddr(address_);
    com_->SetFastLineForRun(options.Fast);
    if (options.TimeoutMs > 0) com_->SetNetTimeoutMs(options.TimeoutMs);
    // The first poll cycle asks the chosen address, not the default one.
    com_->Modbus->SetCurrentAddress(static_cast<uint16_t>(address_));
    // The connections are kept in links_ so that the destructor can drop them before com_ goes;
    // signals sent while the form is destroyed then reach no lambda holding this.
    links_ << QObject::connect(com_.get(), &TFrmCom::ReplyAccepted, [this] { replyAccepted(); })
           << QObject::connect(com_.get(), &TFrmCom::PollCycleEnded, [this] { ++cycles_; })
           << QObject::connect(com_.get(), &TFrmCom::RequestDropped, [this](const TLinkRequest& r) {
                  ++dropped_;
                  // The cabinet's own exception is an answer; a gateway's is not.
                  if (r.refused) lastAnswer_.restart();
              });
}

THeadlessLink::~THeadlessLink()
{
    links_.Disconnect();
    com_.reset();
}

bool THeadlessLink::Open(const QString& doing, const QString& after, bool retryUnreachable)
{
    try {
        com_->OpenPort(port_, baud_);
    } catch (const ECommsError& e) {
        // The window's text: the port's message, the device and the system's reason, the hint
        // for a refused permission; one line each.
        QString error = OpenFailureText(e);
        // Names the port when the exception carries none, so the message still says which port
        // failed.
        if (e.Port.isEmpty()) error += QStringLiteral("\nPort %1").arg(port_);
        // Every line after the first gets the "zyrtool: " prefix, so a message of several lines
        // reads as separate tool lines.
        error.replace(QLatin1Char('\n'), QStringLiteral("\nzyrtool: "));
        Say(error);
        return false;
    }
    // A network port can still be connecting when OpenPort returns; waitConnected holds the
    // command until the connection stands or fails.
    if (com_->PortConnecting() && !waitConnected(retryUnreachable)) return false;
    lastAnswer_.start();
    Say(QStringLiteral("%1 cabinet %2 on %3").arg(doing, QString::number(address_), port_) + after);
    return true;
}

bool THeadlessLink::waitConnected(bool retryUnreachable)
{
    // The connection is made in the background; the command begins once it stands, or ends
    // with the endpoint and the reason when it cannot be made.
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!com_->PortConnecting() || TSignalWatch::Caught() != 0) loop.quit();
    });
    check.start();
    loop.exec();
    // Success needs all three: open, no longer connecting, not lost.
    if (com_->PortOpen() && !com_->PortConnecting() && !com_->PortLost()) return true;
    const QString reason = com_->LostReason();
    // With retry, an unreachable endpoint is reported and the port is left open for the link to
    // try again. The interval is ReopenTicks divided by 10, given in seconds. The command goes on
    // as if connected.
    if (retryUnreachable && TSignalWatch::Caught() == 0 && com_->PortLost()) {
        Say(QStringLiteral("cannot connect to %1: %2; trying again every %3 s")
                .arg(port_, reason.isEmpty() ? QStringLiteral("no answer") : reason)
                .arg(TFrmCom::ReopenTicks / 10));
        return true;
    }
    // Otherwise the port is closed before false is returned, so the link stops trying it.
    com_->ClosePort();
    Say(QStringLiteral("cannot connect to %1: %2").arg(port_, reason.isEmpty() ? QStringLiteral("stopped") : reason));
    return false;
}

QString THeadlessLink::NoAnswer(const QString& what) const
{
    return WithReason(QStringLiteral("the cabinet at address %1 on %2 did not answer %3")
                          .arg(QString::number(address_), port_, what));
}

QString THeadlessLink::WithReason(const QString& text) const
{
    if (!com_ || com_->SilenceReason().isEmpty()) return text;
    return text + QStringLiteral(": ") + com_->SilenceReason();
}

bool THeadlessLink::WaitBack(int ms)
{
    const auto back = [this] { return com_->PortOpen() && !com_->PortConnecting() && !com_->PortLost(); };
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (back() || clock.elapsed() > ms || TSignalWatch::Caught() != 0) loop.quit();
    });
    check.start();
    // When the link is already back, no loop runs and the answer is immediate.
    if (!back()) loop.exec();
    // The time away is no silence of the cabinet's.
    if (back()) lastAnswer_.restart();
    return back();
}

bool THeadlessLink::PortOpen() const { return com_ && com_->PortOpen(); }

void THeadlessLink::Close()
{
    if (com_) com_->ClosePort();
}

// Before lastAnswer_ is first started (in Open or by a reply), the link is never taken as silent.
bool THeadlessLink::Silent() const { return lastAnswer_.isValid() && lastAnswer_.elapsed() > SilenceLimitMs; }

void THeadlessLink::replyAccepted()
{
    lastAnswer_.restart();
    if (com_ && com_->Modbus) answered_.insert(key(com_->Modbus->ReqFunc, com_->Modbus->ReqStartReg));
}

bool THeadlessLink::Answered(int func, int32_t startReg) const
{
    return answered_.contains(key(func, startReg));
}

bool THeadlessLink::SlotRequestActive() const { return com_ && com_->SlotRequestTaken(); }

void THeadlessLink::FillSlot(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value)
{
    // The reply's ownership passes to DeleteWhenFinished, so it is freed once finished and nobody
    // waits on it.
    DeleteWhenFinished(Ask(slot, func, startReg, count, value).release());
}

std::unique_ptr<TLinkReply> THeadlessLink::Ask(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value)
{
    TLinkAsk a;
    a.slot = slot;
    a.addr = address_;
    a.func = func;
    a.startReg = startReg;
    a.count = count;
    a.value = value;
    a.source = QStringLiteral("headless");
    return std::unique_ptr<TLinkReply>(com_->Ask(a));
}

bool THeadlessLink::RunUntil(const std::function<bool()>& done, int maxCycles)
{
    // The limit is relative to the count at the call. With cycles_ at 5 and maxCycles 3, the loop
    // quits once cycles_ passes 8.
    const int limit = cycles_ + maxCycles;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        } else if (cycles_ > limit || !com_->PortOpen() || Silent() || TSignalWatch::Caught() != 0) {
            loop.quit();
        }
    });
    check.start();
    // The condition is checked once before looping, so one that already holds returns true without
    // waiting for the first 20 ms tick.
    if (done()) return true;
    // A signal already caught ends the wait at once with false, before any loop runs.
    if (TSignalWatch::Caught() != 0) return false;
    loop.exec();
    return met;
}
