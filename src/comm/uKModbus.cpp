#include "comm/uKModbus.h"

#include "comm/uCrc16.h"
#include "comm/uLinkState.h"
#include "comm/uLinkRequest.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {
// Modbus words travel high byte first.
void putWord(uint8_t* at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v & 0xFF);
}

constexpr int MaxWriteRegisters = TMModbus::MaxWriteWords;
} // namespace

TMModbus::TMModbus(uint8_t* txBuf, TValuesOf valuesOf)
    : ValuesOf(std::move(valuesOf)), CurValues(&ValuesOf(1)), TxBuf(txBuf)
{
}

void TMModbus::SetCurrentAddress(uint16_t addr)
{
    CurAddr = addr;
    CurValues = &ValuesOf(addr);
}

int TMModbus::appendCrc(int len)
{
    const uint16_t crc = Crc16(TxBuf, len);
    TxBuf[len] = crc & 0xFF;
    TxBuf[len + 1] = crc >> 8;
    return len + 2;
}

void TMModbus::BuildFrame()
{
    FrameLen = 0;
    const uint16_t reg = static_cast<uint16_t>(ReqStartReg - 1); // the wire carries number - 1
    const uint16_t n = static_cast<uint16_t>(ReqCount);
    uint8_t* f = TxBuf;
    f[0] = ReqAddr;
    f[1] = ReqFunc;
    switch (ReqFunc) {
    case 1:
    case 2:
    case 3:
    case 4:
        putWord(f + 2, reg);
        putWord(f + 4, n);
        FrameLen = appendCrc(6);
        break;
    case 6:
        putWord(f + 2, reg);
        putWord(f + 4, ReqValue);
        FrameLen = appendCrc(6);
        break;
    case 16: {
        // A count the one-byte byte count cannot carry, or a frame too long for the buffer,
        // builds nothing rather than writing past it.
        if (ReqCount < 0 || ReqCount > MaxWriteRegisters || 9 + 2 * ReqCount > CommBufSize) break;
        putWord(f + 2, reg);
        putWord(f + 4, n);
        f[6] = static_cast<uint8_t>(2 * ReqCount);
        int pos = 7;
        for (int i = 0; i < ReqCount; ++i) {
            putWord(f + pos, ReqWords[i]);
            pos += 2;
        }
        FrameLen = appendCrc(pos);
        break;
    }
    case 20:
        f[2] = 0x07;              // byte count
        f[3] = 0x06;              // reference type
        putWord(f + 4, 0x0001);   // file number
        putWord(f + 6, ReqValue); // record number
        putWord(f + 8, 0x0040);   // record length: 64 registers
        FrameLen = appendCrc(10);
        break;
    case 43:
        f[2] = 0x0E;
        f[3] = 0x01;
        f[4] = static_cast<uint8_t>(ReqStartReg & 0xFF);
        FrameLen = appendCrc(5);
        break;
    default: break;
    }
}

namespace {
// A function 43 reply whose objects fill it exactly to its CRC: address, 0x2B, 0x0E, the read
// code, conformity, more-follows, next object id, the number of objects, then each object as
// id, length, value. A length that claims more bytes than came, or fewer objects than the
// number says, is a garbled frame. Never reads past len.
bool wholeIdentReply(const uint8_t* chunk, int len)
{
    const int end = len - 2; // the CRC
    if (end < 8) return false;
    int pos = 8;
    for (int i = 0; i < chunk[7]; ++i) {
        if (pos + 2 > end) return false;
        pos += 2 + chunk[pos + 1];
        if (pos > end) return false;
    }
    return pos == end;
}
} // namespace

void TMModbus::storeIdentification(const uint8_t* chunk, int len)
{
    // Only the first object is used, and only when it holds all the bytes that object carries:
    // showing an earlier reply's bytes would be a wrong identification.
    if (len - 2 < 10 || chunk[7] == 0) return;
    const uint8_t objectId = chunk[8];
    const int valueLen = chunk[9];
    if ((objectId == 1 && valueLen >= CfgIdentLength) || (objectId == 2 && valueLen >= CfgVersionLength))
        CurValues->StoreIdentification(objectId, chunk + 10);
}

