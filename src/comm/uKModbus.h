// The tool's Modbus RTU master: builds the frame of the request the link chose into the
// transmit buffer and judges a received chunk against the request that is outstanding. It keeps
// no time and chooses nothing; the link decides what to ask and when, and passes every received
// chunk in.
#pragma once

#include "comm/uLinkRequest.h"
#include "comm/uLinkState.h"
#include "model/UShareData.h"
#include "model/uCabinetValues.h"

#include <cstdint>
#include <functional>

class TMModbus {
public:
    // The values object of a Modbus address, where that cabinet's accepted replies land.
    using TValuesOf = std::function<TCabinetValues&(int address)>;
    // Frames are built in place in txBuf (CommBufSize bytes). The receive buffer is not kept:
    // every chunk is handed to CheckReply. Accepted values land in the object valuesOf gives
    // for the reply's address.
    TMModbus(uint8_t* txBuf, TValuesOf valuesOf);
    // Every address's values into the one object (a codec without a link).
    TMModbus(uint8_t* txBuf, TCabinetValues& values)
        : TMModbus(txBuf, [&values](int) -> TCabinetValues& { return values; })
    {
    }

    // Encodes the request fields into the transmit buffer; FrameLen 0 when nothing can be built.
    void BuildFrame();
    // Takes request as the one in progress (its address is the one replies are checked
    // against, its words are copied) and builds its frame.
    void BuildFrame(const TLinkRequest& request);

    // What a received chunk is to the outstanding request:
    //   Accepted  its reply: same address and function, and for a write the echo of the
    //             register and value (6) or register and count (16), for a read exactly the
    //             byte count asked; only then are its values stored;
    //   Refused   an exception reply to that function (its code in LastException): nothing
    //             is stored;
    //   Stray     anything else (another address, a bad CRC, a late reply to an earlier
    //             request, an echo of another write): dropped, nothing is stored.
    // Never reads a byte beyond len.
    enum class TJudgement { Accepted, Refused, Stray };
    TJudgement JudgeReply(const uint8_t* chunk, int len);
    // True when the chunk is accepted as the reply to the outstanding request.
    bool CheckReply(const uint8_t* chunk, int len) { return JudgeReply(chunk, len) == TJudgement::Accepted; }

    // Sets the address replies are checked against, and the values object they land in.
    void SetCurrentAddress(uint16_t addr);

    TValuesOf ValuesOf;
    TCabinetValues* CurValues; // the object of CurAddr
    uint8_t* TxBuf;
    uint16_t CurAddr = 1;
    int32_t FrameLen = 0;
    uint8_t ReqAddr = 0;
    uint8_t ReqFunc = 0;
    int32_t ReqStartReg = 0;
    int32_t ReqCount = 0;
    uint16_t ReqValue = 0;
    // Function 16: the words the frame carries, taken from the slot (captured when the
    // operator confirmed the write).
    static constexpr int MaxWriteWords = MaxRequestWords;
    uint16_t ReqWords[MaxWriteWords] = {};
    uint8_t LastException = 0; // the code of the last exception reply judged
    int TakenSlot = 0;  // the slot of the request in progress, 0 for a poll request
    int TakenGroup = 0; // its write group (the slots one write queued together), 0 for none
    QString ReqSource; // who filled that slot
    uint32_t TakenTicket = 0; // the reply the link finishes for it

    // The request in progress, as the link's listeners are told of it.
    TLinkRequest CurrentRequest() const;

private:
    void storeIdentification(const uint8_t* chunk, int len);
    int appendCrc(int len);
};
