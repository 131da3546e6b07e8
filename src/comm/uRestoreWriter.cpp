#include "comm/uRestoreWriter.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"

namespace {
constexpr int StepMs = 100;
constexpr int EnableSlot = 1, WriteSlot = 2, ReadSlot = 3;
} // namespace

TRestoreWriter::TRestoreWriter(int address, const QString& source, QObject* parent)
    : QObject(parent), address_(address), source_(source)
{
    timer_.setInterval(StepMs);
    connect(&timer_, &QTimer::timeout, this, &TRestoreWriter::Step);
}

TRestoreWriter::~TRestoreWriter()
{
    if (running_) takeBackSlots();
    links_.Disconnect();
}

bool TRestoreWriter::Start(std::vector<TItem> items)
{
    if (running_ || items.empty() || !FrmCom || !FrmCom->PortOpen()) return false;
    items_ = std::move(items);
    refusals_.clear();
    next_ = 0;
    running_ = true;
    cancelled_ = false;
    inFlight_ = false;
    end_ = TEnd::Done;
    listen();
    timer_.start();
    Step();
    return true;
}

void TRestoreWriter::Cancel()
{
    if (!running_) return;
    cancelled_ = true;
    if (!inFlight_) stop(TEnd::Cancelled);
}

void TRestoreWriter::Step()
{
    if (!running_) return;
    if (!FrmCom || !FrmCom->PortOpen()) {
        stop(TEnd::PortLost);
        return;
    }
    if (!inFlight_) {
        if (cancelled_) {
            stop(TEnd::Cancelled);
            return;
        }
        if (next_ >= int(items_.size())) {
            stop(TEnd::Done);
            return;
        }
    }
    if (++idleTicks_ > StallSeconds * 1000 / StepMs) {
        stop(TEnd::NoAnswer);
        return;
    }
    if (inFlight_) return;
    // A paused link takes no write: the register waits, and a pause longer than the stall
    // ends the restore with the rest not sent, as a silent cabinet does.
    if (FrmCom->LinkState.CommPaused) return;
    // A window's own read may hold a slot for a moment: the register waits until all three are
    // free, so that its requests go in whole. Nothing has been sent yet, so this is no retry.
    for (int slot : {EnableSlot, WriteSlot, ReadSlot})
        if (!FrmCom->SlotFree(slot)) return;
    queueCurrent();
}

void TRestoreWriter::queueCurrent()
{
    const TItem& item = items_[size_t(next_)];
    TGuardedWriteAsk write;
    write.addr = address_;
    write.source = source_;
    write.reg = item.reg;
    write.words = {item.value};
    write.enableSlot = EnableSlot;
    write.writeSlot = WriteSlot;
    write.readSlot = ReadSlot;
    TLinkReply* reply = FrmCom->GuardedWrite(write);
    if (reply->error() == TLinkReply::Refused) {
        // Turned away before anything was queued: the register waits for the next step.
        delete reply;
        return;
    }
    reply_ = reply;
    connect(reply, &TLinkReply::finished, this, [this, reply] { replyFinished(reply); });
    inFlight_ = true;
    writeBuilt_ = writeAcked_ = readBuilt_ = false;
    idleTicks_ = 0;
    Q_EMIT Writing(next_);
}

// What became of the register in hand: its read-back equal or not, refused by the cabinet (an
// answer: the run goes on), or unanswered or dropped with the port (the run ends).
void TRestoreWriter::replyFinished(TLinkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_) return;
    reply_ = nullptr;
    if (!running_ || !inFlight_) return;
    const int readBack = reply->values().empty() ? -1 : reply->values().front();
    if (reply->error() == TLinkReply::NoError) {
        verdictDone(TWriteVerdict::ReadBackEqual, readBack);
    } else if (reply->differingRegister() != 0) {
        verdictDone(TWriteVerdict::ReadBackDifferent, readBack);
    } else if (reply->error() == TLinkReply::Exception) {
        refusals_[next_] = reply->exceptionCode();
        verdictDone(TWriteVerdict::Refused, -1);
    } else {
        // One of its own requests went unanswered after its attempts (or was dropped with the
        // port): the cabinet is not to be trusted with the rest.
        stop(TEnd::NoAnswer);
    }
}

int TRestoreWriter::slotOf(const TLinkRequest& r) const
{
    if (!running_ || !inFlight_ || r.addr != address_ || r.source != source_) return 0;
    const int reg = items_[size_t(next_)].reg;
    if (r.slot == EnableSlot && r.func == 6 && r.startReg == RegWriteEnable) return EnableSlot;
    if (r.slot == WriteSlot && r.func == 6 && r.startReg == reg) return WriteSlot;
    if (r.slot == ReadSlot && r.func == 3 && r.startReg == reg && r.count == 1) return ReadSlot;
    return 0;
}

void TRestoreWriter::RequestBuilt(const TLinkRequest& request)
{
    const int slot = slotOf(request);
    if (slot == WriteSlot) writeBuilt_ = true;
    if (slot == ReadSlot) readBuilt_ = true;
    if (slot != 0) idleTicks_ = 0;
}

void TRestoreWriter::ReplyAccepted(const TLinkRequest& request, const uint16_t*, int)
{
    const int slot = slotOf(request);
    if (slot == 0) return;
    idleTicks_ = 0;
    if (slot == WriteSlot) writeAcked_ = true;
}

void TRestoreWriter::verdictDone(TWriteVerdict verdict, int readBack)
{
    const int index = next_;
    inFlight_ = false;
    ++next_;
    Q_EMIT Verdict(index, int(verdict), readBack);
    // The next register is queued from the event loop, not inside the link's handler.
    QMetaObject::invokeMethod(this, &TRestoreWriter::Step, Qt::QueuedConnection);
}

// The reply of the register in hand tells what became of its requests.
void TRestoreWriter::RequestDropped(const TLinkRequest&) {}

uint8_t TRestoreWriter::RefusalCode(int index) const
{
    const auto it = refusals_.find(index);
    return it == refusals_.end() ? 0 : it->second;
}

void TRestoreWriter::LinkBroken()
{
    if (running_) stop(TEnd::PortLost);
}

void TRestoreWriter::takeBackSlots()
{
    // Only the requests this run queued and the link has not taken yet.
    if (!inFlight_ || !reply_) return;
    TLinkReply* reply = reply_.data();
    reply_ = nullptr;
    if (FrmCom) FrmCom->TakeBack(reply);
    reply->deleteLater();
}

void TRestoreWriter::stop(TEnd end)
{
    if (!running_) return;
    takeBackSlots();
    const bool wentOut = inFlight_ && writeBuilt_;
    const int first = next_;
    running_ = false;
    inFlight_ = false;
    end_ = end;
    timer_.stop();
    links_.Disconnect();
    next_ = int(items_.size());
    for (int i = first; i < int(items_.size()); ++i)
        Q_EMIT Verdict(i, int(i == first && wentOut ? TWriteVerdict::NoAnswer : TWriteVerdict::NotSent), -1);
    QMetaObject::invokeMethod(this, [this, end] { Q_EMIT Finished(end); }, Qt::QueuedConnection);
}

// Follows the run's link from now on (no link, nothing to follow).
void TRestoreWriter::listen()
{
    FollowRequests(links_, this);
    if (FrmCom) links_ << QObject::connect(FrmCom, &TFrmCom::LinkBroken, [this] { this->LinkBroken(); });
}
