// One request as the link built it: what the link's signals carry about a request, so that a
// listener (the service journal, a backup reading its blocks, the trend recorder) can follow
// what it asked and what became of it.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The most words one function-16 request carries (its byte count is one byte).
constexpr int MaxRequestWords = 127;

struct TLinkRequest {
    int slot = 0; // the request slot it came from, 0 for the background poll
    uint8_t addr = 0;
    uint8_t func = 0;
    int32_t startReg = 0; // function 43: the object id
    int32_t count = 0;
    uint16_t value = 0;             // function 6: the value sent
    const uint16_t* words = nullptr; // function 16: the count words sent
    QString source;                 // the window or command that filled the slot
    int group = 0;                  // the write group of its slot, 0 for none
    // For a dropped request: whether it ever went out on the wire, and whether the cabinet
    // answered it with an exception.
    bool sent = false;
    bool refused = false;
    // The exception code of the reply that ended it: the cabinet's refusal, or a gateway's
    // word that the cabinet behind it did not answer (0x0A, 0x0B; refused stays false). 0: none.
    uint8_t exception = 0;
    // The link's number for the reply it finishes for this request; 0 for none (the poll).
    uint32_t ticket = 0;
};

// One request a window or command asks of the link, before the link gives it its slot.
struct TLinkAsk {
    // The slot the defined order of its window's requests puts it in (1 to 10); 0: the first
    // free one.
    int slot = 0;
    int addr = 1;
    uint8_t func = 3;
    int32_t startReg = 0; // function 43: the object id
    int32_t count = 0;
    uint16_t value = 0;          // function 6: the value; function 20: the record number
    std::vector<uint16_t> words; // function 16: the words captured when the operator confirmed
    QString source;              // the window or command that asks
};

// A write the link checks: the write-enable command, the write (function 6 for one word, 16
// for more), and a read-back compared with the words written; all queued whole or not at all.
struct TGuardedWriteAsk {
    int addr = 1;
    QString source;
    int32_t reg = 0;
    std::vector<uint16_t> words; // captured when the operator confirmed
    bool enable = true;          // the write-enable command goes first
    // The read-back: readCount registers from readStart with readFunc; readStart 0: the
    // registers written; readCount -1: none (the write's own answer is the outcome).
    uint8_t readFunc = 3;
    int32_t readStart = 0;
    int32_t readCount = 0;
    // The slots of the three requests, as each window's writes take them.
    int enableSlot = 1, writeSlot = 2, readSlot = 3;
    // Function 6 carries its count as its window gave it (0 or 1).
    int32_t singleCount = 1;
};
