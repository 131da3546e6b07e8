/*
 * Maps parameter register numbers onto the matching fields of TUpsData and TParaSet through one
 * switch, used both to read a field as a 16-bit word and to write one. A register with no case
 * reads as 0 and is ignored on write. CopyParaSet moves the listed registers from a device record
 * into a parameter set.
 */
#include "settings/uParaRegisters.h"

#include "model/uRegisters.h"

#include <type_traits>

namespace {

// The record's field of a register, by kind.
template <class Rec, class Fn> void withRecordField(Rec& rec, int reg, Fn&& fn)
{
    // Each case calls fn with a reference to the field, const for a const record, so one table
    // serves reading and writing; two equal register values would not compile as case labels.
    switch (reg) {
    case RegParallelId: fn(rec.Para40002); break;
    case RegModuleCount: fn(rec.Para40003); break;
    case RegWorkMode: fn(rec.Para40004); break;
    case RegVoltLevel: fn(rec.Para40005); break;
    case RegFreqLevel: fn(rec.Para40006); break;
    case RegParallelAmount: fn(rec.Para40007); break;
    case ParaRegister(8): fn(rec.Para40008); break;
    case ParaRegister(9): fn(rec.Para40009); break;
    case RegBpsFreqRange: fn(rec.Para40011); break;
    case RegBpsVoltMax: fn(rec.Para40012); break;
    case RegBpsVoltMin: fn(rec.Para40013); break;
    case RegInvVoltTrim: fn(rec.Para40014); break;
    case RegBattCount: fn(rec.Para40015); break;
    case ParaRegister(16): fn(rec.Para40016); break;
    case RegBattGroups: fn(rec.Para40017); break;
    case RegBoostVoltMax: fn(rec.Para40018); break;
    case RegFloatVolt: fn(rec.Para40019); break;
    case RegEodVolt: fn(rec.Para40020); break;
    case RegBattCapacity: fn(rec.Para40021); break;
    case RegPreAlarmTime: fn(rec.Para40022); break;
    case RegMaxChgCurr: fn(rec.Para40023); break;
    case RegPowerWalkIn: fn(rec.Para40024); break;
    case RegBoostTime: fn(rec.Para40025); break;
    case RegStatusControl: fn(rec.Para40027); break;
    case RegChgTempComp: fn(rec.Para40028); break;
    case RegOperateMode: fn(rec.Para40029); break;
    case RegGridPower: fn(rec.Para40030); break;
    case RegPowerDist: fn(rec.Para40034); break;
    case RegPowerShiftDelay: fn(rec.Para40035); break;
    default: break;
    }
}

// These are 25 of the switch's 29 registers: ParaRegister(9), ParaRegister(16), RegPreAlarmTime
// and RegOperateMode keep whatever the set already held.
constexpr int CopiedRegisters[] = {
    RegParallelId,     RegModuleCount,  RegWorkMode,     RegVoltLevel,    RegFreqLevel,
    RegParallelAmount, ParaRegister(8), RegBpsFreqRange, RegBpsVoltMax,   RegBpsVoltMin,
    RegInvVoltTrim,    RegBattCount,    RegBattGroups,   RegBoostVoltMax, RegFloatVolt,
    RegEodVolt,        RegBattCapacity, RegMaxChgCurr,   RegPowerWalkIn,  RegBoostTime,
    RegStatusControl,  RegChgTempComp,  RegGridPower,    RegPowerDist,    RegPowerShiftDelay};

} // namespace

uint16_t ParaValue(const TUpsData& rec, int reg)
{
    uint16_t value = 0;
    // Wider or signed fields keep their low 16 bits: a field holding -1 reads as 0xFFFF.
    withRecordField(rec, reg, [&value](const auto& field) { value = static_cast<uint16_t>(field); });
    return value;
}

uint16_t ParaSetValue(const TParaSet& set, int reg)
{
    uint16_t value = 0;
    withRecordField(set, reg, [&value](const auto& field) { value = static_cast<uint16_t>(field); });
    return value;
}

void SetParaSetValue(TParaSet& set, int reg, uint16_t value)
{
    withRecordField(set, reg, [value](auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        // One-byte fields take only the low byte: 0x01E6 stores 0xE6.
        field = sizeof(Field) == 1 ? static_cast<Field>(value & 0xFF) : static_cast<Field>(value);
    });
}

void CopyParaSet(const TUpsData& rec, TParaSet& set)
{
    for (int reg : CopiedRegisters) SetParaSetValue(set, reg, ParaValue(rec, reg));
}
