/*
 * Advances the poll by one request: clears the first nonzero Pending entry, moves pollStep on and,
 * on wrapping to step 1, takes pollAddr as the current address.
 */
#include "comm/uYDT_V31.h"

#include "comm/uPollSteps.h"

#include <utility>

TYDT_V31::TYDT_V31(std::function<TCabinetValues&(int)> valuesOf)
    : ValuesOf(std::move(valuesOf)), CurValues(&ValuesOf(1))
{
}

void TYDT_V31::BuildNextRequest(uint8_t& pollStep, int pollAddr)
{
    for (uint8_t& p : Pending)
        if (p) {
            p = 0;
            break;
        }
    CurValues = &ValuesOf(CurAddr);
    pollStep += 1;
    if (pollStep > PollCycleLength) {
        pollStep = 1;
        CurAddr = static_cast<uint16_t>(pollAddr);
    }
    static const uint8_t codes[PollCycleLength] = {0x43, 0x44, 0x80, 0x82, 0x84};
    // A pollStep of 255 wraps to 0, fails this check and keeps the old code.
    if (pollStep >= 1 && pollStep <= PollCycleLength) CommandCode = codes[pollStep - 1];
    FrameLen = 0;
}
