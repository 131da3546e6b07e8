// How the Modbus master judges received chunks, and the function-16 frames it builds.
#include "comm/uCrc16.h"
#include "comm/uKModbus.h"
#include "comm/uLinkState.h"
#include "model/UShareData.h"
#include "model/uUpsInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The values the codec stores into: a cabinet's values of its own, no link.
TCabinetValues values;
using Bytes = std::vector<uint8_t>;
using Stored = std::vector<std::pair<int, uint16_t>>;

// Values no test reply carries, so that any write into the mirror or CfgRx shows.
constexpr uint16_t MirrorUntouched = 0xEEEE;
// CfgUntouched and RecNoUntouched do for the CfgRx bytes and the record number what
// MirrorUntouched does for the mirror: SetUp writes them, and a case whose cfgAt is -1 or whose
// recNo keeps its default expects them back unchanged.
constexpr uint8_t CfgUntouched = 0xCC;
constexpr int32_t RecNoUntouched = -7;

// crcd appends a valid CRC, so a case built with it passes the CRC and is judged on its address,
// function, length and content alone.
Bytes crcd(const char* hex) { return WithCrc(HexBytes(hex)); }

Bytes badCrc(const char* hex)
{
    Bytes b = crcd(hex);
    // Flipping the lowest bit of the last CRC byte spoils the CRC but keeps the length, address
    // and data, so BadCrc differs from Read4Good only in the check it fails.
    b.back() ^= 0x01;
    return b;
}

