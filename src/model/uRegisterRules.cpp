/*
 * Gives each register a window writes the values it may take. RegisterRule picks a range, a list
 * of choices or a bit mask by register number, and asks lookup for any other register the rule
 * depends on. RegisterRefusal checks a value against that rule and words the refusal. A register
 * with no case gets the Any rule, which allows every value.
 */
#include "model/uRegisterRules.h"

#include "model/uRegisters.h"

#include <QStringList>

namespace {

using K = TRegisterRule::TKind;

TRegisterRule range(long min, long max) { return {K::Range, min, max, {}, 0}; }
TRegisterRule choices(std::vector<uint16_t> values) { return {K::Choices, 0, 65535, std::move(values), 0}; }
// Inclusive and counting up, so step must be positive: steps(16, 20, 2) gives 16, 18, 20.
std::vector<uint16_t> steps(int first, int last, int step)
{
    std::vector<uint16_t> v;
    for (int x = first; x <= last; x += step) v.push_back(uint16_t(x));
    return v;
}

// The bits of the status-control word the switches set: charge 11, buzzer 12, boost 13.
constexpr uint16_t StatusControlBits = (1u << 11) | (1u << 12) | (1u << 13);
// Module type 1 takes 16 to 20 battery cells, the others 32 to 40.
constexpr uint16_t ModuleTypeShortString = 1;

} // namespace

TRegisterRule RegisterRule(int reg, const TRegisterLookup& lookup)
{
    // Without a lookup every other register reads 0, so the battery number offers 32 to 40 and the
    // highest charge current can only be 0.
    auto other = [&](int r) -> uint16_t { return lookup ? lookup(r) : 0; };
    switch (reg) {
    // The data set window.
    case RegWorkMode: return choices({0, 1, 4, 7, 8});
    case RegVoltLevel: return choices({220, 230, 240});
    case RegFreqLevel: return choices({50, 60});
    case RegBpsFreqRange: return choices({1, 2, 4, 5, 10});
    case RegBpsVoltMax:
        // 25 % only at the 380 V level.
        return other(RegVoltLevel) == 220 ? choices({10, 15, 20, 25}) : choices({10, 15, 20});
    case RegBpsVoltMin: return choices({65491, 65506, 65516, 65526});
    case RegInvVoltTrim: return choices({0, 10, 20, 30, 40, 50});
    case RegBattCount:
        // Module type 1 gives 16, 18, 20; any other type gives 32, 34, 36, 38, 40.
        return other(RegMdType) == ModuleTypeShortString ? choices(steps(16, 20, 2))
                                                         : choices(steps(32, 40, 2));
    case RegBattGroups: return range(1, 8);
    case RegBoostVoltMax: return choices(steps(230, 240, 1));
    case RegFloatVolt: return choices(steps(220, 229, 1));
    case RegEodVolt: return range(120, 190); // 1.20 to 1.90 V a cell, in hundredths
    case RegBattCapacity: return range(1, 2000);
    // The product is taken in long before dividing: capacity 100 with 2 groups gives 0 to 50.
    case RegMaxChgCurr: return range(0, long(other(RegBattCapacity)) * other(RegBattGroups) / 4);
    case RegBoostTime: return range(0, 600);
    case RegStatusControl: return {K::Bits, 0, 65535, {}, StatusControlBits};
    case RegParallelAmount: return range(0, 255); // a byte entry
    case RegModuleCount: return range(1, 32);
    case RegParallelId: return range(1, 14);
    case RegOperateMode: return choices({0, 1, 2});
    case RegGridPower: return range(0, 100);
    case RegPowerDist: return choices({0, 1, 2});
    case RegChgTempComp: return choices(steps(0, 7, 1));
    // The OPTION port set window.
    case RegOptBaud:
    // The baud rate register falls through and takes the same three codes as the protocol.
    case RegOptProtocol: return choices({0, 1, 2});
    // The configuration editor: its lists and switches.
    case RegBroadCast: return choices({25, 27, 28, 29, 0});
    case RegRemote:
    case RegPwrRat:
    case RegConfirm:
    case RegBtCalcBy: return choices({0, 1});
    case RegMdType: return choices({0, 1, 2});
    default: break;
    }
    // The company name and the model: one character a register, in its low byte.
    if ((reg >= RegCompanyFirst && reg < RegCompanyFirst + CompanyLength) ||
        (reg >= RegModelFirst && reg < RegModelFirst + ModelLength))
        return range(0, 255);
    return {};
}

QString RegisterRefusal(int reg, uint16_t value, const TRegisterLookup& lookup)
{
    const TRegisterRule rule = RegisterRule(reg, lookup);
    switch (rule.kind) {
    case K::Any: return {};
    case K::Range:
        if (value >= rule.min && value <= rule.max) return {};
        return QStringLiteral("%1 is outside %2 to %3").arg(value).arg(rule.min).arg(rule.max);
    case K::Choices: {
        QStringList allowed;
        // Stops at the first match, so the list of allowed values is only complete, in table
        // order, when nothing matches.
        for (uint16_t c : rule.choices) {
            if (c == value) return {};
            allowed << QString::number(c);
        }
        return QStringLiteral("%1 is not one of %2").arg(value).arg(allowed.join(QStringLiteral(", ")));
    }
    case K::Bits:
        // Any bit outside the mask refuses: bits 11, 12 and 13 make the mask 14336, so 2048 passes
        // and 2049 is refused.
        if ((value & ~rule.bits) == 0) return {};
        return QStringLiteral("%1 sets bits other than %2").arg(value).arg(rule.bits);
    }
    return {};
}
