/*
 * Covers the shared status-word access, the values a function-16 write takes from a parameter or
 * configuration copy, the derivation of the running state and modes, runtime captions, and the
 * decoding of a record reply. WriteWords calls WriteValue once for each consecutive register, so
 * any register that WriteValue does not map sends 0.
 */
#include "model/uUpsInfo.h"

#include "model/uCabinetValues.h"
#include "model/uRegisters.h"

#include <algorithm>

uint16_t& TStatusBlock::Word(int i)
{
    // Any index other than 0..8, including a negative one, returns SysAlm.
    switch (i) {
    case 0: return CmmStaH;
    case 1: return CmmStaL;
    case 2: return CmmAlmH;
    case 3: return CmmAlmL;
    case 4: return InvStaH;
    case 5: return InvStaL;
    case 6: return InvAlmH;
    case 7: return InvAlmL;
    case 8: return SysSta;
    default: return SysAlm;
    }
}

uint16_t WriteValue(const TParaSet& p, int reg)
{
    switch (reg) {
    case RegParallelId: return p.Para40002;
    case RegModuleCount: return p.Para40003;
    // Para40004 is 32-bit and signed; only its low 16 bits are sent.
    case RegWorkMode: return static_cast<uint16_t>(p.Para40004 & 0xFFFF);
    case RegVoltLevel: return p.Para40005;
    case RegFreqLevel: return p.Para40006;
    case RegParallelAmount: return p.Para40007;
    case ParaRegister(8): return p.Para40008;
    case ParaRegister(9): return p.Para40009;
    case RegBpsFreqRange: return p.Para40011;
    case RegBpsVoltMax: return p.Para40012;
    case RegBpsVoltMin: return p.Para40013;
    case RegInvVoltTrim: return p.Para40014;
    case RegBattCount: return p.Para40015;
    case ParaRegister(16): return p.Para40016;
    case RegBattGroups: return p.Para40017;
    case RegBoostVoltMax: return p.Para40018;
    case RegFloatVolt: return p.Para40019;
    case RegEodVolt: return p.Para40020;
    case RegBattCapacity: return p.Para40021;
    case RegPreAlarmTime: return p.Para40022;
    case RegMaxChgCurr: return p.Para40023;
    case RegBoostTime: return p.Para40025;
    case RegStatusControl: return p.Para40027;
    case RegGridPower: return p.Para40030;
    case RegPowerDist: return p.Para40034;
    default: return 0;
    }
}

uint16_t WriteValue(const uint8_t (&cfg)[CfgSize], int reg)
{
    // Each company or model register carries one configuration byte as its whole word, with a high
    // byte of 0. Register RegCompanyFirst+2 sends cfg[CfgCompanyAt+2].
    if (reg >= RegCompanyFirst && reg < RegCompanyFirst + CompanyLength)
        return cfg[CfgCompanyAt + reg - RegCompanyFirst];
    if (reg >= RegModelFirst && reg < RegModelFirst + ModelLength)
        return cfg[CfgModelAt + reg - RegModelFirst];
    return 0;
}

namespace {
template <typename TCopy>
std::vector<uint16_t> wordsOf(const TCopy& copy, int startReg, int count)
{
    std::vector<uint16_t> words;
    // A count of zero or less yields an empty vector.
    words.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) words.push_back(WriteValue(copy, startReg + i));
    return words;
}
} // namespace

std::vector<uint16_t> WriteWords(const TParaSet& set, int startReg, int count)
{
    return wordsOf(set, startReg, count);
}

std::vector<uint16_t> WriteWords(const uint8_t (&cfg)[CfgSize], int startReg, int count)
{
    return wordsOf(cfg, startReg, count);
}

