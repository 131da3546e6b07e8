#include "comm/uNextRequest.h"

#include "comm/uPollSteps.h"

#include <algorithm>
#include <iterator>

bool TNextRequest::Choose(TReqSlot* slots, TLinkState& state, uint16_t lastAddr, const TPollTurn& poll)
{
    CycleEndedAt = 0;
    TLinkRequest& r = Request;
    r.slot = 0;
    r.group = 0;
    r.ticket = 0;
    r.source.clear();
    r.sent = false;
    r.refused = false;
    for (int i = 1; i <= ReqSlotCount; ++i) {
        TReqSlot& s = slots[i];
        if (s.Pending == 0) continue;
        s.Pending = 0;
        r.addr = s.Addr;
        r.func = s.Func;
        r.startReg = s.StartReg;
        r.count = s.Count;
        r.value = s.Value;
        std::fill(std::begin(words_), std::end(words_), uint16_t(0));
        std::copy(s.Words, s.Words + MaxSlotWords, words_);
        r.words = words_;
        state.MaxAttempts = 3;
        r.slot = s.FilledAs != 0 ? s.FilledAs : i;
        r.group = s.Group;
        r.source = s.Source;
        r.ticket = s.Ticket;
        s.Ticket = 0;
        // A free slot carries no group: whoever fills it next starts afresh.
        s.Group = 0;
        s.FilledAs = 0;
        s.Counter += 1;
        return true;
    }
    if (poll.held) {
        // A line-speed link asks nothing while a download holds the poll and no slot is
        // pending; at the defined pace the request asked last goes out again, but a write is
        // never sent twice so.
        return poll.repeatHeld && !IsWriteFunc(r.func);
    }
    // The background poll cycle; a new address takes effect at the start of a cycle.
    uint16_t addr = lastAddr;
    state.PollStep += 1;
    if (state.PollStep > PollCycleLength) {
        state.PollStep = 1;
        CycleEndedAt = lastAddr;
        addr = static_cast<uint16_t>(poll.addr);
    }
    r.addr = static_cast<uint8_t>(addr);
    if (state.PollStep >= 1 && state.PollStep <= PollCycleLength) {
        const TPollStep& step = PollCycle[state.PollStep - 1];
        r.func = step.func;
        r.startReg = PollStepFirstReg(step, step.moduleStride != 0 ? poll.module : 1);
        r.count = step.count;
    }
    return true;
}
