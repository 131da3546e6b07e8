// What value each register a window writes may take: one table, read by the data set window
// for its checks and by a restore (window or headless) before it writes anything. A register
// that no window writes takes any 16-bit value here; what the windows offer is the rule.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The values other registers hold where a rule depends on them (the bypass upper limit on the
// voltage level, the battery number on the module type, the charge current on the capacity
// and the battery groups).
using TRegisterLookup = std::function<uint16_t(int reg)>;

struct TRegisterRule {
    enum class TKind { Any, Range, Choices, Bits };
    TKind kind = TKind::Any;
    long min = 0;
    long max = 65535;
    std::vector<uint16_t> choices; // Choices: the allowed values in the window's order
    uint16_t bits = 0;             // Bits: the bits the window may set
};

// The rule the register's window applies, with the other registers it depends on taken from
// lookup.
TRegisterRule RegisterRule(int reg, const TRegisterLookup& lookup);

// Empty when the rule allows value; otherwise what is wrong, e.g. "0 is outside 1 to 32",
// "5 is not one of 0, 1, 4, 7, 8".
QString RegisterRefusal(int reg, uint16_t value, const TRegisterLookup& lookup);