TMModbus::TJudgement TMModbus::JudgeReply(const uint8_t* chunk, int len)
{
    // The shortest frame is address, function and CRC.
    if (len < 4 || chunk[0] != CurAddr) return TJudgement::Stray;
    CurValues = &ValuesOf(CurAddr);
    if (Crc16(chunk, len) != 0) return TJudgement::Stray;

    const uint8_t func = chunk[1];
    // An exception frame is address, function | 0x80, code, CRC.
    if (func == (ReqFunc | 0x80)) {
        if (len != 5) return TJudgement::Stray;
        LastException = chunk[2];
        return TJudgement::Refused;
    }
    if (func != ReqFunc) return TJudgement::Stray;
    const auto wordAt = [chunk](int at) { return static_cast<uint16_t>((chunk[at] << 8) | chunk[at + 1]); };
    switch (func) {
    case 3:
    case 4: {
        // A late reply to another read, or a malformed one, must not land in the registers
        // asked for now: only exactly the byte count asked is taken, and only when the chunk
        // holds it.
        const int byteCount = chunk[2];
        if (ReqCount < 0 || byteCount != 2 * ReqCount || byteCount > len - 5) return TJudgement::Stray;
        uint16_t words[128]; // a one-byte byte count carries at most 127 words
        const int n = std::min<int>(ReqCount, static_cast<int>(std::size(words)));
        for (int i = 0; i < n; ++i) words[i] = wordAt(3 + 2 * i);
        CurValues->StoreRegisters(ReqStartReg, words, n);
        return TJudgement::Accepted;
    }
    case 6:
    case 16: {
        // The cabinet echoes the register and the value (6) or the count (16): an echo of
        // another write is not this write's acknowledgement.
        if (len != 8) return TJudgement::Stray;
        const uint16_t reg = static_cast<uint16_t>(ReqStartReg - 1);
        const uint16_t second = func == 6 ? ReqValue : static_cast<uint16_t>(ReqCount);
        if (wordAt(2) != reg || wordAt(4) != second) return TJudgement::Stray;
        CurValues->NoteReply();
        return TJudgement::Accepted;
    }
    case 20:
        // A short reply would decode stale bytes of an earlier one into a corrupt record.
        if (len < RecordReplyLength) return TJudgement::Stray;
        {
            TRecordData record;
            DecodeRecordReply(chunk, record);
            CurValues->StoreRecord(record);
        }
        return TJudgement::Accepted;
    case 43:
        // A reply cut short is no identification, however the cabinet meant it.
        if (!wholeIdentReply(chunk, len)) return TJudgement::Stray;
        CurValues->RecInfo.RecReplyRecvd = FlagOn;
        storeIdentification(chunk, len);
        CurValues->NoteReply();
        return TJudgement::Accepted;
    default: CurValues->NoteReply(); return TJudgement::Accepted;
    }
}

TLinkRequest TMModbus::CurrentRequest() const
{
    TLinkRequest r;
    r.slot = TakenSlot;
    r.group = TakenGroup;
    r.addr = ReqAddr;
    r.func = ReqFunc;
    r.startReg = ReqStartReg;
    r.count = ReqCount;
    r.value = ReqValue;
    r.words = ReqFunc == 16 ? ReqWords : nullptr;
    r.source = ReqSource;
    r.ticket = TakenTicket;
    return r;
}

void TMModbus::BuildFrame(const TLinkRequest& request)
{
    ReqAddr = request.addr;
    ReqFunc = request.func;
    ReqStartReg = request.startReg;
    ReqCount = request.count;
    ReqValue = request.value;
    if (request.words)
        std::copy(request.words, request.words + std::clamp(request.count, 0, MaxWriteWords), ReqWords);
    TakenSlot = request.slot;
    TakenGroup = request.group;
    ReqSource = request.source;
    TakenTicket = request.ticket;
    SetCurrentAddress(request.addr);
    BuildFrame();
}
