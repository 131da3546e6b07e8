// The background poll cycle of the selected cabinet: when no slot is pending the link asks for
// one step after the other, in this order, one request each, and starts again at step 1 (where
// a newly selected address takes effect).
#pragma once

#include "model/uRegisters.h"

#include <cstdint>

struct TPollStep {
    uint8_t func;     // 3 or 4
    int32_t firstReg; // for a module's step: the first register of module 1's block
    int32_t count;
    // 0: the step asks about the cabinet. Otherwise it asks about the module shown on the main
    // window's module page, whose block lies this many registers on per module.
    int32_t moduleStride;
};

constexpr int PollCycleLength = 5;

// Step n (1 to PollCycleLength) is PollCycle[n - 1].
inline constexpr TPollStep PollCycle[PollCycleLength] = {
    {4, RegSystemFirst, 44, 0},               // the cabinet's system values
    {4, RegSystemTail, 31, 0},                // the rest of them
    {3, RegParaFirst, 35, 0},                 // the parameters
    {4, RegModuleFirst, 35, ModuleBlockStride}, // the shown module's block
    {4, RegMaskPoll, 11, 0},                  // the alarm mask words
};

// The first register the step asks for while module (from 1) is the one shown.
int32_t PollStepFirstReg(const TPollStep& step, int module);
