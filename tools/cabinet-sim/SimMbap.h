// Modbus TCP framing of the cabinet's own: the application header (transaction id, protocol id
// 0, the length of what follows, unit id) in front of a request's function code and data, no
// CRC. The slave itself speaks the line's frames; these turn one form into the other.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct MbapRequest {
    uint16_t transaction = 0;
    uint8_t unit = 0;
    std::vector<uint8_t> pdu; // function code and data
};

enum class MbapCut { Request, NeedMore, Invalid };

// Takes the first whole request off the front of a client's stream. Invalid: the header cannot
// be a Modbus TCP request (another protocol id, a length no request has), so nothing that
// follows on that stream can be trusted either.
MbapCut cutMbapRequest(std::vector<uint8_t>& stream, MbapRequest& request, std::vector<uint8_t>& wire);

// The line's frame of a request: unit id as the slave address, the PDU, then the CRC.
std::vector<uint8_t> rtuFrameOf(const MbapRequest& request);

// The Modbus TCP reply to a line reply (address, PDU, CRC): the CRC goes, the address becomes
// the unit id.
std::vector<uint8_t> mbapReplyOf(uint16_t transaction, const std::vector<uint8_t>& rtuReply);

} // namespace sim
