// Network endpoints and Modbus TCP framing: the names the operator gives, and the frames cut
// from the bytes a connection delivers, checked against the request outstanding.
#include "comm/uEndpoint.h"
#include "comm/uMbapFrame.h"
#include "support/TestSupport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses spaced hex text with HexBytes and returns it as a QByteArray, so expected frames compare
// directly against what Mbap returns.
QByteArray bytesOf(const char* hex)
{
    const std::vector<uint8_t> b = HexBytes(hex);
    // The QByteArray constructor copies the bytes, which matters because the vector is destroyed
    // when the function returns.
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// --- endpoints ---------------------------------------------------------------------------

struct EndpointCase {
    const char* name;
    int protocol;
    bool ok;
    TEndpointKind kind;
    const char* host;
    int port;
    // Checked only as a substring of the error, so a row needs just a distinctive piece of the
    // message; accepted rows leave it empty.
    const char* errorPart; // a piece of the message for a refused name
};

class EndpointParse : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointParse, ReadsOrRefusesWithAReason)
{
    const EndpointCase& c = GetParam();
    TEndpoint e;
    QString error;
    const bool ok = ParseEndpoint(QString::fromUtf8(c.name), c.protocol, e, error);
    // A hard assert, so a wrong verdict stops the case before refused rows are compared field by
    // field; the parser's error text is printed to show why.
    ASSERT_EQ(ok, c.ok) << c.name << ": " << error.toStdString();
    // For a refused name only the message is checked; the kind, host and port in such rows are
    // never compared.
    if (!ok) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
        return;
    }
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(e.Kind, c.kind) << c.name;
    EXPECT_EQ(e.Host.toStdString(), c.host);
    EXPECT_EQ(int(e.Port), c.port);
}

// Rows show these rules. The scheme is case-insensitive. Tcp without a port takes 502, but rtu-tcp
// needs one. IPv6 hosts must be bracketed and come back without brackets. A bare name becomes
// ModbusTcp only when the protocol argument is TcpModbusProtocol. A port must be plain digits from
// 1 to 65535.
const EndpointCase endpointCases[] = {
    {"/dev/ttyUSB0", 0, true, TEndpointKind::Serial, "/dev/ttyUSB0", 0, ""},
    {"COM3", 0, true, TEndpointKind::Serial, "COM3", 0, ""},
    {"tcp://gw1.site.example", 0, true, TEndpointKind::ModbusTcp, "gw1.site.example", 502, ""},
    {"tcp://192.168.1.20:5020", 0, true, TEndpointKind::ModbusTcp, "192.168.1.20", 5020, ""},
    {"TCP://10.0.0.1:1", 0, true, TEndpointKind::ModbusTcp, "10.0.0.1", 1, ""},
    {"tcp://[::1]:1502", 0, true, TEndpointKind::ModbusTcp, "::1", 1502, ""},
    {"tcp://[fe80::1:2]", 0, true, TEndpointKind::ModbusTcp, "fe80::1:2", 502, ""},
    {"rtu-tcp://127.0.0.1:4001", 0, true, TEndpointKind::RtuTcp, "127.0.0.1", 4001, ""},
    {"rtu-tcp://[2001:db8::5]:65535", 0, true, TEndpointKind::RtuTcp, "2001:db8::5", 65535, ""},
    // The dialog's "TCP+ModBus" with HOST:PORT in the port box.
    {"127.0.0.1:5020", TcpModbusProtocol, true, TEndpointKind::ModbusTcp, "127.0.0.1", 5020, ""},
    {"gateway", TcpModbusProtocol, true, TEndpointKind::ModbusTcp, "gateway", 502, ""},
    {"tcp://", 0, false, TEndpointKind::Serial, "", 0, "no host"},
    {"tcp://:502", 0, false, TEndpointKind::Serial, "", 0, "no host"},
    {"tcp://host:0", 0, false, TEndpointKind::Serial, "", 0, "1 to 65535"},
    {"tcp://host:99999", 0, false, TEndpointKind::Serial, "", 0, "1 to 65535"},
    {"tcp://host:", 0, false, TEndpointKind::Serial, "", 0, "1 to 65535"},
    {"tcp://host:+5", 0, false, TEndpointKind::Serial, "", 0, "1 to 65535"},
    {"tcp://host:50x", 0, false, TEndpointKind::Serial, "", 0, "1 to 65535"},
    {"tcp://[::g]:502", 0, false, TEndpointKind::Serial, "", 0, "not an IPv6 address"},
    {"tcp://[1.2.3.4]:502", 0, false, TEndpointKind::Serial, "", 0, "not an IPv6 address"},
    {"tcp://[::1:502", 0, false, TEndpointKind::Serial, "", 0, "closing"},
    {"tcp://[::1]502", 0, false, TEndpointKind::Serial, "", 0, "expected :PORT"},
    {"tcp://::1:502", 0, false, TEndpointKind::Serial, "", 0, "in brackets, as tcp://[::1]:502"},
    {"rtu-tcp://fe80::1:4001", 0, false, TEndpointKind::Serial, "", 0, "in brackets, as rtu-tcp://[fe80::1]:4001"},
    {"tcp://::1", 0, false, TEndpointKind::Serial, "", 0, "in brackets, as tcp://[::1]:PORT"},
    {"::1:502", TcpModbusProtocol, false, TEndpointKind::Serial, "", 0, "in brackets, as [::1]:502"},
    {"tcp://my host:502", 0, false, TEndpointKind::Serial, "", 0, "blanks"},
    {" tcp://host:502", 0, false, TEndpointKind::Serial, "", 0, "blanks"},
    {"tcp://ho$t:502", 0, false, TEndpointKind::Serial, "", 0, "not a host name"},
    {"rtu-tcp://127.0.0.1", 0, false, TEndpointKind::Serial, "", 0, "no port given"},
    {"udp://127.0.0.1:502", 0, false, TEndpointKind::Serial, "", 0, "unknown kind"},
    {"", TcpModbusProtocol, false, TEndpointKind::Serial, "", 0, "no host"},
};
// Runs ReadsOrRefusesWithAReason once for every row of endpointCases.
INSTANTIATE_TEST_SUITE_P(Names, EndpointParse, ::testing::ValuesIn(endpointCases));

