// The simulated cabinet behind a network endpoint, seen from a plain TCP socket on the loopback
// address: Modbus TCP with its transaction header, RTU over TCP with the line's CRC, several
// clients at once, and the faults that make sense on a stream.
#include "simharness/NetSim.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace simtest;

namespace {

const QString Tcp = QStringLiteral("--tcp");
const QString RtuTcp = QStringLiteral("--rtu-tcp");

// A Modbus TCP reply to a read of count registers: header (7), function, byte count, values.
size_t readReplySize(int count) { return 9u + 2u * static_cast<size_t>(count); }

class SimNetwork : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }

    void launch(const QString& mode, QStringList args = {})
    {
        args << QStringLiteral("--no-drift");
        ASSERT_TRUE(sim.start(mode, args));
        ASSERT_EQ(sim.host(), QStringLiteral("127.0.0.1"))
            << "the loopback address unless --bind says otherwise";
        ASSERT_TRUE(client.connect(sim.port()));
    }

    // The frame-log lines of one direction.
    QStringList logged(const char* direction) const
    {
        QStringList lines;
        for (const QString& line : sim.logLines())
            if (line.contains(QStringLiteral(" %1 ").arg(QLatin1String(direction)))) lines << line;
        return lines;
    }

    NetSimProcess sim;
    TcpClient client;
};

TEST_F(SimNetwork, SystemBlockOverModbusTcpIsTheSameAsOverRtuFrames)
{
    launch(Tcp);
    const Bytes reply = client.transact(mbapRequest(0x1234, 1, readPdu(4, 30001, 44)), readReplySize(44));
    ASSERT_EQ(reply.size(), readReplySize(44));
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 9), (Bytes{0x12, 0x34, 0, 0, 0, 91, 1, 4, 88}))
        << "transaction id echoed, protocol 0, length of unit id and PDU, unit id, function, byte count";
    const std::vector<uint16_t> overTcp = mbapRegistersOf(reply);
    ASSERT_EQ(overTcp.size(), 44u);
    EXPECT_NEAR(overTcp[3], 500, 5) << "30004, the frequency in tenths";
    ASSERT_FALSE(logged("RX").isEmpty());
    EXPECT_TRUE(logged("RX").first().contains(QStringLiteral("RX 12 34 00 00 00 06 01 04 75 30 00 2C")))
        << "wire address 0x7530, no CRC";

    // The same cabinet behind RTU over TCP: the line's frames, CRC and all, with the same values.
    NetSimProcess rtu;
    ASSERT_TRUE(rtu.start(RtuTcp, {QStringLiteral("--no-drift")}));
    TcpClient rtuClient;
    ASSERT_TRUE(rtuClient.connect(rtu.port()));
    const Bytes frame = rtuClient.transact(readRequest(1, 4, 30001, 44), 93);
    ASSERT_EQ(frame.size(), 93u);
    EXPECT_TRUE(RefCrc::valid(frame));
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), (Bytes{1, 4, 88}));
    EXPECT_EQ(registersOf(frame), overTcp);
    EXPECT_TRUE(rtu.stop());
    EXPECT_TRUE(sim.stop()) << "a clean end on SIGTERM";
}

// The unit id is the slave address: a unit the cabinet does not hold gets no answer, as a
// request for another address on the line does; the connection stays and serves what follows.
TEST_F(SimNetwork, UnitIdsAndExceptionsAnswerAsOnTheLine)
{
    launch(Tcp, {QStringLiteral("--addresses"), QStringLiteral("1,7")});
    struct Case {
        const char* what;
        uint8_t unit;
        Bytes pdu;
        Bytes replyPdu; // empty: no reply
    };
    const Case cases[] = {
        {"unit 1 parallel id", 1, readPdu(3, 40002, 1), {3, 2, 0, 1}},
        {"unit 7 parallel id", 7, readPdu(3, 40002, 1), {3, 2, 0, 7}},
        {"unit 9 is not here", 9, readPdu(3, 40002, 1), {}},
        {"function 5", 1, {5, 0, 0, 0xFF, 0}, {0x85, 1}},
        {"function 0x41", 7, {0x41, 0x12}, {0xC1, 1}},
        {"126 registers", 1, readPdu(4, 30001, 126), {0x84, 3}},
        {"past the end", 1, readPdu(3, 65530, 10), {0x83, 2}},
        {"write then read back", 7, {6, 0x9C, 0x54, 0x01, 0x41}, {6, 0x9C, 0x54, 0x01, 0x41}},
        {"read back", 7, readPdu(3, 40021, 1), {3, 2, 0x01, 0x41}},
    };
    uint16_t transaction = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++transaction;
        const Bytes got = client.transact(mbapRequest(transaction, c.unit, c.pdu), 7 + c.replyPdu.size(),
                                          c.replyPdu.empty() ? 600 : 5000);
        if (c.replyPdu.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(got, mbapRequest(transaction, c.unit, c.replyPdu));
    }
    EXPECT_FALSE(client.closedByPeer(0));
}

