/*
 * Gives a poll step's first register, moved by its stride for each module past the first.
 */
#include "comm/uPollSteps.h"

int32_t PollStepFirstReg(const TPollStep& step, int module)
{
    return step.firstReg + step.moduleStride * (module - 1);
}
