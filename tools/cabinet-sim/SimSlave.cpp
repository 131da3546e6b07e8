/*
 * Answers Modbus RTU request frames for a set of slave addresses, each with its own register
 * image, event log and write-enable flag, all made together in the constructor. handle drops short
 * frames and frames for other addresses, applies broadcast writes to every address without a
 * reply, and routes the rest by function code. Each handler checks the frame's length and ranges
 * and returns either a reply or an exception reply, both ending in a fresh CRC. Requests arrive
 * with their two CRC bytes, which the length checks count. Reads pass through readRegister, which
 * serves the record counters from the log, and writes pass through store, which handles write
 * enabling, the log erase and refused registers before the image.
 */
#include "SimSlave.h"

#include "SimCrc.h"
#include "SimModuleBuffer.h"
#include "SimRunTime.h"
#include "SimWriteGuard.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Writing WriteEnableCode to this register arms the guarded writes of that address; any other
// value disarms them.
constexpr uint32_t WriteEnableReg = 50000;
constexpr uint16_t WriteEnableCode = 10;

uint16_t be16(const std::vector<uint8_t>& q, size_t at)
{
    // Big-endian word at at and at+1; callers check the frame length first.
    return static_cast<uint16_t>(q[at] << 8 | q[at + 1]);
}

void putBe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

} // namespace

Slave::Slave(const std::vector<int>& addresses, int state, int modules, int records)
{
    for (int a : addresses) {
        images_[a] = std::make_unique<RegisterImage>(a, state, modules);
        logs_[a] = std::make_unique<EventLog>(records);
        writeEnabled_[a] = false;
    }
}

