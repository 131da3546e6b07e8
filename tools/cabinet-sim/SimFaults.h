// Decides, reply by reply, which faults the cabinet injects.
#pragma once

#include "SimOptions.h"

#include <random>

namespace sim {

// The faults chosen for one reply. lateMs is the extra delay added to the turnaround, and 0 means
// none.
struct FaultPlan {
    bool drop = false;
    bool exception = false;
    bool wrongAddress = false;
    bool badCrc = false;
    bool noise = false;
    bool split = false;
    bool wrongTransaction = false;
    int lateMs = 0;
};

class FaultInjector {
public:
    FaultInjector(const Options& options, std::mt19937& random) : options_(options), random_(random) {}
    FaultPlan next();

private:
    bool roll(const FaultRate& rate, int& used);

    // Both are references, so the Options and the generator must outlive the injector. In Cabinet
    // they are members declared before faults_.
    const Options& options_;
    std::mt19937& random_;
    // How often each count-limited fault has fired so far. These counters are never reset.
    int usedDrop_ = 0, usedException_ = 0, usedWrongAddress_ = 0, usedBadCrc_ = 0, usedNoise_ = 0,
        usedSplit_ = 0, usedLate_ = 0, usedWrongTransaction_ = 0;
};

} // namespace sim
