// Which cabinet of the list the metrics' poll asks next. The cabinets take their turns in list
// order, but a cabinet that stopped answering would cost every round its timeouts and slow the
// cabinets that answer: after each unanswered cycle it sits out 1, 2, 4, ... up to MaxSkip of
// its turns, and is asked in every turn again once it answers.
#pragma once

#include <vector>

class TPollSchedule {
public:
    static constexpr int DefaultMaxSkip = 16;

    explicit TPollSchedule(const std::vector<int>& addresses, int maxSkip = DefaultMaxSkip);

    // The address to ask after address, in list order; an address in back-off is passed over
    // and that pass counts as one of the turns it sits out. An address not in the list is
    // followed by the first one.
    int After(int address);
    // The cycle of address ended, answered or not.
    void CycleEnded(int address, bool answered);
    // Every address is asked in its turn again (the line came back: nothing is known).
    void Reset();
    // Turns address still sits out.
    int SkipsLeft(int address) const;

private:
    struct TEntry {
        int address = 0;
        int misses = 0;    // unanswered cycles in a row
        int skipsLeft = 0; // turns it still sits out
    };
    int indexOf(int address) const;

    std::vector<TEntry> entries_;
    int maxSkip_;
};
