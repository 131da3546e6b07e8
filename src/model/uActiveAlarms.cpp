/*
 * Turns a status block's alarm words into alarm codes and names. Each set bit of CmmAlmH, CmmAlmL,
 * InvAlmH and InvAlmL numbers consecutively from its span's first code, set bits of SysAlm map to
 * fixed codes from a table, and the names are looked up by code.
 */
#include "model/uActiveAlarms.h"

#include "model/uDataFunc.h"

QList<int> ActiveAlarmCodes(const TStatusBlock& b)
{
    struct Span {
        uint16_t word;
        int firstRow, topBit, lowBit;
    };
    // CmmAlmH bits 15..0 give 1..16, CmmAlmL bits 15..6 give 17..26, InvAlmH gives 27..42 and
    // InvAlmL bits 15..7 give 43..51, in rising order.
    const Span spans[] = {{b.CmmAlmH, 1, 15, 0}, {b.CmmAlmL, 17, 15, 6}, {b.InvAlmH, 27, 15, 0}, {b.InvAlmL, 43, 15, 7}};
    QList<int> codes;
    for (const Span& s : spans) {
        for (int bit = s.topBit; bit >= s.lowBit; --bit)
            if (s.word & (1u << bit)) codes << s.firstRow + (s.topBit - bit);
    }
    return codes;
}

QList<int> SystemAlarmCodes(const TStatusBlock& b)
{
    struct Bit {
        int bit, code;
    };
    // Codes come out in table order, not in rising order.
    static const Bit bits[] = {{15, 53}, {14, 54}, {13, 23}, {12, 22}, {11, 51}, {10, 52}, {9, 56}};
    QList<int> codes;
    for (const Bit& x : bits)
        if (b.SysAlm & (1u << x.bit)) codes << x.code;
    return codes;
}

QStringList ActiveAlarmNames(const TStatusBlock& b)
{
    QStringList names;
    for (int code : ActiveAlarmCodes(b)) names << AlarmText(code);
    return names;
}