// Three clients at once: one that stops half-way through a header, one that sends something
// that is not Modbus TCP, one that sends two requests back to back. The half header and the
// garbage hold up nobody; each reply goes back whole to the client that asked, with its id.
TEST_F(SimNetwork, SeveralClientsAreAnsweredOneRequestAtATime)
{
    launch(Tcp, {QStringLiteral("--turnaround"), QStringLiteral("30")});
    TcpClient halfway, garbage;
    ASSERT_TRUE(halfway.connect(sim.port()));
    ASSERT_TRUE(garbage.connect(sim.port()));

    const Bytes slow = mbapRequest(0x0A0A, 1, readPdu(4, 30004, 1));
    ASSERT_TRUE(halfway.write(Bytes(slow.begin(), slow.begin() + 5)));
    ASSERT_TRUE(garbage.write({0x00, 0x01, 0x12, 0x34, 0x00, 0x06, 0x01, 0x04, 0x75, 0x30, 0x00, 0x01}));

    Bytes both = mbapRequest(0x0001, 1, readPdu(4, 30001, 2));
    const Bytes second = mbapRequest(0x0002, 1, readPdu(3, 40002, 1));
    both.insert(both.end(), second.begin(), second.end());
    const Bytes replies = client.transact(both, readReplySize(2) + readReplySize(1));
    ASSERT_EQ(replies.size(), readReplySize(2) + readReplySize(1));
    EXPECT_EQ(wordAt(replies, 0), 0x0001);
    EXPECT_EQ(wordAt(replies, readReplySize(2)), 0x0002);
    EXPECT_EQ(Bytes(replies.begin() + static_cast<long>(readReplySize(2)), replies.end()),
              mbapRequest(0x0002, 1, {3, 2, 0, 1}));

    EXPECT_TRUE(garbage.closedByPeer(5000)) << "a stream that is not Modbus TCP is closed";
    const Bytes late = halfway.transact(Bytes(slow.begin() + 5, slow.end()), readReplySize(1));
    ASSERT_EQ(late.size(), readReplySize(1));
    EXPECT_EQ(wordAt(late, 0), 0x0A0A);
    EXPECT_NEAR(wordAt(late, 9), 500, 5);

    // Two clients that ask at the same moment are both answered, one after the other.
    TcpClient other;
    ASSERT_TRUE(other.connect(sim.port()));
    ASSERT_TRUE(client.write(mbapRequest(0x1111, 1, readPdu(4, 30001, 44))));
    ASSERT_TRUE(other.write(mbapRequest(0x2222, 1, readPdu(4, 30001, 44))));
    const Bytes mine = client.read(readReplySize(44));
    const Bytes theirs = other.read(readReplySize(44));
    ASSERT_EQ(mine.size(), readReplySize(44));
    ASSERT_EQ(theirs.size(), readReplySize(44));
    EXPECT_EQ(wordAt(mine, 0), 0x1111);
    EXPECT_EQ(wordAt(theirs, 0), 0x2222);
    EXPECT_EQ(mbapRegistersOf(mine), mbapRegistersOf(theirs));

    // One at a time: every answered request is followed in the log by its own reply before the
    // next request is taken up.
    QStringList frames;
    for (const QString& line : sim.logLines())
        if (line.contains(QStringLiteral(" RX ")) || line.contains(QStringLiteral(" TX "))) frames << line;
    ASSERT_EQ(frames.size(), 10);
    for (int i = 0; i < frames.size(); i += 2) {
        SCOPED_TRACE(frames[i].toStdString());
        EXPECT_TRUE(frames[i].contains(QStringLiteral(" RX ")));
        EXPECT_TRUE(frames[i + 1].contains(QStringLiteral(" TX ")));
        EXPECT_EQ(frames[i].section(QStringLiteral(" RX "), 1).left(5),
                  frames[i + 1].section(QStringLiteral(" TX "), 1).left(5))
            << "the reply carries the request's transaction id";
    }
    EXPECT_EQ(logged("DISCARD").size(), 1);
}

