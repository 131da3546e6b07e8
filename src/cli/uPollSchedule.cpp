#include "cli/uPollSchedule.h"

#include <algorithm>

TPollSchedule::TPollSchedule(const std::vector<int>& addresses, int maxSkip) : maxSkip_(std::max(0, maxSkip))
{
    for (int a : addresses) entries_.push_back(TEntry{a, 0, 0});
}

int TPollSchedule::indexOf(int address) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].address == address) return int(i);
    return -1;
}

int TPollSchedule::After(int address)
{
    if (entries_.empty()) return address;
    const int n = int(entries_.size());
    int i = indexOf(address);
    // Every pass takes one turn off the one passed over, so the search ends within
    // maxSkip + 1 rounds even when every address is in back-off.
    for (;;) {
        i = (i + 1) % n;
        TEntry& e = entries_[size_t(i)];
        if (e.skipsLeft == 0) return e.address;
        --e.skipsLeft;
    }
}

void TPollSchedule::CycleEnded(int address, bool answered)
{
    const int i = indexOf(address);
    if (i < 0) return;
    TEntry& e = entries_[size_t(i)];
    if (answered) {
        e.misses = 0;
        e.skipsLeft = 0;
        return;
    }
    ++e.misses;
    // 1, 2, 4, ... turns: the shift stops growing well before it could overflow.
    const int doubling = 1 << std::min(e.misses - 1, 20);
    e.skipsLeft = std::min(doubling, maxSkip_);
}

void TPollSchedule::Reset()
{
    for (TEntry& e : entries_) e = TEntry{e.address, 0, 0};
}

int TPollSchedule::SkipsLeft(int address) const
{
    const int i = indexOf(address);
    return i < 0 ? 0 : entries_[size_t(i)].skipsLeft;
}