Bytes withTail(Bytes b, const char* hex)
{
    // The tail goes after the CRC bytes. TrailingGarbage uses it to put 55 AA after an otherwise
    // good reply, and the table expects that chunk to be refused.
    const Bytes tail = HexBytes(hex);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A function-20 reply of len bytes from address 1 carrying record 0x0102; its CRC is valid
// whatever the length.
Bytes recordReply(int len)
{
    // Address 1 and function 0x14 (20) start the header, and its last two bytes, 01 02, are the
    // record number 0x0102 that the accepted record cases expect in RecNo. b.size() is read before
    // each push, so every filler byte holds its own index: for len 71 the loop stops at 69 bytes,
    // the last one 0x44.
    Bytes b = HexBytes("01 14 44 43 06 01 02");
    while (static_cast<int>(b.size()) < len - 2) b.push_back(static_cast<uint8_t>(b.size()));
    // After the loop this resize changes nothing unless len - 2 is below seven, where it cuts into
    // the header. The cases use 70, 71 and 80, so each keeps the full header.
    b.resize(len - 2);
    // WithCrc adds two bytes, so the reply is exactly len bytes long: 71 and 80 are accepted, and
    // 70 is refused.
    return WithCrc(b);
}

// A function-43 reply from address 1 whose first object has the given id and valueLen bytes
// 0x30, 0x31, ...
Bytes identReply(uint8_t objectId, int valueLen)
{
    // Address 1 and function 0x2B (43) lead the header. Its last byte, 01 here, is the object
    // count: Ident43NoObject sends 00 there, and Ident43FewerObjectsThanCounted sends 02 with a
    // single object.
    Bytes b = HexBytes("01 2B 0E 01 01 00 00 01");
    b.push_back(objectId);
    // The length byte always equals valueLen, so every identReply agrees with itself. The
    // cut-short cases below write their frames out by hand to break that agreement.
    b.push_back(static_cast<uint8_t>(valueLen));
    // identReply(2, 10) carries 30 to 39, the ten bytes Ident43Object2 expects at CfgRx 25.
    for (int i = 0; i < valueLen; ++i) b.push_back(static_cast<uint8_t>(0x30 + i));
    return WithCrc(b);
}

// run(30001, {0x0900, 0x0062, 0x1234}) yields (30001, 0x0900), (30002, 0x0062), (30003, 0x1234).
// These are in ascending order like the mirror scan in JudgesTheChunk, so the two lists compare
// element by element.
Stored run(int firstReg, std::vector<uint16_t> values)
{
    Stored s;
    for (size_t i = 0; i < values.size(); ++i) s.emplace_back(firstReg + static_cast<int>(i), values[i]);
    return s;
}

// One table row holds the request outstanding and the chunk that arrived. It also holds what
// CheckReply must return and what it must leave in CurValues, the mirror, CfgRx, RecReplyRecvd and
// RecNo. The trailing members default to no change, so most rows spell out only the first seven.
struct ReplyCase {
    std::string name;
    uint8_t func; // the outstanding request, always at address 1
    int32_t startReg;
    int32_t count;
    Bytes chunk;
    // accepted is CheckReply's return value. Every refused row in the table also expects nothing
    // stored anywhere.
    bool accepted;
    bool repointed; // the current record was set to the record of address 1
    Stored stored;  // every register the mirror received
    int cfgAt = -1; // first CfgRx byte written, with cfgBytes
    const char* cfgBytes = "";
    // replyFlag expects RecReplyRecvd at FlagOn. The accepted record and identification rows set
    // it, including identification replies that store no bytes, such as object 3 or a value too
    // short.
    bool replyFlag = false;
    int32_t recNo = RecNoUntouched;
};

// Address 1, function 4, byte count 6 and three registers 0x0900, 0x0062 and 0x1234. The same
// frame serves as the good reply and as a late reply to requests it does not fit.
const char* const Read4Three = "01 04 06 09 00 00 62 12 34";

std::vector<ReplyCase> replyCases()
{
    const Stored none;
    std::vector<ReplyCase> c;
    // A read reply carries values but no register number, so they land from the request's start
    // register on: 40051 to 40056 here, and 30001 to 30003 for Read4Good.
    c.push_back({"Read3Good", 3, 40051, 6, crcd("01 03 0C 00 01 00 02 00 03 00 04 00 05 00 06"), true, true,
                 run(40051, {1, 2, 3, 4, 5, 6})});
    c.push_back(
        {"Read4Good", 4, 30001, 3, crcd(Read4Three), true, true, run(30001, {0x0900, 0x0062, 0x1234})});
    // The echo carries register 53000 on the wire as 52999 (CF 07) and the count 15 (00 0F). An
    // accepted write stores nothing in the mirror.
    c.push_back({"Write16Echo", 16, 53000, 15, crcd("01 10 CF 07 00 0F"), true, true, none});
    // The echo of register 0 with count 1 does not match the write asked for, so it is refused.
    // CurValues is still pointed at the cabinet of address 1.
    c.push_back({"Write16EchoOfAnotherWrite", 16, 53000, 15, crcd("01 10 00 00 00 01"), false, true, none});
    // Function 5 has no check of its own here and is accepted on address and CRC alone.
    c.push_back({"OtherFunctionAccepted", 5, 1, 1, crcd("01 05 00 00 FF 00"), true, true, none});
    // A record reply must reach a minimum length but may be longer. At 71 and 80 bytes it sets the
    // flag and takes RecNo 0x0102 from the header; at 70 bytes, or as the five-byte Record20Tiny,
    // it is refused and leaves both untouched.
    c.push_back({"Record20Good", 20, 0, 0, recordReply(71), true, true, none, -1, "", true, 0x0102});
    c.push_back({"Record20Longer", 20, 0, 0, recordReply(80), true, true, none, -1, "", true, 0x0102});
    c.push_back({"Record20Short", 20, 0, 0, recordReply(70), false, true, none});
    c.push_back({"Record20Tiny", 20, 0, 0, crcd("01 14 02 01 06"), false, true, none});
    // Object 1 lands at CfgRx 41 as exactly six bytes: a nine-byte value is cut to its first six.
    // A five-byte value stores nothing, yet the reply is still accepted and its flag set.
    c.push_back(
        {"Ident43Object1", 43, 1, 0, identReply(1, 6), true, true, none, 41, "30 31 32 33 34 35", true});
    // Object 2 lands at CfgRx 25 as ten bytes. Nine bytes are too few and store nothing, though
    // the reply is accepted.
    c.push_back({"Ident43Object2", 43, 2, 0, identReply(2, 10), true, true, none, 25,
                 "30 31 32 33 34 35 36 37 38 39", true});
    c.push_back({"Ident43Object1LongValue", 43, 1, 0, identReply(1, 9), true, true, none, 41,
                 "30 31 32 33 34 35", true});
    // Object 3 is accepted and its value is stored nowhere.
    c.push_back({"Ident43Object3", 43, 3, 0, identReply(3, 10), true, true, none, -1, "", true});
    c.push_back({"Ident43Object1TooShort", 43, 1, 0, identReply(1, 5), true, true, none, -1, "", true});
    c.push_back({"Ident43Object2TooShort", 43, 2, 0, identReply(2, 9), true, true, none, -1, "", true});
    c.push_back(
        {"Ident43NoObject", 43, 1, 0, crcd("01 2B 0E 01 01 00 00 00"), true, true, none, -1, "", true});
    // Replies cut short: a length byte that claims more bytes than came, a number of objects
    // that did not all come, an object without its length. Garbled frames: nothing is stored
    // and the request is not answered.
    c.push_back({"Ident43VersionCutShort", 43, 2, 0, crcd("01 2B 0E 01 02 00 00 01 02 0A 30 31 32 33 34 35 36 37 38"),
                 false, true, none});
    // The length byte FF claims 255 value bytes where only ten follow.
    c.push_back({"Ident43LengthBeyondTheReply", 43, 2, 0, crcd("01 2B 0E 01 02 00 00 01 02 FF 30 31 32 33 34 35 36 37 38 39"),
                 false, true, none});
    // Object 1 claims six value bytes and gets three.
    c.push_back({"Ident43TypeCutShort", 43, 1, 0, crcd("01 2B 0E 01 01 00 00 01 01 06 30 31 32"), false, true, none});
    c.push_back({"Ident43FewerObjectsThanCounted", 43, 2, 0,
                 crcd("01 2B 0E 01 02 00 00 02 02 0A 30 31 32 33 34 35 36 37 38 39"), false, true, none});
    // The frame ends right after the object id, before its length byte.
    c.push_back({"Ident43ObjectWithoutLength", 43, 2, 0, crcd("01 2B 0E 01 02 00 00 01 02"), false, true, none});
    // The frame ends inside the header, before the object count.
    c.push_back({"Ident43HeaderCutShort", 43, 2, 0, crcd("01 2B 0E 01 02 00"), false, true, none});
    // A frame from address 2 while address 1 is current is refused and leaves CurValues null. The
    // refused chunks of four bytes or more that start with 01, BadCrc among them, do re-point it.
    c.push_back({"OtherAddress", 4, 30001, 3, crcd("02 04 06 09 00 00 62 12 34"), false, false, none});
    c.push_back({"BadCrc", 4, 30001, 3, badCrc(Read4Three), false, true, none});
    // Exception replies carry the function with its top bit set (0x83 for 3, 0x84 for 4, 0x94 for
    // 20, 0xAB for 43) and are refused. The 0x84 frame padded to a read's length shows that the
    // body does not turn an exception into data.
    c.push_back({"Exception83", 3, 40051, 6, crcd("01 83 02"), false, true, none});
    c.push_back(
        {"Exception84LooksLikeData", 4, 30001, 3, crcd("01 84 06 09 00 00 62 12 34"), false, true, none});
    c.push_back({"Exception94", 20, 0, 0, crcd("01 94 02"), false, true, none});
    c.push_back({"ExceptionAB", 43, 1, 0, crcd("01 AB 01"), false, true, none});
    // A reply to another read is not this read's: none of its values land anywhere.
    c.push_back({"CountMismatchStoresNothing", 4, 30001, 44, crcd(Read4Three), false, true, none});
    // Function 3 with 35 registers was asked; the reply has function 4 and three registers, so
    // both differ.
    c.push_back({"LateReplyOfAnotherFunctionStoresNothing", 3, 40001, 35, crcd(Read4Three), false, true, none});
    // The function matches, but 35 registers call for byte count 70 and the reply brings 6.
    c.push_back({"LateReplyOfAnotherCountStoresNothing", 4, 40001, 35, crcd(Read4Three), false, true, none});
    // The count fits at three registers, but function 3 was asked and function 4 came.
    c.push_back({"LateReplySameCountOtherFunction", 3, 40051, 3, crcd(Read4Three), false, true, none});
    // A reply of the same function and count cannot be told from the one asked for.
    c.push_back({"LateReplySameFunctionAndCount", 4, 40051, 3, crcd(Read4Three), true, true,
                 run(40051, {0x0900, 0x0062, 0x1234})});
    // Chunks under four bytes neither re-point nor get accepted, even three bytes whose CRC is
    // valid over a lone address byte. Four bytes of address and function with a valid CRC re-point
    // but are still refused.
    c.push_back({"EmptyChunk", 4, 30001, 3, Bytes{}, false, false, none});
    c.push_back({"OneByte", 4, 30001, 3, HexBytes("01"), false, false, none});
    c.push_back({"TwoBytes", 4, 30001, 3, HexBytes("01 04"), false, false, none});
    c.push_back({"ThreeBytesValidCrc", 4, 30001, 3, crcd("01"), false, false, none});
    c.push_back({"FourBytesValidCrc", 4, 30001, 3, crcd("01 04"), false, true, none});
    // A byte count of 0 carries no register, and the count of 1 in the next case cannot make a
    // whole register.
    c.push_back({"ByteCountZero", 4, 30001, 3, crcd("01 04 00"), false, true, none});
    c.push_back({"ByteCountOne", 4, 30001, 3, crcd("01 04 01 05"), false, true, none});
    // Byte count 8 claims four registers, matching the four asked, but only two registers follow.
    c.push_back({"ByteCountBeyondChunk", 4, 30001, 4, crcd("01 04 08 00 01 00 02"), false, true, none});
    // Byte count 0xFE claims 254 bytes, exactly the 127 registers asked, while only three data
    // bytes follow.
    c.push_back({"ByteCountFarBeyondChunk", 3, 40001, 127, crcd("01 03 FE 00 01 00"), false, true, none});
    // Byte count 4 brings two registers where three were asked.
    c.push_back({"ShortCount", 4, 30001, 3, crcd("01 04 04 09 00 00 62"), false, true, none});
    c.push_back({"TrailingGarbage", 4, 30001, 3, withTail(crcd(Read4Three), "55 AA"), false, true, none});
    Bytes longest = crcd(Read4Three);
    // The accepted chunk of MaxRxChunk bytes stores only 30001 to 30003, so decoding stops at the
    // byte count, not at the chunk's end.
    longest.resize(MaxRxChunk, 0x00); // zeros after a valid CRC keep the CRC valid
    c.push_back({"LongestChunkDecodesOnlyItsCount", 4, 30001, 3, longest, true, true,
                 run(30001, {0x0900, 0x0062, 0x1234})});
    // A full-length chunk of 0x5A led by address 1 is refused. Since it starts with the current
    // address, it still re-points CurValues.
    Bytes noise(MaxRxChunk, 0x5A);
    noise[0] = 0x01;
    c.push_back({"LongestChunkOfNoise", 4, 30001, 3, noise, false, true, none});
    return c;
}

class CodecReply : public ::testing::TestWithParam<ReplyCase> {
protected:
    void SetUp() override
    {
        ResetAll();
        values.Reset();
        // values.Reset() leaves the registers the fixture tests below read at 0, so a reply
        // storing 0 would not show. Filling the mirror with 0xEEEE lets the scan list exactly the
        // registers that were written.
        std::fill(std::begin(values.RegMirror), std::end(values.RegMirror), MirrorUntouched);
        std::memset(values.CfgRx, CfgUntouched, sizeof values.CfgRx);
        values.RecInfo.Rec.RecNo = RecNoUntouched;
    }
};

TEST_P(CodecReply, JudgesTheChunk)
{
    const ReplyCase& c = GetParam();
    // values is the one cabinet object this codec stores into, and SetUp restores it before each
    // case.
    TMModbus mb(TestTxBuf(), values);
    // The request fields are set by hand, as for a request sent to address 1, without building a
    // frame.
    mb.SetCurrentAddress(1);
    mb.ReqAddr = 1;
    mb.ReqFunc = c.func;
    mb.ReqStartReg = c.startReg;
    mb.ReqCount = c.count;
    mb.CurValues = nullptr; // an unset pointer shows whether the check re-pointed it

    // An exactly sized heap copy, so that reading past the chunk is caught; an empty chunk has
    // no bytes at all.
    const int len = static_cast<int>(c.chunk.size());
    // For an empty case the range is empty, so copy writes nothing through the null pointer and
    // CheckReply sees a null chunk of length 0.
    std::unique_ptr<uint8_t[]> chunk(len > 0 ? new uint8_t[c.chunk.size()] : nullptr);
    std::copy(c.chunk.begin(), c.chunk.end(), chunk.get());

    EXPECT_EQ(mb.CheckReply(chunk.get(), len), c.accepted);
    // CurValues is expected to point at values, the object the constructor was given, only for the
    // rows marked repointed.
    EXPECT_EQ(mb.CurValues, c.repointed ? &values : nullptr);

    Stored stored;
    // The scan runs upward over all 65536 registers, the same order run() produces, so a write to
    // any register shows up in the comparison.
    for (int r = 0; r < 65536; ++r)
        if (values.RegMirror[r] != MirrorUntouched) stored.emplace_back(r, values.RegMirror[r]);
    EXPECT_EQ(stored, c.stored);

    // expectedCfg is CfgRx as it should be: all CfgUntouched, with cfgBytes laid in at cfgAt.
    // Comparing hex lines prints both byte strings on a failure.
    uint8_t expectedCfg[CfgSize];
    std::memset(expectedCfg, CfgUntouched, sizeof expectedCfg);
    const Bytes cfg = HexBytes(c.cfgBytes);
    if (c.cfgAt >= 0) std::copy(cfg.begin(), cfg.end(), expectedCfg + c.cfgAt);
    EXPECT_EQ(HexLine(values.CfgRx, CfgSize), HexLine(expectedCfg, CfgSize));

    EXPECT_EQ(values.RecInfo.RecReplyRecvd, c.replyFlag ? FlagOn : FlagOff);
    EXPECT_EQ(values.RecInfo.Rec.RecNo, c.recNo);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecReply, ::testing::ValuesIn(replyCases()),
                         [](const auto& info) { return info.param.name; });

// What a chunk is to the request outstanding: its reply, the cabinet's refusal of it, or a
// stray frame. Only a reply stores anything.
struct JudgeCase {
    const char* name;
    uint8_t func; // the outstanding request, always at address 1
    int32_t startReg;
    int32_t count;
    // For function 6 this is the value written, which the echo must repeat; Write6EchoOtherValue
    // asks for 11 and gets the echo of 10.
    uint16_t value;
    const char* chunk; // without its CRC
    // judged is JudgeReply's verdict. It is Accepted for the reply, Refused for an exception to
    // the function asked, and Stray for anything else.
    TMModbus::TJudgement judged;
};

using J = TMModbus::TJudgement;

class CodecJudge : public ::testing::TestWithParam<JudgeCase> {
protected:
    void SetUp() override
    {
        ResetAll();
        values.Reset();
        std::fill(std::begin(values.RegMirror), std::end(values.RegMirror), MirrorUntouched);
    }
};

TEST_P(CodecJudge, TakesOnlyTheReplyToTheRequestSent)
{
    const JudgeCase& c = GetParam();
    TMModbus mb(TestTxBuf(), values);
    mb.SetCurrentAddress(1);
    mb.ReqAddr = 1;
    mb.ReqFunc = c.func;
    mb.ReqStartReg = c.startReg;
    mb.ReqCount = c.count;
    mb.ReqValue = c.value;
    // The CRC is always valid here, so the verdict rests on address, function, length and content
    // alone.
    const Bytes b = crcd(c.chunk);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[b.size()]);
    std::copy(b.begin(), b.end(), chunk.get());
    EXPECT_EQ(mb.JudgeReply(chunk.get(), static_cast<int>(b.size())), c.judged);
    int stored = 0;
    // This counts the registers that left 0xEEEE. An accepted read must change exactly its count:
    // Read4Exact changes 30001, 30002 and 30003.
    for (int r = 0; r < 65536; ++r) stored += values.RegMirror[r] != MirrorUntouched;
    if (c.judged != J::Accepted) EXPECT_EQ(stored, 0) << "a refused or stray frame stores nothing";
    if (c.judged == J::Accepted && (c.func == 3 || c.func == 4)) EXPECT_EQ(stored, c.count);
}