TEST(Endpoint, TextPutsAnIpv6AddressInBracketsAndAlwaysNamesThePort)
{
    TEndpoint e;
    QString error;
    ASSERT_TRUE(ParseEndpoint(QStringLiteral("tcp://[::1]"), 0, e, error));
    // The port omitted from the name reappears as the 502 default, and the IPv6 host regains its
    // brackets.
    EXPECT_EQ(e.Text().toStdString(), "tcp://[::1]:502");
    ASSERT_TRUE(ParseEndpoint(QStringLiteral("10.1.1.1:7"), TcpModbusProtocol, e, error));
    EXPECT_EQ(e.Text().toStdString(), "tcp://10.1.1.1:7");
    ASSERT_TRUE(ParseEndpoint(QStringLiteral("rtu-tcp://gw:4001"), 0, e, error));
    EXPECT_EQ(e.Text().toStdString(), "rtu-tcp://gw:4001");
    // The text reads back as the same endpoint.
    TEndpoint again;
    // Parsed with protocol 0, since Text always carries a scheme and needs no protocol to be read
    // as a network endpoint.
    ASSERT_TRUE(ParseEndpoint(e.Text(), 0, again, error));
    EXPECT_EQ(again.Kind, e.Kind);
    EXPECT_EQ(again.Host, e.Host);
    EXPECT_EQ(again.Port, e.Port);
}

TEST(Endpoint, OnlyASchemeOrTheTcpProtocolMakesANetworkName)
{
    EXPECT_FALSE(IsNetworkEndpoint(QStringLiteral("/dev/ttyUSB0")));
    EXPECT_FALSE(IsNetworkEndpoint(QStringLiteral("COM12"), 0));
    // For a name without a scheme, only the protocol argument decides; the same "COM12" counts as
    // a network name here.
    EXPECT_TRUE(IsNetworkEndpoint(QStringLiteral("COM12"), TcpModbusProtocol));
    EXPECT_TRUE(IsNetworkEndpoint(QStringLiteral("tcp://x")));
    EXPECT_TRUE(IsNetworkEndpoint(QStringLiteral("rtu-tcp://x:1")));
}

// --- frames ------------------------------------------------------------------------------

