// The YD/T protocol choice: it steps through the same poll cycle as the Modbus master but
// builds no frame, so the line stays silent, and it accepts nothing.
#pragma once

#include "model/uCabinetValues.h"

#include <cstdint>
#include <functional>

class TYDT_V31 {
public:
    // Its current values are those valuesOf gives for the address it asks.
    explicit TYDT_V31(std::function<TCabinetValues&(int)> valuesOf);
    // Steps the link's poll step (1 to the poll cycle's length); a new cycle asks pollAddr.
    void BuildNextRequest(uint8_t& pollStep, int pollAddr);
    bool CheckReply(const uint8_t*, int) { return false; }

    std::function<TCabinetValues&(int)> ValuesOf;
    TCabinetValues* CurValues;
    uint16_t CurAddr = 1;
    uint8_t CommandCode = 0;
    int32_t FrameLen = 0;
    uint8_t Pending[10] = {}; // its own request table, which nothing fills
};
