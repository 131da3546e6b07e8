// The names of the exception codes a Modbus slave or gateway answers with, as the operator
// reads them in a message, the trace and the journal.
#pragma once

#include <QString>

#include <cstdint>

// The two codes with which a gateway says that the cabinet behind it did not answer (0x0B) or
// cannot be reached at all (0x0A): no cabinet answered, so to the link they are silence with
// a reason, not an answer.
constexpr uint8_t GatewayPathUnavailable = 0x0A;
constexpr uint8_t GatewayTargetFailed = 0x0B;
inline bool IsGatewayException(uint8_t code)
{
    return code == GatewayPathUnavailable || code == GatewayTargetFailed;
}

// "illegal data value", "gateway target device failed to respond"; an unknown code as
// "exception code 0x..".
QString ModbusExceptionName(uint8_t code);
// The name and the code: "illegal data value (exception 0x03)", "gateway target device failed to
// respond (exception 0x0B)".
QString ModbusExceptionText(uint8_t code);
