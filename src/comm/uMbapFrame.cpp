#include "comm/uMbapFrame.h"

#include "comm/uCrc16.h"

namespace {
uint16_t word(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }
} // namespace

QByteArray Mbap::FromRtu(uint16_t tid, const uint8_t* rtu, int len)
{
    // Address, function and CRC at least; the unit id and PDU fit the length field.
    if (!rtu || len < 4 || len - 2 > MaxLength) return {};
    const int length = len - 2;
    QByteArray frame;
    frame.reserve(6 + length);
    frame.append(char(tid >> 8)).append(char(tid & 0xFF));
    frame.append('\0').append('\0');
    frame.append(char(length >> 8)).append(char(length & 0xFF));
    frame.append(reinterpret_cast<const char*>(rtu), length);
    return frame;
}

QByteArray Mbap::ToRtu(const QByteArray& frame)
{
    if (frame.size() < HeaderBytes + 1) return {};
    QByteArray rtu = frame.mid(6);
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(rtu.constData()), int(rtu.size()));
    rtu.append(char(crc & 0xFF)).append(char(crc >> 8));
    return rtu;
}

uint16_t Mbap::TransactionId(const QByteArray& frame) { return frame.size() >= 2 ? word(frame, 0) : 0; }

void TMbapReader::Expect(uint16_t tid, uint8_t unit, uint8_t function)
{
    expecting_ = true;
    tid_ = tid;
    unit_ = unit;
    function_ = function;
}

void TMbapReader::Reset()
{
    buffer_.clear();
    expecting_ = false;
}

QList<TMbapReader::TCut> TMbapReader::Feed(const uint8_t* bytes, int count)
{
    QList<TCut> cuts;
    if (bytes && count > 0) buffer_.append(reinterpret_cast<const char*>(bytes), count);
    // The header is judged as soon as its first six bytes are in: a frame that announces an
    // impossible length is never waited for.
    while (buffer_.size() >= 6) {
        const int length = word(buffer_, 4);
        if (word(buffer_, 2) != 0 || length < Mbap::MinLength || length > Mbap::MaxLength) {
            cuts.append({TVerdict::BadHeader, buffer_});
            buffer_.clear();
            break;
        }
        if (buffer_.size() < 6 + length) break; // the rest comes with a later segment
        TCut cut;
        cut.Frame = buffer_.left(6 + length);
        buffer_.remove(0, 6 + length);
        const uint8_t unit = uint8_t(cut.Frame[6]);
        const uint8_t function = uint8_t(cut.Frame[7]);
        if (!expecting_)
            cut.Verdict = TVerdict::NothingAsked;
        else if (Mbap::TransactionId(cut.Frame) != tid_)
            cut.Verdict = TVerdict::WrongTransaction;
        else if (unit != unit_)
            cut.Verdict = TVerdict::WrongUnit;
        else if ((function & 0x7F) != function_)
            cut.Verdict = TVerdict::WrongFunction;
        else
            expecting_ = false; // taken once
        cuts.append(cut);
    }
    return cuts;
}
