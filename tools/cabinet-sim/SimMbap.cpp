/*
 * Converts between Modbus TCP and the line's frames. cutMbapRequest takes whole requests off the
 * front of a client's stream and is called until it needs more bytes. rtuFrameOf gives the slave
 * an addressed frame with a CRC, and mbapReplyOf turns the slave's reply back into a header plus
 * PDU.
 */
#include "SimMbap.h"

#include "SimCrc.h"

namespace sim {

namespace {
// Six bytes of transaction, protocol and length, plus the unit id.
constexpr size_t HeaderSize = 7;
// The length field counts the unit id and the PDU, which holds at most 253 bytes.
constexpr uint16_t MinLength = 2;
constexpr uint16_t MaxLength = 254;
} // namespace

MbapCut cutMbapRequest(std::vector<uint8_t>& stream, MbapRequest& request, std::vector<uint8_t>& wire)
{
    if (stream.size() < HeaderSize) return MbapCut::NeedMore;
    const uint16_t protocol = static_cast<uint16_t>(stream[2] << 8 | stream[3]);
    const uint16_t length = static_cast<uint16_t>(stream[4] << 8 | stream[5]);
    // This is checked before waiting for the body, so a bad header is reported even while bytes
    // are still missing.
    if (protocol != 0 || length < MinLength || length > MaxLength) return MbapCut::Invalid;
    // The unit id is counted in both the header and length. A length of 6 gives 12 bytes: 7 of
    // header and a 5-byte PDU.
    const size_t total = HeaderSize - 1 + length;
    if (stream.size() < total) return MbapCut::NeedMore;
    request.transaction = static_cast<uint16_t>(stream[0] << 8 | stream[1]);
    request.unit = stream[6];
    request.pdu.assign(stream.begin() + HeaderSize, stream.begin() + static_cast<long>(total));
    wire.assign(stream.begin(), stream.begin() + static_cast<long>(total));
    // Any bytes after this request stay at the front for the next call.
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(total));
    return MbapCut::Request;
}

std::vector<uint8_t> rtuFrameOf(const MbapRequest& request)
{
    std::vector<uint8_t> frame;
    frame.reserve(request.pdu.size() + 3);
    frame.push_back(request.unit);
    frame.insert(frame.end(), request.pdu.begin(), request.pdu.end());
    // The CRC is appended low byte first.
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::vector<uint8_t> mbapReplyOf(uint16_t transaction, const std::vector<uint8_t>& rtuReply)
{
    // Address and CRC off; what is left is the PDU.
    const size_t pduSize = rtuReply.size() >= 3 ? rtuReply.size() - 3 : 0;
    // A 7-byte reply (address, 3, 2, two data bytes, CRC) gives a pduSize of 4 and a length of 5.
    // A reply shorter than 3 bytes gives length 1 and no PDU.
    const uint16_t length = static_cast<uint16_t>(pduSize + 1);
    std::vector<uint8_t> reply{static_cast<uint8_t>(transaction >> 8),
                               static_cast<uint8_t>(transaction & 0xFF),
                               0,
                               0,
                               static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length & 0xFF),
                               rtuReply.empty() ? uint8_t(0) : rtuReply[0]};
    // Skipped for an empty PDU, where begin() + 1 could pass the end of a short reply.
    if (pduSize > 0)
        reply.insert(reply.end(), rtuReply.begin() + 1, rtuReply.begin() + 1 + static_cast<long>(pduSize));
    return reply;
}

} // namespace sim