// Register 50000 goes out as 49999 (C3 4F) and the value 10 as 00 0A; 53000 goes out as CF 07 and
// 53019 as CF 1B. A function-6 echo must be exactly six bytes before its CRC, so five or seven
// bytes are stray, and so is an echo under the other write function.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecJudge,
    ::testing::Values(
        // Writes: the echo must carry the register and value (6) or register and count (16).
        JudgeCase{"Write6Echo", 6, 50000, 0, 10, "01 06 C3 4F 00 0A", J::Accepted},
        JudgeCase{"Write6EchoOtherValue", 6, 50000, 0, 11, "01 06 C3 4F 00 0A", J::Stray},
        JudgeCase{"Write6EchoOtherRegister", 6, 40025, 0, 10, "01 06 C3 4F 00 0A", J::Stray},
        JudgeCase{"Write6EchoOtherSlave", 6, 50000, 0, 10, "02 06 C3 4F 00 0A", J::Stray},
        JudgeCase{"Write6EchoTooShort", 6, 50000, 0, 10, "01 06 C3 4F 00", J::Stray},
        JudgeCase{"Write6EchoTooLong", 6, 50000, 0, 10, "01 06 C3 4F 00 0A 00", J::Stray},
        JudgeCase{"Write6AnsweredAs16", 6, 53000, 0, 15, "01 10 CF 07 00 0F", J::Stray},
        JudgeCase{"Write16Echo", 16, 53000, 15, 0, "01 10 CF 07 00 0F", J::Accepted},
        JudgeCase{"Write16EchoOtherCount", 16, 53000, 15, 0, "01 10 CF 07 00 1E", J::Stray},
        JudgeCase{"Write16EchoOtherRegister", 16, 53000, 15, 0, "01 10 CF 1B 00 0F", J::Stray},
        JudgeCase{"Write16AnsweredAs6", 16, 53000, 15, 15, "01 06 CF 07 00 0F", J::Stray},
        // Exceptions: to the function asked, a refusal; to another, a stray frame.
        JudgeCase{"Exception86", 6, 50000, 0, 10, "01 86 02", J::Refused},
        JudgeCase{"Exception90", 16, 53000, 15, 0, "01 90 04", J::Refused},
        JudgeCase{"Exception83", 3, 40001, 35, 0, "01 83 02", J::Refused},
        JudgeCase{"Exception84", 4, 30001, 44, 0, "01 84 0B", J::Refused},
        JudgeCase{"ExceptionOfAnotherFunction", 6, 50000, 0, 10, "01 83 02", J::Stray},
        JudgeCase{"ExceptionFromAnotherSlave", 6, 50000, 0, 10, "03 86 02", J::Stray},
        JudgeCase{"ExceptionTooLong", 4, 30001, 3, 0, "01 84 06 09 00 00 62 12 34", J::Stray},
        // Reads: exactly the byte count asked, of the function asked.
        JudgeCase{"Read4Exact", 4, 30001, 3, 0, Read4Three, J::Accepted},
        JudgeCase{"Read4ShortCount", 4, 30001, 4, 0, Read4Three, J::Stray},
        JudgeCase{"Read4LongCount", 4, 30001, 2, 0, Read4Three, J::Stray},
        JudgeCase{"Read3AnsweredAs4", 3, 30001, 3, 0, Read4Three, J::Stray},
        JudgeCase{"Read4AnsweredByAnEcho", 4, 50000, 3, 0, "01 06 C3 4F 00 0A", J::Stray},
        JudgeCase{"Read4OddByteCount", 4, 30001, 3, 0, "01 04 05 09 00 00 62 12", J::Stray},
        JudgeCase{"Read4FromAnotherSlave", 4, 30001, 3, 0, "02 04 06 09 00 00 62 12 34", J::Stray},
        // The event record and the identification keep their own checks.
        JudgeCase{"IdentAnsweredAsRecord", 43, 1, 0, 0, "01 14 02 01 06", J::Stray},
        JudgeCase{"RecordAnsweredByAnIdent", 20, 0, 0, 5, "01 2B 0E 01 01 00 00 00", J::Stray}),
    [](const auto& info) { return std::string(info.param.name); });

class CodecReplyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        values.Reset();
    }
    // The codec builds into a buffer of its own here: these checks need no link.
    uint8_t txBuf[CommBufSize] = {};
    // mb is declared after txBuf, and members initialize in declaration order, so the buffer
    // exists when the codec receives its pointer.
    TMModbus mb{txBuf, values};

    // expectRead records a request as sent to addr, so the next chunk passed to check is judged
    // against it.
    void expectRead(uint8_t addr, uint8_t func, int32_t startReg, int32_t count)
    {
        mb.SetCurrentAddress(addr);
        mb.ReqAddr = addr;
        mb.ReqFunc = func;
        mb.ReqStartReg = startReg;
        mb.ReqCount = count;
    }
    // Each call copies the chunk into its own exact-size heap block, as JudgesTheChunk does.
    bool check(const Bytes& b)
    {
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[b.size()]);
        std::copy(b.begin(), b.end(), chunk.get());
        return mb.CheckReply(chunk.get(), static_cast<int>(b.size()));
    }
};

TEST_F(CodecReplyFixture, RegistersLandInTheObjectOfTheAnsweringAddress)
{
    TCabinetValues one(1);
    TCabinetValues three(3);
    // The lambda gives the codec one cabinet object per address: 3 maps to three, and every other
    // address maps to one.
    TMModbus codec(txBuf, [&](int a) -> TCabinetValues& { return a == 3 ? three : one; });
    codec.SetCurrentAddress(3);
    codec.ReqAddr = 3;
    codec.ReqFunc = 4;
    codec.ReqStartReg = 30001;
    codec.ReqCount = 2;
    // The reply comes from address 3 and carries two registers, 0x0900 and 0x0062.
    const Bytes b = crcd("03 04 04 09 00 00 62");
    EXPECT_TRUE(codec.CheckReply(b.data(), static_cast<int>(b.size())));
    // The values reach three's UpsData scaled by a tenth: 0x0900 = 2304 gives 230.4 and 0x0062 =
    // 98 gives 9.8. Cabinet one keeps its zeros.
    EXPECT_DOUBLE_EQ(three.UpsData.InVolt[0], 230.4);
    EXPECT_DOUBLE_EQ(three.UpsData.InVolt[1], 9.8);
    EXPECT_DOUBLE_EQ(one.UpsData.InVolt[0], 0.0);
    EXPECT_EQ(one.RegMirror[30001], 0);
}

