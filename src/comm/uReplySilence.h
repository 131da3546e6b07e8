// Whether the selected cabinet has gone silent while the line stays open: a process that
// stopped answering, a cabinet switched off behind a gateway. The port is then still open and
// the link goes on asking, so nothing but the missing replies tells it.
#pragma once

#include "comm/uPollSteps.h"

class TReplySilence {
public:
    // The 100 ms ticks of a poll cycle in which no step is answered: each step is built on one
    // tick, sent on the next, and waited for replyWaitTicks more.
    static constexpr int CycleTicks(int replyWaitTicks) { return PollCycleLength * (replyWaitTicks + 2); }

    // One 100 ms tick. asking: the link asked the cabinet during this tick (its port open and
    // connected, not paused, speaking Modbus); only such ticks count, so a paused link or a
    // closed port never makes a cabinet silent. replyWaitTicks: the link's wait for one reply.
    // True once a whole poll cycle's worth of asking has passed with no accepted reply.
    bool Tick(bool asking, int replyWaitTicks)
    {
        if (asking && askedTicks_ <= CycleTicks(replyWaitTicks)) ++askedTicks_;
        return Silent(replyWaitTicks);
    }
    bool Silent(int replyWaitTicks) const { return askedTicks_ > CycleTicks(replyWaitTicks); }
    // An accepted reply from the selected cabinet, another cabinet selected, the port opened
    // again: the count starts afresh.
    void Restart() { askedTicks_ = 0; }

private:
    int askedTicks_ = 0;
};
