/*
 * Turns a Modbus exception code into the text the operator sees: find looks the code up in a fixed
 * table of seven, and both public functions fall back to the hexadecimal code for any code not in
 * it, such as 0x05.
 */
#include "model/uModbusException.h"

namespace {
struct TExceptionName {
    uint8_t code;
    const char* name;
};

constexpr TExceptionName exceptionNames[] = {
    {0x01, "illegal function"},
    {0x02, "illegal data address"},
    {0x03, "illegal data value"},
    {0x04, "server device failure"},
    {0x06, "server device busy"},
    {0x0A, "gateway path unavailable"},
    {0x0B, "gateway target device failed to respond"},
};

const TExceptionName* find(uint8_t code)
{
    for (const TExceptionName& e : exceptionNames)
        if (e.code == code) return &e;
    return nullptr;
}

QString hexCode(uint8_t code)
{
    // Two upper-case digits after 0x: code 10 gives "0x0A", code 11 gives "0x0B".
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}
} // namespace

QString ModbusExceptionName(uint8_t code)
{
    const TExceptionName* e = find(code);
    return e ? QString::fromLatin1(e->name) : QStringLiteral("exception code %1").arg(hexCode(code));
}

QString ModbusExceptionText(uint8_t code)
{
    const TExceptionName* e = find(code);
    if (!e) return QStringLiteral("exception code %1").arg(hexCode(code));
    return QStringLiteral("%1 (exception %2)").arg(QString::fromLatin1(e->name), hexCode(code));
}