TEST_F(CodecReplyFixture, ReplySplitOverTwoChunksIsRefusedInBoth)
{
    expectRead(1, 4, 30001, 3);
    const Bytes whole = crcd(Read4Three);
    const Bytes first(whole.begin(), whole.begin() + 5);
    const Bytes second(whole.begin() + 5, whole.end());
    // The first five bytes end after the first register, and the rest starts with 00 rather than
    // the address. Neither half is a frame, and the codec does not join the second to the first,
    // so both are refused and nothing is stored.
    EXPECT_FALSE(check(first));
    EXPECT_FALSE(check(second));
    EXPECT_EQ(values.RegMirror[30001], 0);
    EXPECT_EQ(values.RegMirror[30002], 0);
    EXPECT_DOUBLE_EQ(values.UpsData.InVolt[0], 0.0);
    // The same bytes in one chunk are accepted.
    EXPECT_TRUE(check(whole));
    EXPECT_EQ(values.RegMirror[30001], 0x0900);
}

TEST_F(CodecReplyFixture, ShortRecordReplyLeavesTheLastRecord)
{
    expectRead(1, 20, 0, 0);
    // An accepted record first fills RecNo and the other record fields, so the refused reply has
    // something to leave alone.
    ASSERT_TRUE(check(recordReply(71)));
    const TRecordData before = values.RecInfo.Rec;
    // The flag is cleared by hand, so only the refused reply could set it again.
    values.RecInfo.RecReplyRecvd = FlagOff;
    // Ten bytes, twelve with the CRC, is well under the 71 that Record20Good shows being accepted.
    Bytes shortReply = HexBytes("01 14 44 43 06 00 09 10 05 23");
    EXPECT_FALSE(check(WithCrc(shortReply)));
    EXPECT_EQ(values.RecInfo.RecReplyRecvd, FlagOff);
    EXPECT_EQ(values.RecInfo.Rec.RecNo, before.RecNo);
    EXPECT_EQ(values.RecInfo.Rec.Year, before.Year);
    EXPECT_EQ(values.RecInfo.Rec.Temperature, before.Temperature);
}