uint8_t DecodeState(const TStatusBlock& b)
{
    auto bit = [](uint16_t w, int n) { return ((w >> n) & 1u) != 0; };
    // The checks run in priority order and the first match decides. For example, with CmmStaL bit
    // 15 set, no alarm bits and InvStaH = 0x0080, s is 1 and the result is 3.
    if (!bit(b.CmmStaL, 15)) return 15;
    if (bit(b.CmmStaH, 13) || bit(b.InvStaH, 3)) return 9;
    // Only the InvAlmH bits in mask 0xFC8C count here; any bit of CmmAlmH counts.
    if (b.CmmAlmH != 0 || bit(b.CmmAlmL, 15) || (b.InvAlmH & 0xFC8C) != 0) return 11;
    if (bit(b.InvStaH, 13)) return 10;
    // s and k are the same two-bit fields that DecodeStatusBlock stores as SupplyMode and InvMode.
    const int s = (b.InvStaH >> 7) & 3;
    const int k = (b.InvStaH >> 9) & 3;
    if (s == 1) return 3;
    if (k == 0) return 1;
    if (k == 1) return 7;
    if (k == 2 || s == 0) return 2;
    // s = 2 or 3, k = 3
    if (!bit(b.CmmStaH, 14)) return 2;
    // Bit 10 is tested before bit 9, so with both set the result is 4.
    if (bit(b.CmmStaH, 10)) return 4;
    if (bit(b.CmmStaH, 9)) return 6;
    return 5;
}

void DecodeStatusBlock(TStatusBlock& block)
{
    block.State = DecodeState(block);
    block.SupplyMode = (block.InvStaH >> 7) & 3;
    block.InvMode = (block.InvStaH >> 9) & 3;
}

QString RegisterCaption(int reg)
{
    struct Caption {
        int reg;
        const char* en;
        const char* zh;
    };
    static const Caption captions[] = {
        {RegUpsRunTime, "Rectifier Elapsed time(hour)", "UPS已运行时间(小时)"},
        {RegRectTimeLimit, "Rectifier Time limit(hour)", "运行时间报警上限(小时)"},
        {RegBattTimeLimit, "Battery Time limit(hour)", "电池时间上限(小时)"},
        {RegBattRunTime, "Battery Elapsed time(hour)", "电池已运行时间(小时)"},
        {RegFanTimeLimit, "Fan Time limit(hour)", "风扇时间上限(小时)"},
        {RegFanRunTime, "Fan Elapsed time(hour)", "风扇已运行时间(小时)"},
    };
    // A linear search; a register with no caption is shown as its number.
    for (const Caption& c : captions)
        if (c.reg == reg) return QString::fromUtf8(IsChinese() ? c.zh : c.en);
    return QString::number(reg);
}

void DecodeRecordReply(const uint8_t* f, TRecordData& rec)
{
    // One packed-decimal byte gives two digits: 0x24 becomes 24, so the year byte 0x24 gives 2024.
    auto bcd = [](uint8_t b) { return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F)); };
    // Words are big-endian: f[5] = 0x01 and f[6] = 0x02 give 258.
    auto word = [f](int i) { return static_cast<uint16_t>((f[i] << 8) | f[i + 1]); };
    rec.DevID = f[0];
    rec.RecNo = word(5);
    rec.Year = static_cast<uint16_t>(2000 + bcd(f[7]));
    rec.Month = bcd(f[8]);
    rec.Day = bcd(f[9]);
    rec.Hour = bcd(f[10]);
    rec.Minute = bcd(f[11]);
    rec.Second = bcd(f[12]);
    rec.UpsState = f[13];
    rec.ModuleID = f[14];
    rec.EventNo = f[15];
    rec.AlarmNo = f[16];
    // The wire order of the status words differs from the record's field order.
    rec.CMMState = word(17);
    rec.INVStateH = word(21);
    rec.INVStateL = word(23);
    rec.CMMAlarmH = word(25);
    rec.CMMAlarmL = word(27);
    rec.INVAlarmH = word(29);
    rec.INVAlarmL = word(31);
    rec.MontState = word(33);
    rec.MontAlarm = word(35);
    rec.InputV_A = word(37);
    rec.InputV_B = word(39);
    rec.InputV_C = word(41);
    rec.InputFreq = word(43);
    rec.OutputV_A = word(45);
    rec.OutputV_B = word(47);
    rec.OutputV_C = word(49);
    rec.OutputI_A = word(51);
    rec.OutputI_B = word(53);
    rec.OutputI_C = word(55);
    rec.OutputFreq = word(57);
    rec.PBattV = word(59);
    rec.NBattV = word(61);
    rec.PBattI = word(63);
    rec.NBattI = word(65);
    const uint16_t temp = word(67);
    // Module records carry tenths of a degree; the cabinet's own records whole degrees.
    rec.Temperature = f[14] != 0 ? temp / 10 : temp;
}
