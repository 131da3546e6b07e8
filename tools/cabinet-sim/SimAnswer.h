// What the cabinet does with one request, decided before it goes to a line or a network
// client: the reply with its faults, and how it leaves.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct Answer {
    QString rxNote;                            // why nothing is answered ("silent", "no reply", ...)
    std::optional<std::vector<uint8_t>> reply; // the line's form (address, PDU, CRC); none: nothing goes out
    bool dropped = false;                      // a reply was made but the fault keeps it back
    std::vector<uint8_t> noise;                // stray bytes that go out first
    bool split = false;                        // in two parts, a pause between them
    bool wrongTransaction = false;             // Modbus TCP: another transaction id
    int delayMs = 0;                           // turnaround and lateness
    bool reset = false;                        // network: the client's connection is reset instead
    QStringList notes;                         // faults applied, for the frame log
};

constexpr int SplitPauseMs = 300;

} // namespace sim
