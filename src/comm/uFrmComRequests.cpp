// The link's request calls: the slots they fill, the write groups, and the replies finished
// from what became of each request.
#include "comm/uFrmCom.h"

#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uModbusException.h"

#include <algorithm>
#include <climits>

namespace {
// Windows fill slots 1 to 4; a read that makes way goes to one of those after them, so that
// it never holds a slot a window is about to fill.
constexpr int LastWindowSlot = 4;
} // namespace

bool TFrmCom::Submit(int slot, const TReqSlot& request)
{
    if (slot < 1 || slot > ReqSlotCount || reqSlot_[slot].Pending != 0) return false;
    TReqSlot& s = reqSlot_[slot];
    // Copying request over the slot would replace its count of takings, so the count is saved here
    // and put back after the copy.
    const int32_t counter = s.Counter;
    s = request;
    s.Counter = counter;
    s.Pending = FlagOn;
    return true;
}

bool TFrmCom::MoveRead(int from, int to)
{
    // Checking from == to matters: with one slot the copy would land on itself, and then clearing
    // the source would empty it.
    if (from < 1 || from > ReqSlotCount || to < 1 || to > ReqSlotCount || from == to) return false;
    TReqSlot& a = reqSlot_[from];
    TReqSlot& b = reqSlot_[to];
    // Only a pending read may move, and only into a free slot. A write never leaves the slot it
    // was confirmed in.
    if (a.Pending == 0 || IsWriteFunc(a.Func) || b.Pending != 0) return false;
    // The destination keeps its own count of takings, as in Submit.
    const int32_t counter = b.Counter;
    b = a;
    b.Counter = counter;
    // FilledAs is set only when it is still 0. A read moved twice, 2 to 5 and then 5 to 6, still
    // records slot 2.
    if (b.FilledAs == 0) b.FilledAs = from;
    a.Pending = 0;
    a.FilledAs = 0;
    // The ticket travels with the read, so replies_ and TakeBack still find it in its new slot.
    a.Ticket = 0;
    return true;
}

void TFrmCom::Withdraw(int slot)
{
    if (slot < 1 || slot > ReqSlotCount) return;
    TReqSlot& s = reqSlot_[slot];
    // A ticket is read only from a pending slot. A slot the link has already taken is cleared but
    // finishes no reply.
    const uint32_t ticket = s.Pending != 0 ? s.Ticket : 0;
    s.Pending = 0;
    s.Group = 0;
    s.FilledAs = 0;
    s.Ticket = 0;
    if (ticket == 0) return;
    const auto it = replies_.find(ticket);
    if (it == replies_.end()) return;
    const QPointer<TLinkReply> reply = it->second;
    // The entry is erased before Fail, so no later finishAccepted or finishDropped can finish the
    // same reply again. The QPointer is null when the caller has already deleted its reply.
    replies_.erase(it);
    if (reply) reply->Fail(TLinkReply::Refused, LangText("Taken back before it went out", "发送前已撤回"));
}

void TFrmCom::TakeBackPending(int slot, uint8_t func)
{
    if (SlotValid(slot) && reqSlot_[slot].Pending != 0 && reqSlot_[slot].Func == func) Withdraw(slot);
}

bool TFrmCom::SlotFree(int slot) const
{
    return slot >= 1 && slot <= ReqSlotCount && reqSlot_[slot].Pending == 0;
}

bool TFrmCom::SlotHoldsOwnRead(int slot) const
{
    if (slot < 1 || slot > ReqSlotCount) return false;
    const TReqSlot& s = reqSlot_[slot];
    // Group 0 marks a request from Ask, because AskGroup's groups start at 1. So this is a read
    // that belongs to no write.
    return s.Pending != 0 && s.Group == 0 && !IsWriteFunc(s.Func);
}

TLinkReply* TFrmCom::newReply(const TLinkRequest& request) { return new TLinkReply(request, this); }

TReqSlot TFrmCom::slotOf(const TLinkAsk& ask) const
{
    TReqSlot s;
    s.Addr = static_cast<uint8_t>(ask.addr);
    s.Func = ask.func;
    s.StartReg = ask.startReg;
    s.Count = ask.count;
    s.Value = ask.value;
    // Words beyond MaxSlotWords are not copied, and Count is left as asked. Slot, Group and Ticket
    // stay at their defaults for the caller to set.
    const int n = std::clamp(int(ask.words.size()), 0, MaxSlotWords);
    std::copy(ask.words.begin(), ask.words.begin() + n, s.Words);
    s.Source = ask.source;
    return s;
}

