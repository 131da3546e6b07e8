/*
 * Decodes received register words, identification bytes and records into one cabinet's
 * TCabinetRecord, and tells listeners which blocks changed. storeOne picks a handler by register
 * range and scales each raw word into its field (tenths, hundredths, low bytes or 32-bit halves).
 * It then copies the raw word into RegMirror, and blockOf names the block it belongs to. The
 * public Store methods collect the touched blocks. stored then calls NoteReply before it emits
 * changed once per block, so a cabinet that was lost emits back() ahead of its data signals.
 */
#include "model/uCabinetValues.h"

#include "model/uDataFunc.h"

#include <cstring>
#include <iterator>

namespace {
// Raw words are unsigned fixed point: tenth turns 2305 into 230.5, and hundredth turns 98 into
// 0.98.
double tenth(uint16_t v) { return v * 0.1; }
double hundredth(uint16_t v) { return v * 0.01; }
// The high byte is dropped: 0x1234 gives 0x34.
uint8_t lowByte(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

// True when reg is one of the count registers from first.
constexpr bool in(int reg, int first, int count) { return reg >= first && reg < first + count; }

// clang-format off: the register map reads best as a table
// RegSystemFirst..RegSystemLast into the device record.
void storeSystemRegister(TUpsData& d, int reg, uint16_t v)
{
    // Only the first matching range stores anything. A register that matches none stores nothing,
    // but SysState is still recomputed below.
    if (in(reg, RegInVolt, 3))
        d.InVolt[reg - RegInVolt] = tenth(v);
    else if (reg == RegInFreq)
        d.InFreq = tenth(v);
    else if (in(reg, RegInCurr, 3))
        d.InCurr[reg - RegInCurr] = tenth(v);
    else if (in(reg, RegInPF, 3))
        d.InPF[reg - RegInPF] = hundredth(v);
    else if (in(reg, RegOutVolt, 3))
        d.OutVolt[reg - RegOutVolt] = tenth(v);
    else if (reg == RegOutFreq)
        d.OutFreq = tenth(v);
    else if (in(reg, RegOutCurr, 3))
        d.OutCurr[reg - RegOutCurr] = tenth(v);
    else if (in(reg, RegOutPower, 3))
        d.OutPower[reg - RegOutPower] = tenth(v);
    else if (in(reg, RegLoadPct, 3))
        d.LoadPct[reg - RegLoadPct] = tenth(v);
    else if (in(reg, RegLoadPeak, 3))
        d.LoadPeak[reg - RegLoadPeak] = hundredth(v);
    else if (in(reg, RegBpsVolt, 3))
        d.BpsVolt[reg - RegBpsVolt] = tenth(v);
    else if (reg == RegBpsFreq)
        d.BpsFreq = tenth(v);
    else if (in(reg, RegBattVolt, 2))
        d.BattVolt[reg - RegBattVolt] = tenth(v);
    else if (in(reg, RegBattDisCurr, 2))
        d.BattDisCurr[reg - RegBattDisCurr] = tenth(v);
    else if (in(reg, RegBattChgCurr, 2))
        d.BattChgCurr[reg - RegBattChgCurr] = tenth(v);
    else if (reg == RegBattChgRate)
        d.BattChgRate = v;
    else if (reg == RegBattSupport)
        d.BattSupport = v;
    else if (reg == RegBattTemp)
        d.BattTemp = tenth(v);
    else if (reg == RegInsideTemp)
        d.InsideTemp = tenth(v);
    else if (reg == RegUpsRunTime)
        d.UpsRunTime = v;
    else if (reg == RegCmmStaH)
        d.Status.CmmStaH = v;
    else if (reg == RegCmmStaL)
        d.Status.CmmStaL = v;
    else if (reg == RegInvStaH)
        d.Status.InvStaH = v;
    else if (reg == RegInvStaL)
        d.Status.InvStaL = v;
    else if (reg == RegCmmAlmH)
        d.Status.CmmAlmH = v;
    else if (reg == RegCmmAlmL)
        d.Status.CmmAlmL = v;
    else if (reg == RegInvAlmH)
        d.Status.InvAlmH = v;
    else if (reg == RegInvAlmL)
        d.Status.InvAlmL = v;
    else if (reg == RegSysSta)
        d.Status.SysSta = v;
    else if (reg == RegSysAlm)
        d.Status.SysAlm = v;
    // SysState is rederived after every system register, not only after status words, so it always
    // follows the current Status fields.
    d.SysState = DecodeState(d.Status);
}

// Place c (1..50) of one module's block.
void storeModuleRegister(TModuleData& m, int c, uint16_t v)
{
    // Place c counts from 1 within a module's block, and the Place constants are numbered the same
    // way.
    if (in(c, PlaceBusVolt, 2))
        m.BusVolt[c - PlaceBusVolt] = tenth(v);
    else if (in(c, PlaceInvVolt, 3))
        m.InvVolt[c - PlaceInvVolt] = tenth(v);
    else if (in(c, PlaceInvCurr, 3))
        m.InvCurr[c - PlaceInvCurr] = tenth(v);
    else if (c == PlaceInvFreq)
        m.InvFreq = tenth(v);
    else if (in(c, PlaceTemp, 2))
        m.Temp[c - PlaceTemp] = tenth(v);
    else if (c == PlaceCmmStaH)
        m.Status.CmmStaH = v;
    else if (c == PlaceCmmStaL)
        m.Status.CmmStaL = v;
    else if (c == PlaceInvStaH)
        m.Status.InvStaH = v;
    else if (c == PlaceInvStaL)
        m.Status.InvStaL = v;
    else if (c == PlaceCmmAlmH)
        m.Status.CmmAlmH = v;
    else if (c == PlaceCmmAlmL)
        m.Status.CmmAlmL = v;
    else if (c == PlaceInvAlmH)
        m.Status.InvAlmH = v;
    else if (c == PlaceInvAlmL)
        m.Status.InvAlmL = v;
    else if (in(c, PlaceDcBusVolt, 2))
        m.DcBusVolt[c - PlaceDcBusVolt] = tenth(v);
    else if (c == PlaceMdSend)
        m.MdSend = v;
    else if (c == PlaceMdAccept)
        m.MdAccept = v;
    else if (c == PlaceMdAckOk)
        m.MdAckOk = v;
    else if (in(c, PlaceBattVolt, 2))
        m.BattVolt[c - PlaceBattVolt] = tenth(v);
    else if (in(c, PlaceBattDisCurr, 2))
        m.BattDisCurr[c - PlaceBattDisCurr] = tenth(v);
    else if (in(c, PlaceBattChgCurr, 2))
        m.BattChgCurr[c - PlaceBattChgCurr] = tenth(v);
    else if (c == PlaceChgRate)
        m.ChgRate = v;
    else if (c == PlaceRemainTime)
        m.RemainTime = v;
    // places 33..50 store nothing
}
// clang-format on

// Replaces one 16-bit half of a 32-bit counter, keeping the other.
void setHalf(int32_t& target, bool high, uint16_t v)
{
    // The halves are combined on the unsigned bit pattern, so a high half with bit 15 set needs no
    // signed shift. Example: target 0x00010002, high half 0xFFFF gives 0xFFFF0002, which is -65534
    // as int32.
    uint32_t u = static_cast<uint32_t>(target);
    u = high ? ((u & 0x0000FFFFu) | (uint32_t(v) << 16)) : ((u & 0xFFFF0000u) | v);
    target = static_cast<int32_t>(u);
}

// A parameter register into its field of the device record (the record names each field by
// the register it holds); registers without a field store nothing.
void storeParameter(TUpsData& d, int reg, uint16_t v)
{
    // Case n fills the field named for register RegParaFirst + n. Offsets 0, 25, 30 to 32 and
    // anything above 34 fall to default and store nothing. Cases 3 and 12 onwards keep the whole
    // word; cases 1, 2 and 4 to 11 keep only the low byte.
    switch (reg - RegParaFirst) {
    case 1: d.Para40002 = lowByte(v); break;
    case 2: d.Para40003 = lowByte(v); break;
    case 3: d.Para40004 = v; break;
    case 4: d.Para40005 = lowByte(v); break;
    case 5: d.Para40006 = lowByte(v); break;
    case 6: d.Para40007 = lowByte(v); break;
    case 7: d.Para40008 = lowByte(v); break;
    case 8: d.Para40009 = lowByte(v); break;
    case 9: d.Para40010 = lowByte(v); break;
    case 10: d.Para40011 = lowByte(v); break;
    case 11: d.Para40012 = lowByte(v); break;
    case 12: d.Para40013 = v; break;
    case 13: d.Para40014 = v; break;
    case 14: d.Para40015 = v; break;
    case 15: d.Para40016 = v; break;
    case 16: d.Para40017 = v; break;
    case 17: d.Para40018 = v; break;
    case 18: d.Para40019 = v; break;
    case 19: d.Para40020 = v; break;
    case 20: d.Para40021 = v; break;
    case 21: d.Para40022 = v; break;
    case 22: d.Para40023 = v; break;
    case 23: d.Para40024 = v; break;
    case 24: d.Para40025 = v; break;
    case 26: d.Para40027 = v; break;
    case 27: d.Para40028 = v; break;
    case 28: d.Para40029 = v; break;
    case 29: d.Para40030 = v; break;
    case 33: d.Para40034 = v; break;
    case 34: d.Para40035 = v; break;
    default: break;
    }
}
} // namespace

namespace {
// The block a register's value lands in.
TValueBlock blockOf(int reg)
{
    // The status and battery sub-ranges are tested inside the system range before it falls back to
    // Measurements, so this order matters.
    if (reg >= RegSystemFirst && reg <= RegSystemLast) {
        if (reg >= RegCmmStaH && reg <= RegSysAlm) return TValueBlock::Status;
        if (reg >= RegBattVolt && reg <= RegBattTemp) return TValueBlock::Battery;
        return TValueBlock::Measurements;
    }
    if (reg >= RegModuleFirst && reg <= RegModuleLast) return TValueBlock::Modules;
    if (reg >= RegHoldingFirst && reg <= RegHoldingLast) {
        // Masks are tested before the event-log counters. Everything else in the holding range
        // counts as Parameters.
        if (in(reg, RegMaskFirst, MaskWordCount)) return TValueBlock::Masks;
        if (reg == RegMaxRecHigh || reg == RegMaxRecLow || reg == RegAllRecHigh || reg == RegAllRecLow ||
            (reg >= RegRecCountFirst && reg <= RegRecCountLast))
            return TValueBlock::Records;
        return TValueBlock::Parameters;
    }
    if (reg >= RegConfigFirst && reg <= RegConfigLast)
        return reg == RegOptBaud || reg == RegOptProtocol ? TValueBlock::Options : TValueBlock::Configuration;
    if (reg >= RegTextFirst && reg <= RegTextLast) return TValueBlock::Texts;
    if (reg >= RegRxBufFirst && reg <= RegRxBufLast) return TValueBlock::ReceiveBuffer;
    // Such a register still reaches RegMirror in storeOne, and its reply signals the Parameters
    // block.
    return TValueBlock::Parameters; // elsewhere: kept in the mirror only
}
} // namespace

TCabinetValues::TCabinetValues(int address, QObject* parent) : QObject(parent), address_(address) {}

TValueBlock TCabinetValues::storeOne(int reg, uint16_t value)
{
    TUpsData& current = UpsData;
    if (reg >= RegSystemFirst && reg <= RegSystemLast) {
        storeSystemRegister(current, reg, value);
    } else if (reg >= RegModuleFirst && reg <= RegModuleLast) {
        // Module numbers start at 1, matching the unused entry 0 of ModuleData. Offset 0 is module
        // 1, place 1; offset ModuleBlockStride is module 2, place 1.
        const int m = (reg - RegModuleFirst) / ModuleBlockStride + 1;
        const int c = (reg - RegModuleFirst) % ModuleBlockStride + 1;
        TModuleData& md = ModuleData[m];
        storeModuleRegister(md, c, value);
        // The module's state is rederived after every word of its block, whichever place the word
        // filled.
        md.ModState = DecodeState(md.Status);
        md.Status.State = md.ModState; // a module keeps its state in the block's state byte too
    } else if (reg >= RegHoldingFirst && reg <= RegHoldingLast) {
        storeParameter(current, reg, value);
        // Each half of a 32-bit counter is set on its own. Once both words have been stored, the
        // counter is whole, whichever came first.
        if (reg == RegMaxRecHigh) setHalf(RecInfo.MaxRec, true, value);
        if (reg == RegMaxRecLow) setHalf(RecInfo.MaxRec, false, value);
        if (reg == RegAllRecHigh) setHalf(RecInfo.AllRec, true, value);
        if (reg == RegAllRecLow) setHalf(RecInfo.AllRec, false, value);
        // The flag only says the counters have come at least once; nothing here lowers it.
        if (reg >= RegRecCountFirst && reg <= RegRecCountLast) RecInfo.RecCntRecvd = FlagOn;
        if (in(reg, RegMaskFirst, MaskWordCount)) {
            MaskWords[reg - RegMaskFirst] = value;
            MasksKnown = true;
        }
    } else if (reg >= RegConfigFirst && reg <= RegConfigLast) {
        TUpsData& d = current;
        // at stays -1 for registers kept as whole fields and for registers that are not kept. Only
        // the six single registers below map to CfgRx bytes 35 to 40.
        int at = -1; // the CfgRx byte of a single configuration register
        switch (reg) {
        case RegOptBaud: OptBaud = value; break;
        case RegOptProtocol: OptProtocol = value; break;
        case RegRectTimeLimit: d.RectTimeLimit = value; break;
        case RegUpsRunTimeCfg: d.UpsRunTime = value; break;
        case RegBattTimeLimit: d.BattTimeLimit = value; break;
        case RegBattRunTime: d.BattRunTime = value; break;
        case RegFanTimeLimit: d.FanTimeLimit = value; break;
        case RegFanRunTime: d.FanRunTime = value; break;
        case RegBroadCast: at = 35; break;
        case RegRemote: at = 36; break;
        case RegPwrRat: at = 37; break;
        case RegMdType: at = 38; break;
        case RegConfirm: at = 39; break;
        case RegBtCalcBy: at = 40; break;
        default: break;
        }
        if (at >= 0) {
            // The remote-control switch is kept as a flag; the others as their low byte.
            CfgRx[at] = reg == RegRemote ? (value == 0 ? 0 : 255) : lowByte(value);
            // CfgRegsKnown is indexed from CfgRegsFirst. An editor writes back only the entries
            // set here.
            CfgRegsKnown[at - CfgRegsFirst] = true;
        }
    } else if (reg >= RegTextFirst && reg <= RegTextLast) {
        if (in(reg, RegCompanyFirst, CompanyLength)) {
            // Each text register carries one character in its low byte, packed from CfgCompanyAt
            // or CfgModelAt. Any one of these registers sets CfgTextsKnown.
            CfgRx[CfgCompanyAt + reg - RegCompanyFirst] = lowByte(value);
            CfgTextsKnown = true;
        } else if (in(reg, RegModelFirst, ModelLength)) {
            CfgRx[CfgModelAt + reg - RegModelFirst] = lowByte(value);
            CfgTextsKnown = true;
        }
    } else if (reg >= RegRxBufFirst && reg <= RegRxBufLast) {
        // The buffer words fill MdRxWords from index 0; the module and length registers lie beyond
        // them.
        if (in(reg, RegRxBufFirst, RxBufWords)) {
            MdRxWords[reg - RegRxBufFirst] = value;
        } else if (reg == RegRxModule) {
            MdRxModule = lowByte(value);
        } else if (reg == RegRxLen) {
            MdRxLen = lowByte(value);
            // Only the length register raises MdRxNew; the buffer words and the module number do
            // not.
            MdRxNew = FlagOn;
        }
    }
    // The mirror takes every register number within its size, whichever block handled it. It
    // therefore holds the last raw word even of registers that have no field.
    if (reg >= 0 && reg < static_cast<int>(RegMirror.size())) RegMirror[reg] = value;
    return blockOf(reg);
}

void TCabinetValues::StoreRegisters(int first, const uint16_t* words, int count)
{
    // There is one flag per block, so a reply spanning many registers of one block emits changed
    // for that block once.
    bool blocks[ValueBlockCount] = {};
    // Every word is stored before any signal is emitted, so a listener sees the whole reply.
    for (int i = 0; i < count; ++i) blocks[static_cast<int>(storeOne(first + i, words[i]))] = true;
    stored(blocks);
}

void TCabinetValues::StoreIdentification(uint8_t object, const uint8_t* bytes)
{
    // These asserts tie the record's arrays to the copy lengths, so a change to either size stops
    // the build instead of letting memcpy run past an array.
    static_assert(sizeof(TUpsData::IdentType) == CfgIdentLength, "object 1's bytes");
    static_assert(sizeof(TUpsData::IdentVersion) == CfgVersionLength, "object 2's bytes");
    if (object == 1) {
        // Rating later reads CfgRx bytes 45 and 46 of this copy, high byte first: the bytes 0x00
        // 0x64 give 100.
        std::memcpy(CfgRx + CfgTypeAt, bytes, CfgIdentLength);
        std::memcpy(UpsData.IdentType, bytes, CfgIdentLength);
    } else if (object == 2) {
        std::memcpy(CfgRx + CfgVersionAt, bytes, CfgVersionLength);
        std::memcpy(UpsData.IdentVersion, bytes, CfgVersionLength);
    } else {
        // Any other object number stores nothing and emits nothing, and it does not count as a
        // reply.
        return;
    }
    bool blocks[ValueBlockCount] = {};
    blocks[static_cast<int>(TValueBlock::Identification)] = true;
    stored(blocks);
}

void TCabinetValues::StoreRecord(const TRecordData& record)
{
    // Only the most recent record is kept. RecReplyRecvd tells a waiting reader that a record has
    // come.
    RecInfo.Rec = record;
    RecInfo.RecReplyRecvd = FlagOn;
    bool blocks[ValueBlockCount] = {};
    blocks[static_cast<int>(TValueBlock::Records)] = true;
    stored(blocks);
}

// Only the record's copies are cleared, and no signal is sent. CfgRx keeps its bytes, so
// VersionText and TypeText still show them.
void TCabinetValues::ForgetIdentification()
{
    std::fill(std::begin(UpsData.IdentType), std::end(UpsData.IdentType), uint8_t(0));
    std::fill(std::begin(UpsData.IdentVersion), std::end(UpsData.IdentVersion), uint8_t(0));
}

void TCabinetValues::NoteReply()
{
    // Every accepted reply stamps the time, whether or not the cabinet was lost.
    lastReplyAt_ = QDateTime::currentDateTime();
    // back() is emitted only on the first reply after MarkLost.
    if (!lost_) return;
    lost_ = false;
    Q_EMIT back();
}

void TCabinetValues::MarkLost()
{
    // Repeated calls emit lost() only once; NoteReply ends the lost state.
    if (lost_) return;
    lost_ = true;
    Q_EMIT lost();
}

void TCabinetValues::stored(const bool (&blocks)[ValueBlockCount])
{
    // NoteReply runs first, so back() is emitted before the changed signals of the same reply.
    NoteReply();
    for (int b = 0; b < ValueBlockCount; ++b)
        if (blocks[b]) Q_EMIT changed(static_cast<TValueBlock>(b));
}

QString TCabinetValues::VersionText() const { return FieldText(CfgRx + CfgVersionAt, CfgVersionLength); }

QString TCabinetValues::TypeText() const { return FieldText(CfgRx + CfgTypeAt, CfgTypeLength); }
