// Modbus TCP framing. A frame on the network is the RTU frame's address and PDU behind a
// seven-byte header instead of a CRC: transaction id (counts up, the master's to choose),
// protocol id 0, the length of what follows it (unit id and PDU) and the unit id, which a
// gateway turns into the address of the RTU frame on its serial line. Pure: no sockets.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace Mbap {

constexpr int HeaderBytes = 7;
// The length field counts the unit id and the PDU: at least the function, at most the
// longest PDU of an RTU frame (256 bytes less address and CRC).
constexpr int MinLength = 2;
constexpr int MaxLength = 254;
constexpr int MaxFrame = 6 + MaxLength;

// The frame that carries the RTU frame rtu (address, PDU, CRC) with transaction id tid; the
// CRC is not sent. Empty when rtu is too short or too long to be a frame.
QByteArray FromRtu(uint16_t tid, const uint8_t* rtu, int len);
// The RTU frame a received frame stands for: its unit id as the address, its PDU, and the CRC
// worked out here, so that the codec reads it as it reads a reply from the serial line.
QByteArray ToRtu(const QByteArray& frame);

uint16_t TransactionId(const QByteArray& frame);

} // namespace Mbap

// Cuts whole frames out of the bytes a connection delivers, in whatever segments they come,
// and tells the reply to the outstanding request from everything else.
class TMbapReader {
public:
    enum class TVerdict {
        Reply,            // the answer to the outstanding request (a normal or an exception reply)
        NothingAsked,     // no request is outstanding (a duplicate, or a reply after the wait)
        WrongTransaction, // the id of another request: most often a late reply to an earlier one
        WrongUnit,
        WrongFunction,
        BadHeader,        // protocol id not 0, or a length outside MinLength..MaxLength: the
                          // stream cannot be followed, and every byte buffered is dropped
    };
    struct TCut {
        TVerdict Verdict = TVerdict::Reply;
        QByteArray Frame; // the bytes as received (for BadHeader: every byte dropped)
    };

    // The request now outstanding; a reply to it is taken once, then nothing is outstanding.
    void Expect(uint16_t tid, uint8_t unit, uint8_t function);
    // Nothing outstanding (the wait is over).
    void Forget() { expecting_ = false; }
    // A new connection: no bytes left over, nothing outstanding.
    void Reset();
    // Adds a segment and returns every whole frame it completes, in order; a frame still
    // incomplete stays buffered for the next segment.
    QList<TCut> Feed(const uint8_t* bytes, int count);
    int Buffered() const { return int(buffer_.size()); }
    uint16_t ExpectedTransaction() const { return tid_; }
    bool Expecting() const { return expecting_; }

private:
    QByteArray buffer_;
    bool expecting_ = false;
    uint16_t tid_ = 0;
    uint8_t unit_ = 0;
    uint8_t function_ = 0;
};