// Fills slot with ask and gives it a reply to finish; a busy slot refuses it.
TLinkReply* TFrmCom::submitAsk(const TLinkAsk& ask, int slot, int group)
{
    TReqSlot s = slotOf(ask);
    s.Group = group;
    TLinkRequest r;
    r.slot = slot;
    r.addr = s.Addr;
    r.func = s.Func;
    r.startReg = s.StartReg;
    r.count = s.Count;
    r.value = s.Value;
    r.words = s.Func == 16 ? s.Words : nullptr;
    r.source = s.Source;
    r.group = group;
    TLinkReply* reply = newReply(r);
    // The ticket wraps from UINT32_MAX to 1 and never takes 0, which means "no ticket" everywhere
    // here. The ticket advances even when Submit then refuses.
    lastTicket_ = lastTicket_ == UINT32_MAX ? 1 : lastTicket_ + 1;
    s.Ticket = lastTicket_;
    if (!Submit(slot, s)) {
        // A refused reply is never put in replies_ and has no ticket, so the finish paths and
        // Withdraw never touch it.
        reply->Refuse(LinkBusyText());
        return reply;
    }
    reply->SetTicket(lastTicket_);
    replies_[lastTicket_] = reply;
    return reply;
}

TLinkReply* TFrmCom::Ask(const TLinkAsk& ask)
{
    int slot = ask.slot;
    // With slot 0 the lowest free slot is taken. If slots 1 and 2 are busy, slot 3 is used. With
    // none free, slot stays 0 and Submit refuses with the busy text.
    if (slot == 0)
        for (int i = 1; i <= ReqSlotCount && slot == 0; ++i)
            if (SlotFree(i)) slot = i;
    return submitAsk(ask, slot, 0);
}

TLinkReply* TFrmCom::Read(int addr, const QString& source, uint8_t func, int32_t startReg, int32_t count, int slot)
{
    TLinkAsk a;
    a.slot = slot;
    a.addr = addr;
    a.func = func;
    a.startReg = startReg;
    a.count = count;
    a.source = source;
    return Ask(a);
}

TLinkReply* TFrmCom::ReadRecord(int addr, const QString& source, uint16_t recordNo, int slot)
{
    TLinkAsk a;
    a.slot = slot;
    a.addr = addr;
    a.func = 20;
    a.value = recordNo;
    a.source = source;
    return Ask(a);
}

TLinkReply* TFrmCom::ReadObject(int addr, const QString& source, int objectId, int slot)
{
    TLinkAsk a;
    a.slot = slot;
    a.addr = addr;
    a.func = 43;
    a.startReg = objectId;
    a.source = source;
    return Ask(a);
}

TLinkReply* TFrmCom::Write(int addr, const QString& source, int32_t reg, const std::vector<uint16_t>& words, int slot)
{
    TLinkAsk a;
    a.slot = slot;
    a.addr = addr;
    // One word is sent with function 6 and any other count with 16. With an empty vector that
    // gives 16 with count 0 and value 0.
    a.func = words.size() == 1 ? 6 : 16;
    a.startReg = reg;
    a.count = int32_t(words.size());
    a.value = words.empty() ? 0 : words.front();
    if (a.func == 16) a.words = words;
    a.source = source;
    // A single write still goes through AskGroup, so it is turned away on a closed port or a
    // paused link, unlike a read.
    return AskGroup({a}).front();
}