TEST_F(CodecReplyFixture, TooShortIdentificationKeepsTheEarlierOne)
{
    expectRead(1, 43, 2, 0);
    // The ten-byte value fills CfgRx 25 to 34. The four-byte one after it is accepted but, too
    // short to store, leaves those bytes as they were.
    ASSERT_TRUE(check(identReply(2, 10)));
    ASSERT_TRUE(check(identReply(2, 4)));
    EXPECT_EQ(HexLine(values.CfgRx + 25, 10), QStringLiteral("30 31 32 33 34 35 36 37 38 39"));
}

// Function-16 frames carry the words of the request, taken from a configuration copy; the
// expected frames carry CRCs worked out independently of the codec.
struct WriteFrameCase {
    const char* name;
    int32_t startReg, count;
    const char* expected;
};

class CodecWriteFrames : public ::testing::TestWithParam<WriteFrameCase> {
protected:
    void SetUp() override
    {
        ResetAll();
        values.Reset();
        // Configuration byte i holds 0x41 + i, so each data byte in the expected frames names its
        // source: 0x41 is byte 0 and 0x50 is byte 15.
        for (int i = 0; i < CfgSize; ++i) cfg[i] = static_cast<uint8_t>(0x41 + i);
    }
    uint8_t cfg[CfgSize] = {};
};