TEST_F(SimNetwork, WrongTransactionIdSpoilsOnlyTheCountedReply)
{
    launch(Tcp, {QStringLiteral("--wrong-tid"), QStringLiteral("1")});
    const Bytes request = readPdu(4, 30001, 4);
    const Bytes spoiled = client.transact(mbapRequest(0x0101, 1, request), readReplySize(4));
    const Bytes clean = client.transact(mbapRequest(0x0101, 1, request), readReplySize(4));
    ASSERT_EQ(spoiled.size(), readReplySize(4));
    ASSERT_EQ(clean.size(), readReplySize(4));
    EXPECT_EQ(wordAt(clean, 0), 0x0101);
    EXPECT_NE(wordAt(spoiled, 0), 0x0101);
    EXPECT_EQ(Bytes(spoiled.begin() + 2, spoiled.end()), Bytes(clean.begin() + 2, clean.end()))
        << "only the transaction id differs";
    ASSERT_EQ(logged("TX").size(), 2);
    EXPECT_TRUE(logged("TX")[0].endsWith(QStringLiteral("wrong-tid")));
    EXPECT_FALSE(logged("TX")[1].contains(QStringLiteral("wrong-tid")));
}

// A count of 1 spoils the first reply only; the second shows the clean one.
TEST_F(SimNetwork, LineFaultsApplyOverModbusTcp)
{
    struct Case {
        const char* option;
        std::function<void(const Bytes& spoiled, const Bytes& clean, const QStringList& tx)> check;
    };
    const Case cases[] = {
        {"--drop",
         [](const Bytes& spoiled, const Bytes&, const QStringList&) { EXPECT_TRUE(spoiled.empty()); }},
        {"--exception",
         [](const Bytes& spoiled, const Bytes&, const QStringList&) {
             EXPECT_EQ(spoiled, mbapRequest(7, 1, {0x84, 4}));
         }},
        {"--wrong-address",
         [](const Bytes& spoiled, const Bytes& clean, const QStringList&) {
             ASSERT_EQ(spoiled.size(), clean.size());
             EXPECT_NE(spoiled[6], 1) << "another unit id";
             EXPECT_EQ(Bytes(spoiled.begin() + 7, spoiled.end()), Bytes(clean.begin() + 7, clean.end()));
         }},
        {"--split",
         [](const Bytes& spoiled, const Bytes& clean, const QStringList& tx) {
             EXPECT_EQ(spoiled, clean) << "the two parts make the whole reply";
             ASSERT_GE(tx.size(), 2);
             EXPECT_TRUE(tx[0].endsWith(QStringLiteral("split 1/2")));
             EXPECT_TRUE(tx[1].endsWith(QStringLiteral("split 2/2")));
         }},
        {"--bad-crc",
         [](const Bytes& spoiled, const Bytes& clean, const QStringList&) {
             EXPECT_EQ(spoiled, clean) << "Modbus TCP carries no CRC to spoil";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        NetSimProcess one;
        ASSERT_TRUE(
            one.start(Tcp, {QLatin1String(c.option), QStringLiteral("1"), QStringLiteral("--no-drift")}));
        TcpClient line;
        ASSERT_TRUE(line.connect(one.port()));
        const Bytes request = mbapRequest(7, 1, readPdu(4, 30001, 4));
        const Bytes spoiled = line.transact(request, readReplySize(4), 1500);
        const Bytes clean = line.transact(request, readReplySize(4));
        ASSERT_EQ(clean.size(), readReplySize(4));
        QStringList tx;
        for (const QString& l : one.logLines())
            if (l.contains(QStringLiteral(" TX "))) tx << l;
        c.check(spoiled, clean, tx);
    }
}

TEST_F(SimNetwork, RtuOverTcpCarriesTheLinesFramesWithTheirCrc)
{
    launch(RtuTcp, {QStringLiteral("--bad-crc"), QStringLiteral("1")});
    const Bytes request = readRequest(1, 4, 30001, 4);
    const Bytes spoiled = client.transact(request, 13);
    const Bytes clean = client.transact(request, 13);
    ASSERT_EQ(spoiled.size(), 13u);
    ASSERT_EQ(clean.size(), 13u);
    EXPECT_FALSE(RefCrc::valid(spoiled));
    EXPECT_TRUE(RefCrc::valid(clean));
    EXPECT_EQ(Bytes(spoiled.begin(), spoiled.end() - 2), Bytes(clean.begin(), clean.end() - 2));

    // Back to back in one write, and a request with a bad CRC that gets no answer.
    const Bytes b = readRequest(1, 3, 40002, 1);
    Bytes both = request;
    both.insert(both.end(), b.begin(), b.end());
    const Bytes replies = client.transact(both, 13 + 7);
    ASSERT_EQ(replies.size(), 20u);
    EXPECT_EQ(Bytes(replies.begin() + 13, replies.end()), withCrc({1, 3, 2, 0, 1}));
    Bytes corrupt = b;
    corrupt[3] ^= 0x01;
    EXPECT_TRUE(client.transact(corrupt, 7, 600).empty()) << "a request with a bad CRC is not answered";

    // A client stuck half-way through a frame holds up nobody; its stale half is thrown away
    // and its next whole frame answered.
    TcpClient halfway;
    ASSERT_TRUE(halfway.connect(sim.port()));
    ASSERT_TRUE(halfway.write(Bytes(b.begin(), b.begin() + 3)));
    EXPECT_EQ(client.transact(b, 7), withCrc({1, 3, 2, 0, 1}));
    QThread::msleep(800);
    EXPECT_EQ(halfway.transact(b, 7), withCrc({1, 3, 2, 0, 1}));
    EXPECT_GE(logged("DISCARD").size(), 2) << "the corrupt request and the stale half";
}

TEST_F(SimNetwork, BindChoosesTheAddressAndBadEndpointsAreRefused)
{
    // Another loopback address: the cabinet listens there and nowhere else.
    ASSERT_TRUE(sim.start(
        Tcp, {QStringLiteral("--bind"), QStringLiteral("127.0.0.2"), QStringLiteral("--no-drift")}));
    EXPECT_EQ(sim.host(), QStringLiteral("127.0.0.2"));
    TcpClient there, elsewhere;
    ASSERT_TRUE(there.connect(sim.port(), QStringLiteral("127.0.0.2")));
    EXPECT_EQ(there.transact(mbapRequest(1, 1, readPdu(3, 40002, 1)), readReplySize(1)),
              mbapRequest(1, 1, {3, 2, 0, 1}));
    EXPECT_FALSE(elsewhere.connect(sim.port(), QStringLiteral("127.0.0.1")));

    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    const QString taken = QString::number(sim.port());
    const Case cases[] = {
        {{Tcp, QStringLiteral("x")}, 2, "--tcp needs a port"},
        {{RtuTcp, QStringLiteral("70000")}, 2, "--rtu-tcp needs a port"},
        {{Tcp, QStringLiteral("0"), RtuTcp, QStringLiteral("0")}, 2, "exactly one of"},
        {{Tcp, QStringLiteral("0"), QStringLiteral("--pty"), QStringLiteral("/tmp/zyr-never")},
         2,
         "exactly one of"},
        {{RtuTcp, QStringLiteral("0"), QStringLiteral("--wrong-tid"), QStringLiteral("1")},
         2,
         "--wrong-tid needs --tcp"},
        {{Tcp, QStringLiteral("0"), QStringLiteral("--wrong-tid"), QStringLiteral("1.5")},
         2,
         "--wrong-tid takes"},
        {{Tcp, QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("nowhere")},
         1,
         "not an IP address"},
        {{Tcp, taken, QStringLiteral("--bind"), QStringLiteral("127.0.0.2")}, 1, "cannot listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.start(QStringLiteral(ZYR_CABINET_SIM), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_TRUE(p.readAllStandardError().contains(c.message));
    }
}

} // namespace