std::vector<TLinkReply*> TFrmCom::AskGroup(const std::vector<TLinkAsk>& asks)
{
    std::vector<TLinkReply*> replies;
    // Each refused reply carries the request as asked, so a listener sees what was turned away.
    // Its words point into the caller's asks. replies is still empty when this runs, because every
    // check comes before the first submit.
    auto refuseAll = [&](const QString& text) {
        for (const TLinkAsk& a : asks) {
            TLinkReply* reply = newReply(TLinkRequest{});
            reply->SetRequest([&] {
                TLinkRequest r;
                r.slot = a.slot;
                r.addr = static_cast<uint8_t>(a.addr);
                r.func = a.func;
                r.startReg = a.startReg;
                r.count = a.count;
                r.value = a.value;
                r.words = a.words.empty() ? nullptr : a.words.data();
                r.source = a.source;
                return r;
            }());
            reply->Refuse(text);
            replies.push_back(reply);
        }
        return replies;
    };
    if (!PortOpen()) return refuseAll(PortOffText());
    // A write queued while the link is paused would go out whenever it resumes, long after the
    // operator has stopped expecting it.
    if (linkState_.CommPaused) return refuseAll(LinkPausedText());
    // The reads in the way, and the free slots after the write's to move them to.
    bool needed[ReqSlotCount + 1] = {};
    int highest = 0;
    for (const TLinkAsk& a : asks) {
        // A group has no automatic slot choice, so slot 0 or a slot out of range refuses the whole
        // group.
        if (a.slot < 1 || a.slot > ReqSlotCount) return refuseAll(LinkBusyText());
        needed[a.slot] = true;
        highest = std::max(highest, a.slot);
    }
    std::vector<int> inTheWay, freeAfter;
    // Example: asks for slots 1 and 2, with a window read waiting in 2. Free slots are gathered
    // only above max(2, 4) = 4, say 5 and 6, so the read moves to 5. A needed slot holding
    // anything but an own read refuses the group.
    for (int i = 1; i <= ReqSlotCount; ++i) {
        if (needed[i] && !SlotFree(i)) {
            if (!SlotHoldsOwnRead(i)) return refuseAll(LinkBusyText());
            inTheWay.push_back(i);
        } else if (!needed[i] && i > std::max(highest, LastWindowSlot) && SlotFree(i)) {
            freeAfter.push_back(i);
        }
    }
    // Every refusal comes before any read is moved, so a refused group leaves the slots as they
    // were.
    if (inTheWay.size() > freeAfter.size()) return refuseAll(LinkBusyText());
    // Moved in their order, so the link still serves them in the order they were in.
    for (size_t k = 0; k < inTheWay.size(); ++k) MoveRead(inTheWay[k], freeAfter[k]);
    // The group number wraps to 1 and skips 0, which marks own reads.
    lastGroup_ = lastGroup_ == INT32_MAX ? 1 : lastGroup_ + 1;
    // All the checks passed, so each ask fills its slot. If two asks name the same slot, the first
    // fills it and Submit refuses the second reply alone.
    for (const TLinkAsk& a : asks) replies.push_back(submitAsk(a, a.slot, lastGroup_));
    return replies;
}

void TFrmCom::TakeBack(TLinkReply* reply)
{
    // A finished reply has nothing left to take back.
    if (!reply || reply->isFinished()) return;
    // A guarded write's requests are its parts.
    if (reply->Ticket() == 0) {
        for (TLinkReply* part : reply->findChildren<TLinkReply*>(Qt::FindDirectChildrenOnly)) TakeBack(part);
        return;
    }
    // Only a pending slot is withdrawn. A request the link has already taken goes on and finishes
    // in the usual way.
    for (int i = 1; i <= ReqSlotCount; ++i)
        if (reqSlot_[i].Pending != 0 && reqSlot_[i].Ticket != 0 && reqSlot_[i].Ticket == reply->Ticket()) Withdraw(i);
}

TFrmCom::TDropCause TFrmCom::outstandingCause() const
{
    TDropCause cause;
    // Causes are ranked port first, then the cabinet's refusal, then timeout. A gateway exception
    // code without a refusal ends as Timeout but keeps its code and text.
    if (droppingForPort_) {
        cause.error = TLinkReply::PortLost;
        cause.text = LangText("Dropped: the port is closed", "已取消: 端口已关闭");
    } else if (refusedSeen_) {
        cause.error = TLinkReply::Exception;
        cause.code = exceptionSeen_;
        cause.text = ModbusExceptionText(exceptionSeen_);
    } else {
        cause.error = TLinkReply::Timeout;
        cause.code = exceptionSeen_; // a gateway's word for the silence, if it gave one
        cause.text = exceptionSeen_ != 0 ? ModbusExceptionText(exceptionSeen_)
                                         : LangText("No answer after its attempts", "多次发送后仍无应答");
    }
    return cause;
}

void TFrmCom::finishAccepted(const TLinkRequest& request, const uint16_t* regs, int count)
{
    const auto it = replies_.find(request.ticket);
    if (request.ticket == 0 || it == replies_.end()) return;
    const QPointer<TLinkReply> reply = it->second;
    replies_.erase(it);
    // A negative count gives an empty vector rather than a bad range.
    if (reply) reply->Succeed(std::vector<uint16_t>(regs, regs + std::max(count, 0)));
}

void TFrmCom::finishDropped(const TLinkRequest& request, const TDropCause& cause)
{
    const auto it = replies_.find(request.ticket);
    if (request.ticket == 0 || it == replies_.end()) return;
    const QPointer<TLinkReply> reply = it->second;
    replies_.erase(it);
    if (!reply) return;
    // The reply takes the request as it ended, so its sent and refused marks are those of the last
    // attempt.
    reply->SetRequest(request);
    reply->Fail(cause.error, cause.text, cause.code);
}
