// Feeds arbitrary bytes from the network to the Modbus TCP frame reader, cut into segments as
// a connection might deliver them, and checks what it makes of them: every frame it returns
// has a length its header announces, a reply answers exactly the request outstanding and is
// taken once, and no byte is returned twice or kept beyond one frame's size.
//
// Input layout: byte 0 the unit id asked, byte 1 the function asked, byte 2 the low byte of the
// transaction id, byte 3 segment sizes (each of the low and high nibble plus one, taken in
// turn). The rest is what the connection brought.
#include "comm/uMbapFrame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > 4096) return 0;
    const uint8_t unit = data[0];
    const uint8_t function = data[1];
    const uint16_t tid = data[2];
    const int sizes[2] = {(data[3] & 0x0F) + 1, (data[3] >> 4) + 1};
    TMbapReader reader;
    reader.Expect(tid, unit, function);
    const uint8_t* p = data + 4;
    int left = int(size - 4);
    int returned = 0;
    int fed = 0;
    int replies = 0;
    for (int turn = 0; left > 0; ++turn) {
        const int n = sizes[turn % 2] < left ? sizes[turn % 2] : left;
        // A segment in a buffer of exactly its size, so that a read past it is caught.
        const QByteArray segment(reinterpret_cast<const char*>(p), n);
        fed += n;
        for (const TMbapReader::TCut& cut :
             reader.Feed(reinterpret_cast<const uint8_t*>(segment.constData()), int(segment.size()))) {
            returned += int(cut.Frame.size());
            if (cut.Verdict == TMbapReader::TVerdict::BadHeader) continue;
            const QByteArray& f = cut.Frame;
            if (f.size() < Mbap::HeaderBytes + 1 || f.size() > Mbap::MaxFrame) __builtin_trap();
            const int length = uint8_t(f[4]) << 8 | uint8_t(f[5]);
            if (f.size() != 6 + length || f[2] != 0 || f[3] != 0) __builtin_trap();
            if (cut.Verdict == TMbapReader::TVerdict::Reply) {
                if (++replies > 1) __builtin_trap();
                if (Mbap::TransactionId(f) != tid || uint8_t(f[6]) != unit || (uint8_t(f[7]) & 0x7F) != function)
                    __builtin_trap();
                const QByteArray rtu = Mbap::ToRtu(f);
                if (rtu.size() != f.size() - 6 + 2) __builtin_trap();
            }
        }
        if (reader.Buffered() >= Mbap::MaxFrame) __builtin_trap();
        p += n;
        left -= n;
    }
    // Every byte fed is either returned in a frame or still buffered.
    if (returned + reader.Buffered() != fed) __builtin_trap();
    return 0;
}
