/*
 * Turns the fault options into one plan per reply. Each fault is rolled on its own, either from a
 * fixed count of first replies or from a probability drawn from the generator shared with the
 * cabinet.
 */
#include "SimFaults.h"

namespace sim {

// A count above zero overrides the probability. With a count of 2, the first two calls fire and
// every later call never does.
bool FaultInjector::roll(const FaultRate& rate, int& used)
{
    if (rate.count > 0) {
        if (used >= rate.count) return false;
        ++used;
        return true;
    }
    if (rate.probability <= 0.0) return false;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    return uniform(random_) < rate.probability;
}

FaultPlan FaultInjector::next()
{
    FaultPlan plan;
    plan.drop = roll(options_.drop, usedDrop_);
    // A dropped reply leaves the other faults unrolled, so their counts stay unspent and no random
    // draws are consumed.
    if (plan.drop) return plan;
    plan.exception = roll(options_.exception, usedException_);
    plan.wrongAddress = roll(options_.wrongAddress, usedWrongAddress_);
    plan.badCrc = roll(options_.badCrc, usedBadCrc_);
    plan.noise = roll(options_.noise, usedNoise_);
    plan.split = roll(options_.split, usedSplit_);
    plan.wrongTransaction = roll(options_.wrongTransaction, usedWrongTransaction_);
    if (options_.lateMs > 0 && roll(options_.late, usedLate_)) plan.lateMs = options_.lateMs;
    return plan;
}

} // namespace sim