TEST(MbapFrame, WrapsTheRtuFramesAddressAndPduWithoutTheCrc)
{
    // Eight RTU bytes: address 03, five PDU bytes and a two-byte CRC.
    const std::vector<uint8_t> rtu = WithCrc(HexBytes("03 04 75 30 00 2C"));
    const QByteArray frame = Mbap::FromRtu(0x1234, rtu.data(), int(rtu.size()));
    // Header is transaction 1234, protocol 0000, then length 0006. The length counts the unit byte
    // plus the PDU (1 + 5), and the CRC is left out.
    EXPECT_EQ(frame, bytesOf("12 34 00 00 00 06 03 04 75 30 00 2C"));
    EXPECT_EQ(Mbap::TransactionId(frame), 0x1234);
    // Too short to be a frame, or longer than the length field may say.
    EXPECT_TRUE(Mbap::FromRtu(1, rtu.data(), 3).isEmpty());
    std::vector<uint8_t> huge(257, 1);
    // 257 RTU bytes minus the CRC would need a length field of 255 and are refused, while 256
    // bytes give 254 and are accepted. This matches the "length past the limit" reader case.
    EXPECT_TRUE(Mbap::FromRtu(1, huge.data(), int(huge.size())).isEmpty());
    EXPECT_FALSE(Mbap::FromRtu(1, huge.data(), 256).isEmpty());
}

TEST(MbapFrame, AReplyBecomesTheRtuFrameTheCodecReads)
{
    // The six header bytes are dropped and a CRC is appended to unit 03 and the PDU, as an RTU
    // codec expects.
    const QByteArray rtu = Mbap::ToRtu(bytesOf("00 07 00 00 00 07 03 04 04 00 01 00 02"));
    const std::vector<uint8_t> expected = WithCrc(HexBytes("03 04 04 00 01 00 02"));
    EXPECT_EQ(rtu, QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));
}

// The request outstanding in the cases below: transaction 7, unit 3, function 4 (read of two
// input registers); its reply, whole.
const char* const Reply7 = "00 07 00 00 00 07 03 04 04 00 01 00 02";

struct ReaderCase {
    const char* what;
    std::vector<const char*> segments; // as the connection delivers them
    // Per segment, the verdicts of the frames it completes ('R' reply, 'N' nothing asked,
    // 'T' wrong transaction, 'U' wrong unit, 'F' wrong function, 'B' bad header).
    std::vector<const char*> verdicts;
    int leftOver; // bytes still buffered at the end
};

char letter(TMbapReader::TVerdict v)
{
    using V = TMbapReader::TVerdict;
    switch (v) {
    case V::Reply: return 'R';
    case V::NothingAsked: return 'N';
    case V::WrongTransaction: return 'T';
    case V::WrongUnit: return 'U';
    case V::WrongFunction: return 'F';
    case V::BadHeader: return 'B';
    }
    // Reached only for a value outside the listed verdicts, which then shows as '?' in a failed
    // comparison.
    return '?';
}

class MbapReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(MbapReader, CutsWholeFramesAndTakesOnlyTheReplyToTheRequest)
{
    const ReaderCase& c = GetParam();
    // Each segment needs its own verdict string, or verdicts[i] would read past the end.
    ASSERT_EQ(c.segments.size(), c.verdicts.size());
    TMbapReader reader;
    // Matches Reply7: transaction 7, unit 3, function 4.
    reader.Expect(7, 3, 4);
    int replies = 0;
    for (size_t i = 0; i < c.segments.size(); ++i) {
        const std::vector<uint8_t> seg = HexBytes(c.segments[i]);
        std::string got;
        // Feed returns one cut per frame it completes, in stream order, so their letters
        // concatenate into the expected string.
        for (const TMbapReader::TCut& cut : reader.Feed(seg.data(), int(seg.size()))) {
            got += letter(cut.Verdict);
            if (cut.Verdict == TMbapReader::TVerdict::Reply) {
                ++replies;
                // The reply asked for: transaction 7, unit 3, function 4 or its exception.
                EXPECT_EQ(Mbap::TransactionId(cut.Frame), 7) << c.what;
                // Offset 6 is the unit byte, just past the 6-byte header; offset 7 is the function
                // code.
                EXPECT_EQ(uint8_t(cut.Frame[6]), 3) << c.what;
                // Masking bit 7 lets the exception reply's 0x84 count as function 4.
                EXPECT_EQ(uint8_t(cut.Frame[7]) & 0x7F, 4) << c.what;
            }
        }
        EXPECT_EQ(got, c.verdicts[i]) << c.what << ", segment " << i;
    }
    // Bytes of a frame not yet complete stay buffered across Feed calls.
    EXPECT_EQ(reader.Buffered(), c.leftOver) << c.what;
    // A reply ends the wait, so a second identical reply is judged NothingAsked, as the "two
    // replies in one segment" row shows.
    EXPECT_LE(replies, 1) << c.what;
}

