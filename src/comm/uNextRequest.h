// The link's choice of what to ask next: the first pending request slot, or else the next step
// of the background poll cycle, or, while a download holds the poll, the request asked last
// once more. It builds no frame; the codec builds the frame of the request chosen.
#pragma once

#include "comm/uLinkRequest.h"
#include "comm/uLinkState.h"
#include "model/UShareData.h"

#include <cstdint>

// What the poll is told about the choice.
struct TPollTurn {
    bool held = false;      // a download holds the background poll
    bool repeatHeld = true; // held: the request asked last is asked again (the defined pace)
    int addr = 1;           // the address a new poll cycle asks
    int module = 1;         // the module whose block the module step reads
};

class TNextRequest {
public:
    TNextRequest() = default;
    TNextRequest(const TNextRequest&) = delete; // Request.words points into this object
    TNextRequest& operator=(const TNextRequest&) = delete;

    // Chooses the next request into Request; false when there is nothing to ask this turn.
    // A slot taken is freed (its group and the slot it was filled as go with it, its counter
    // counts the taking) and gets state.MaxAttempts 3; the poll steps state.PollStep.
    // lastAddr is the address asked last: the poll goes on asking it until its cycle ends.
    bool Choose(TReqSlot* slots, TLinkState& state, uint16_t lastAddr, const TPollTurn& poll);

    // The request chosen last; for function 16 its words (a slot's words, zero beyond them).
    TLinkRequest Request;
    // The address whose poll cycle ended on the last choice, 0 for none.
    int CycleEndedAt = 0;

private:
    uint16_t words_[MaxRequestWords] = {};
};
