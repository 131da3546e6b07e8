// Feeds arbitrary bytes from a client to the HTTP request head reader, cut into segments as a
// connection might deliver them, and checks what it makes of them: it never keeps more than it
// was given, it refuses only with 414 or 431 and only past its bounds, and every head it
// completes without a refusal names a method and a path of its own.
//
// Input layout: byte 0 segment sizes (each of the low and high nibble, times 8, plus one, taken
// in turn). The rest is what the connection brought. The bounds are small (64-byte lines, a
// 256-byte head) so that the fuzzer reaches them.
#include "cli/uHttpHead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr int MaxLine = 64;
constexpr int MaxHead = 256;
void check(bool holds)
{
    if (!holds) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192) return 0;
    const int sizes[2] = {(data[0] & 0x0F) * 8 + 1, (data[0] >> 4) * 8 + 1};
    THttpHeadReader reader(MaxLine, MaxHead);
    QByteArray in;
    const char* p = reinterpret_cast<const char*>(data + 1);
    int left = int(size - 1);
    for (int turn = 0; left > 0; ++turn) {
        const int n = sizes[turn % 2] < left ? sizes[turn % 2] : left;
        in += QByteArray(p, n);
        p += n;
        left -= n;
        for (;;) {
            const qsizetype before = in.size();
            const THttpHeadReader::TResult r = reader.Take(in);
            check(in.size() <= before);
            if (r == THttpHeadReader::TResult::Incomplete) {
                // What waits is no whole line and within the bounds.
                check(!in.contains('\n') && in.size() <= MaxLine);
                break;
            }
            if (r == THttpHeadReader::TResult::Refused) {
                check(reader.Status() == 414 || reader.Status() == 431);
                return 0; // the server closes the connection here
            }
            const int status = reader.Status();
            check(status == 0 || status == 400 || status == 505);
            if (status == 0) {
                check(!reader.Request().Method.isEmpty());
                check(reader.Request().Path.startsWith('/'));
                check(!reader.Request().Path.contains('?'));
                check(!reader.Request().Method.contains(' ') && !reader.Request().Path.contains(' '));
            }
            reader.Reset();
        }
    }
    return 0;
}