TEST_P(CodecWriteFrames, SendsTheEditCopy)
{
    const WriteFrameCase& c = GetParam();
    TMModbus mb(TestTxBuf(), values);
    // request.words points into words, which lives until the end of the test and so outlasts
    // BuildFrame.
    const std::vector<uint16_t> words = WriteWords(cfg, c.startReg, c.count);
    TLinkRequest request;
    request.addr = 1;
    request.func = 16;
    request.startReg = c.startReg;
    request.count = c.count;
    request.words = words.data();
    mb.BuildFrame(request);
    // Nine bytes surround the data: address, function, two for the start register, two for the
    // count, the byte count, and two for the CRC. So 15 registers give 39 bytes.
    EXPECT_EQ(mb.FrameLen, 9 + 2 * c.count);
    // In the expected frames each word carries one configuration byte in its low half. Registers
    // 53000 to 53014 carry bytes 0 to 14, 53015 to 53019 carry zero, and 53020 on carry byte 15
    // on, so TenFrom53015 is five zero words followed by 0x50 to 0x54.
    EXPECT_EQ(HexLine(TestTxBuf(), mb.FrameLen), QString::fromLatin1(c.expected));
}

// The byte count is twice the register count (1E for 15, 3C for 30), and the start register goes
// out one lower: CF 07 for 53000, CF 16 for 53015, CF 1B for 53020.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecWriteFrames,
    ::testing::Values(
        WriteFrameCase{"CompanyName15", 53000, 15,
                       "01 10 CF 07 00 0F 1E 00 41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 "
                       "4B 00 4C 00 4D 00 4E 00 4F F5 53"},
        WriteFrameCase{"Whole30", 53000, 30,
                       "01 10 CF 07 00 1E 3C 00 41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 "
                       "4B 00 4C 00 4D 00 4E 00 4F 00 00 00 00 00 00 00 00 00 00 00 50 00 51 00 52 00 53 00 "
                       "54 00 55 00 56 00 57 00 58 00 59 FB 50"},
        WriteFrameCase{
            "TenFrom53015", 53015, 10,
            "01 10 CF 16 00 0A 14 00 00 00 00 00 00 00 00 00 00 00 50 00 51 00 52 00 53 00 54 7B 2B"},
        WriteFrameCase{
            "ModelFrom53020", 53020, 10,
            "01 10 CF 1B 00 0A 14 00 50 00 51 00 52 00 53 00 54 00 55 00 56 00 57 00 58 00 59 39 04"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecWriteLimits, CountsTheByteCountCannotCarryBuildNothing)
{
    ResetAll();
    values.Reset();
    TMModbus mb(TestTxBuf(), values);
    mb.ReqAddr = 1;
    mb.ReqFunc = 16;
    mb.ReqStartReg = 53000;

    // 127 registers make 254 data bytes, which one count byte can still carry, so the frame is
    // built with byte count FE at offset 6.
    mb.ReqCount = 127;
    mb.BuildFrame();
    ASSERT_EQ(mb.FrameLen, 9 + 254);
    EXPECT_EQ(TestTxBuf()[6], 0xFE);
    // The CRC over a frame that includes its own CRC comes out 0, so this checks the appended CRC
    // without recomputing it.
    EXPECT_EQ(Crc16(TestTxBuf(), mb.FrameLen), 0);

    // 128 registers would need a byte count of 256, which one byte cannot carry. The larger and
    // the negative counts get the same result: FrameLen 0.
    for (int32_t count : {128, 200, 1000, 65535, -1}) {
        SCOPED_TRACE(count);
        mb.ReqCount = count;
        mb.BuildFrame();
        EXPECT_EQ(mb.FrameLen, 0);
    }
}
} // namespace