// In Reply7 the length field 07 covers unit, function, byte count and four data bytes, so a whole
// frame is 6 + 7 = 13 bytes. "incomplete at the end" stops after 10 of them, leaving 10 buffered.
// A late transaction-6 reply gives T without ending the wait for transaction 7.
const ReaderCase readerCases[] = {
    {"whole", {Reply7}, {"R"}, 0},
    {"split in the header", {"00 07 00", "00 00 07 03 04 04 00 01 00 02"}, {"", "R"}, 0},
    {"split in the data", {"00 07 00 00 00 07 03 04", "04 00 01", "00 02"}, {"", "", "R"}, 0},
    {"one byte at a time",
     {"00", "07", "00", "00", "00", "07", "03", "04", "04", "00", "01", "00", "02"},
     {"", "", "", "", "", "", "", "", "", "", "", "", "R"},
     0},
    // Two replies in one segment: the first answers, the second comes when nothing is asked.
    {"two replies in one segment", {"00 07 00 00 00 07 03 04 04 00 01 00 02 00 07 00 00 00 07 03 04 04 00 01 00 02"},
     {"RN"}, 0},
    // A late reply to the request before, then the one asked for, in one segment.
    {"late reply before the reply",
     {"00 06 00 00 00 07 03 04 04 00 09 00 09 00 07 00 00 00 07 03 04 04 00 01 00 02"}, {"TR"}, 0},
    {"late reply alone", {"00 06 00 00 00 07 03 04 04 00 09 00 09"}, {"T"}, 0},
    {"wrong transaction id", {"01 07 00 00 00 07 03 04 04 00 01 00 02"}, {"T"}, 0},
    {"wrong unit id", {"00 07 00 00 00 07 05 04 04 00 01 00 02"}, {"U"}, 0},
    {"wrong function", {"00 07 00 00 00 07 03 03 04 00 01 00 02"}, {"F"}, 0},
    {"exception reply", {"00 07 00 00 00 03 03 84 02"}, {"R"}, 0},
    {"wrong protocol id", {"00 07 00 01 00 07 03 04 04 00 01 00 02"}, {"B"}, 0},
    {"length past the limit", {"00 07 00 00 00 FF 03 04"}, {"B"}, 0},
    {"length too short", {"00 07 00 00 00 01 03"}, {"B"}, 0},
    // A bad header drops what follows it in the segment: the stream cannot be followed there.
    {"bad header, then a reply", {"00 07 00 02 00 02 03 04", Reply7}, {"B", "R"}, 0},
    {"incomplete at the end", {"00 07 00 00 00 07 03 04 04 00"}, {""}, 10},
};
INSTANTIATE_TEST_SUITE_P(Segments, MbapReader, ::testing::ValuesIn(readerCases));

// Covers what Expect, Forget and Reset leave behind, apart from any frame content.
TEST(MbapReaderState, AReplyIsTakenOnceAndForgetEndsTheWait)
{
    TMbapReader reader;
    const std::vector<uint8_t> reply = HexBytes(Reply7);
    // Nothing asked yet.
    auto cuts = reader.Feed(reply.data(), int(reply.size()));
    ASSERT_EQ(cuts.size(), 1);
    // Before any Expect, even a well-formed reply is judged NothingAsked.
    EXPECT_EQ(cuts[0].Verdict, TMbapReader::TVerdict::NothingAsked);
    reader.Expect(7, 3, 4);
    // Forget cancels the Expect just made, so the same reply is again not taken.
    reader.Forget();
    cuts = reader.Feed(reply.data(), int(reply.size()));
    ASSERT_EQ(cuts.size(), 1);
    EXPECT_EQ(cuts[0].Verdict, TMbapReader::TVerdict::NothingAsked);
    // Reset drops a half-received frame: a new connection starts clean.
    reader.Expect(7, 3, 4);
    // Five bytes are less than the six-byte header, so no cut is made and all five stay buffered.
    reader.Feed(reply.data(), 5);
    EXPECT_EQ(reader.Buffered(), 5);
    // Reset clears both the buffered bytes and the expected request, unlike Forget, which the
    // earlier steps show only ending the wait.
    reader.Reset();
    EXPECT_EQ(reader.Buffered(), 0);
    EXPECT_FALSE(reader.Expecting());
}

} // namespace