void Slave::appendCrc(Bytes& frame)
{
    // Low byte first, the order in which RTU puts a CRC on the line.
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

Slave::Bytes Slave::exceptionReply(int address, int function, int code)
{
    // The function code with its high bit set: function 3 with code 2 gives the address, 0x83, 2
    // and the CRC.
    Bytes reply{static_cast<uint8_t>(address), static_cast<uint8_t>(function | 0x80),
                static_cast<uint8_t>(code)};
    appendCrc(reply);
    return reply;
}

void Slave::setMainsFailures(int everySeconds)
{
    for (auto& entry : images_) entry.second->setMainsFailures(everySeconds);
}

void Slave::drift(std::mt19937& random)
{
    for (auto& entry : images_) entry.second->drift(random);
}

// The four counters split 32-bit totals into a high word and a low word, so a log holding 50
// records reads 0 at 40053 and 50 at 40054. logs_.at and images_.at need an address the
// constructor created.
uint16_t Slave::readRegister(int address, uint32_t reg) const
{
    // The record counters always tell the state of the log.
    const EventLog& log = *logs_.at(address);
    // With badRecordCounters_ set, all four counters read FFFF, whatever the log holds.
    if (badRecordCounters_ && reg >= 40051 && reg <= 40054) return 0xFFFF;
    switch (reg) {
    case 40051: return static_cast<uint16_t>(log.capacity() >> 16);
    case 40052: return static_cast<uint16_t>(log.capacity() & 0xFFFF);
    case 40053: return static_cast<uint16_t>(log.count() >> 16);
    case 40054: return static_cast<uint16_t>(log.count() & 0xFFFF);
    default: return images_.at(address)->read(reg);
    }
}

void Slave::store(int address, uint32_t reg, uint16_t value)
{
    if (reg == WriteEnableReg) {
        // Only the exact code arms the flag, and the value is also stored in the image so it reads
        // back.
        writeEnabled_[address] = value == WriteEnableCode;
        images_[address]->write(reg, value);
        return;
    }
    if (reg >= 40051 && reg <= 40054) {
        // The counters follow the log; the only write they take is the erase, and only after
        // the write-enable command.
        if (reg == 40054 && value == 0 && writeEnabled_[address]) {
            logs_[address]->clear();
            writeEnabled_[address] = false;
        }
        return;
    }
    // Handed to SelectModuleBuffer instead of being stored in the image.
    if (reg == ModuleBufferSelect) return SelectModuleBuffer(*images_[address], value);
    // A cabinet that acknowledges a write and keeps its old value (--refuse-write).
    if (std::find(refused_.begin(), refused_.end(), reg) != refused_.end()) return;
    // The refused list is checked only after the special registers, so it cannot block the
    // write-enable, the counters or the buffer selection. keepRunTimeTogether sees every register
    // and value that reaches the image.
    images_[address]->write(reg, value);
    keepRunTimeTogether(*images_[address], reg, value);
}

std::optional<Slave::Bytes> Slave::handle(const Bytes& q)
{
    // Fewer than four bytes cannot hold an address, a function and a CRC, so no reply is made.
    if (q.size() < 4) return std::nullopt;
    const int address = q[0];
    const bool broadcast = address == 0;
    // An address this cabinet does not hold gets silence, as on a shared line.
    if (!broadcast && !serves(address)) return std::nullopt;

    if (broadcast) {
        // Writes to address 0 reach every image; nobody answers.
        for (auto& entry : images_) {
            // Only functions 6 and 16 act on a broadcast; their replies are built and thrown away,
            // and any other function is ignored.
            if (q[1] == 6)
                writeSingle(entry.first, q);
            else if (q[1] == 16)
                writeMultiple(entry.first, q);
        }
        return std::nullopt;
    }

    switch (q[1]) {
    case 3:
    case 4: return readRegisters(address, q);
    case 6: return writeSingle(address, q);
    case 16: return writeMultiple(address, q);
    case 20: return readRecord(address, q);
    case 43: return identification(address, q);
    // Exception 1 for a function code none of the handlers serves.
    default: return exceptionReply(address, q[1], 1);
    }
}

Slave::Bytes Slave::readRegisters(int address, const Bytes& q)
{
    // Exactly an address, a function, a start, a count and the CRC.
    if (q.size() != 8) return exceptionReply(address, q[1], 3);
    // The wire carries a zero-based start and first is the one-based register number, so a wire
    // start of 40050 reads register 40051.
    const uint32_t first = be16(q, 2) + 1u;
    const uint16_t count = be16(q, 4);
    if (count < 1 || count > 125) return exceptionReply(address, q[1], 3);
    // This cannot overflow, since first is at most 65536 and count at most 125. A start of 65500
    // with count 100 reaches 65600 and gets exception 2.
    if (first - 1 + count > 65536) return exceptionReply(address, q[1], 2);
    // The byte count 2*count is at most 250, so it fits its byte.
    Bytes reply{q[0], q[1], static_cast<uint8_t>(2 * count)};
    for (uint32_t i = 0; i < count; ++i) putBe16(reply, readRegister(address, first + i));
    appendCrc(reply);
    return reply;
}

Slave::Bytes Slave::writeSingle(int address, const Bytes& q)
{
    if (q.size() != 8) return exceptionReply(address, q[1], 3);
    // The guard sees the flag as it was before this write.
    if (!AllowGuardedWrite(writeEnabled_[address], be16(q, 2) + 1u, 1))
        return exceptionReply(address, q[1], GuardedWriteRefused);
    store(address, be16(q, 2) + 1u, be16(q, 4));
    // The echo is the request without its CRC, with a new CRC appended.
    Bytes reply(q.begin(), q.end() - 2);
    appendCrc(reply);
    return reply;
}

Slave::Bytes Slave::writeMultiple(int address, const Bytes& q)
{
    if (q.size() < 9) return exceptionReply(address, q[1], 3);
    const uint32_t first = be16(q, 2) + 1u;
    const uint16_t count = be16(q, 4);
    // A count of at most 123 keeps the byte count within one byte. For count 2, byte 6 must be 4
    // and the frame 13 bytes long (7 of header, 4 of data, 2 of CRC).
    if (count < 1 || count > 123 || q[6] != 2 * count || q.size() != 9u + q[6])
        return exceptionReply(address, q[1], 3);
    if (first - 1 + count > 65536) return exceptionReply(address, q[1], 2);
    // The guard judges the whole range with the flag as it stood before any of these values, even
    // one that writes the write-enable register.
    if (!AllowGuardedWrite(writeEnabled_[address], first, count))
        return exceptionReply(address, q[1], GuardedWriteRefused);
    // Stored one register at a time in order, so store's special cases apply to each one.
    for (uint32_t i = 0; i < count; ++i) store(address, first + i, be16(q, 7 + 2 * i));
    // The reply is the address, the function, the start and the count, then the CRC.
    Bytes reply(q.begin(), q.begin() + 6);
    appendCrc(reply);
    return reply;
}

Slave::Bytes Slave::readRecord(int address, const Bytes& q)
{
    // One sub-request: byte count 7, reference type 6, file, record number, length.
    if (q.size() != 12 || q[2] != 7) return exceptionReply(address, q[1], 3);
    const uint16_t file = be16(q, 4);
    const int recordNo = be16(q, 6);
    const EventLog& log = *logs_.at(address);
    // Only file 1 exists and records run from 1 to the log's count, so an empty log answers every
    // record with exception 2.
    if (q[3] != 6 || file != 1 || recordNo < 1 || recordNo > log.count())
        return exceptionReply(address, q[1], 2);
    // The reply always carries the record's 64 bytes.
    const std::array<uint8_t, 64> data = log.record(recordNo);
    // Address, function, response length, file response length, reference type, the data.
    Bytes reply(5 + data.size());
    reply[0] = q[0];
    reply[1] = q[1];
    // With 64 data bytes the two lengths come to 66 and 65.
    reply[2] = static_cast<uint8_t>(2 + data.size());
    reply[3] = static_cast<uint8_t>(1 + data.size());
    reply[4] = 6;
    std::copy(data.begin(), data.end(), reply.begin() + 5);
    appendCrc(reply);
    return reply;
}

Slave::Bytes Slave::identification(int address, const Bytes& q)
{
    // Seven bytes: address, 43, MEI type 0x0E, read code, object id and the CRC. Any other MEI
    // type is answered as an unknown function.
    if (q.size() != 7 || q[2] != 0x0E) return exceptionReply(address, q[1], 1);
    const int code = q[3];
    int object = q[4];
    if (code < 1 || code > 4) return exceptionReply(address, q[1], 3);
    // Codes 1 (basic stream) and 4 (one object) are served; codes 2 and 3 pass the range check
    // above and get exception 2.
    if (code != 1 && code != 4) return exceptionReply(address, q[1], 2);
    // Only objects 0 to 2 exist.
    if (object > 2) {
        if (code == 4) return exceptionReply(address, q[1], 2);
        object = 0; // a basic stream asked from an unknown object starts over
    }

    const RegisterImage& image = *images_.at(address);
    // Each object's value is built on demand; object 1 depends on register 51204 of this address's
    // image.
    auto objectValue = [&](int id) {
        Bytes value;
        if (id == 0) {
            const char* vendor = "ZYR POWER";
            value.assign(vendor, vendor + std::strlen(vendor));
        } else if (id == 1) {
            // Module type in three letters, a spare byte, then the module rating in kVA.
            const char* type = image.read(51204) == 1 ? "QOL" : "ZYR";
            value.assign(type, type + 3);
            value.push_back(0x01);
            putBe16(value, 50);
        } else {
            const char* version = "V3.10.0025";
            value.assign(version, version + 10);
        }
        return value;
    };

    // A single-object read ends where it starts, while a stream runs on to object 2. Code 1 from
    // object 1 sends objects 1 and 2, so the count byte is 2.
    const int last = code == 4 ? object : 2;
    // After the MEI type and the code come the conformity level 0x01, no more to follow, next
    // object 0, and then the object count.
    Bytes reply{q[0], q[1], 0x0E, static_cast<uint8_t>(code),
                0x01, 0x00, 0x00, static_cast<uint8_t>(last - object + 1)};
    for (int id = object; id <= last; ++id) {
        const Bytes value = objectValue(id);
        reply.push_back(static_cast<uint8_t>(id));
        reply.push_back(static_cast<uint8_t>(value.size()));
        reply.insert(reply.end(), value.begin(), value.end());
    }
    appendCrc(reply);
    return reply;
}

} // namespace sim
