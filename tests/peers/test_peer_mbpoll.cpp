// mbpoll, Debian's Modbus master, reads and writes the simulated cabinet: what it gets must be
// what the cabinet holds, read again through the tests' own raw port (or, over Modbus TCP, the
// tests' own socket).
#include "simharness/NetSim.h"
#include "simharness/SimHarness.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace simtest;

namespace {

// Each test starts the simulated cabinet on a pseudo-terminal at 9600 baud, with drift off and
// addresses 1 and 7. It runs mbpoll against its link, then reads the same registers through
// RawPort and compares the two.
class PeerMbpoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        ASSERT_TRUE(sim.start({QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--no-drift"),
                               QStringLiteral("--addresses"), QStringLiteral("1,7")}));
    }

    // Runs mbpoll once (writing when values are given); returns register -> value as it printed them.
    std::map<int, int> mbpoll(QStringList args, int* exitCode = nullptr, const QStringList& writeValues = {})
    {
        // Options every run shares: RTU at 9600 baud, no parity, two stop bits (the same framing
        // RawPort sets), one poll only and a 3 s time-out.
        args = QStringList{QStringLiteral("-m"),   QStringLiteral("rtu"), QStringLiteral("-b"),
                           QStringLiteral("9600"), QStringLiteral("-P"),  QStringLiteral("none"),
                           QStringLiteral("-s"),   QStringLiteral("2"),   QStringLiteral("-1"),
                           QStringLiteral("-o"),   QStringLiteral("3")} +
               args;
        // The link goes after the options, and any values to write follow it; with values present,
        // mbpoll writes instead of reading.
        args << sim.link() << writeValues;
        QProcess p;
        p.start(QStringLiteral(ZYR_MBPOLL), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        if (exitCode) *exitCode = p.exitCode();
        std::map<int, int> values;
        // Matches printed lines such as "[30004]: 500". The bracketed reference becomes the key,
        // so under -0 the keys are zero-based references.
        static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromLatin1(p.readAllStandardOutput()));
        while (it.hasNext()) {
            const auto m = it.next();
            values[m.captured(1).toInt()] = m.captured(2).toInt();
        }
        return values;
    }

    // The same registers through the test's own port (the mbpoll run has closed its end).
    std::map<int, int> direct(int address, int function, int reg, int count)
    {
        RawPort port;
        EXPECT_TRUE(port.open(sim.link(), 9600));
        // A function 3 or 4 reply is address, function, byte count, two bytes per register and the
        // CRC: for 44 registers, 5 + 88 = 93 bytes.
        const Bytes reply = port.transact(readRequest(address, function, reg, count), 5u + 2u * count);
        EXPECT_TRUE(RefCrc::valid(reply));
        std::map<int, int> values;
        const std::vector<uint16_t> regs = registersOf(reply);
        // The keys are register numbers as the cabinet documents them, matching mbpoll's default
        // numbering from 1.
        for (size_t i = 0; i < regs.size(); ++i) values[reg + static_cast<int>(i)] = regs[i];
        return values;
    }

    SimProcess sim;
};

TEST_F(PeerMbpoll, ReadsInputRegistersTheCabinetHolds)
{
    // mbpoll numbers from 1 by default: reference 30001 travels as 30000, as the tool sends it.
    const std::map<int, int> got =
        mbpoll({QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("3"),
                QStringLiteral("-r"), QStringLiteral("30001"), QStringLiteral("-c"), QStringLiteral("44")});
    ASSERT_EQ(got.size(), 44u);
    EXPECT_EQ(got, direct(1, 4, 30001, 44));
    EXPECT_NEAR(got.at(30004), 500, 5);
    // 30001 travels as 30000, which is 0x7530, and the count 44 is 0x2C; only the first logged
    // frame is checked.
    EXPECT_TRUE(sim.logLines().first().contains(QStringLiteral("RX 01 04 75 30 00 2C")))
        << "wire address 0x7530";
}

TEST_F(PeerMbpoll, ZeroBasedReferenceIsTheWireAddress)
{
    const std::map<int, int> zeroBased =
        mbpoll({QStringLiteral("-0"), QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-r"),
                QStringLiteral("30081"), QStringLiteral("-c"), QStringLiteral("10")});
    ASSERT_EQ(zeroBased.size(), 10u);
    std::map<int, int> shifted;
    // Under -0, 30081 is the wire address of documented register 30082, so each key is shifted by
    // one to line up with the direct read from 30082.
    for (const auto& [reg, value] : zeroBased) shifted[reg + 1] = value;
    EXPECT_EQ(shifted, direct(1, 4, 30082, 10));
}

TEST_F(PeerMbpoll, ReadsHoldingRegistersOfEachAddress)
{
    for (int address : {1, 7}) {
        SCOPED_TRACE(address);
        const std::map<int, int> got = mbpoll(
            {QStringLiteral("-a"), QString::number(address), QStringLiteral("-t"), QStringLiteral("4"),
             QStringLiteral("-r"), QStringLiteral("40001"), QStringLiteral("-c"), QStringLiteral("35")});
        ASSERT_EQ(got.size(), 35u);
        EXPECT_EQ(got, direct(address, 3, 40001, 35));
        // The cabinet holds each address in its own 40002.
        EXPECT_EQ(got.at(40002), address) << "parallel id follows the address";
    }
}

TEST_F(PeerMbpoll, WriteShowsInTheCabinet)
{
    int rc = -1;
    // No -a is given, so the write goes to address 1, as the direct reads below confirm.
    mbpoll({QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("40021")}, &rc,
           {QStringLiteral("321")});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(direct(1, 3, 40021, 1).at(40021), 321);
    // Address 7 is a separate cabinet and must not have taken the write.
    EXPECT_NE(direct(7, 3, 40021, 1).at(40021), 321);
    const std::map<int, int> back =
        mbpoll({QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("40021")});
    EXPECT_EQ(back.at(40021), 321);
}

TEST_F(PeerMbpoll, TooLongReadIsRefusedByException)
{
    int rc = 0;
    // mbpoll itself stops at 125; ask for a block that runs past the last register instead.
    const std::map<int, int> got =
        mbpoll({QStringLiteral("-0"), QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"),
                QStringLiteral("65530"), QStringLiteral("-c"), QStringLiteral("10")},
               &rc);
    // With exception code 2 (illegal data address), mbpoll prints no register lines, so nothing is
    // parsed.
    EXPECT_TRUE(got.empty());
    bool exception = false;
    for (const QString& line : sim.logLines())
        exception = exception || line.contains(QStringLiteral(" TX 01 83 02"));
    EXPECT_TRUE(exception);
}

// The cabinet as a Modbus TCP server on the loopback address: mbpoll's own Modbus TCP client
// reads what the cabinet holds, for each unit id it serves.
class PeerMbpollTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        // NetSimProcess passes port 0, so the cabinet picks a free port and reports it on its
        // listening line, which sim.port() returns.
        ASSERT_TRUE(sim.start(QStringLiteral("--tcp"), {QStringLiteral("--no-drift"), QStringLiteral("--addresses"),
                                                        QStringLiteral("1,7")}));
    }

    std::map<int, int> mbpoll(const QStringList& args, int* exitCode = nullptr)
    {
        QProcess p;
        // The mode, one poll and 3 s time-out are kept, and the serial options are dropped; the
        // loopback host and the cabinet's port close the list.
        p.start(QStringLiteral(ZYR_MBPOLL), QStringList{QStringLiteral("-m"), QStringLiteral("tcp")} + args +
                                                QStringList{QStringLiteral("-1"), QStringLiteral("-o"),
                                                            QStringLiteral("3"), QStringLiteral("127.0.0.1"),
                                                            QStringLiteral("-p"), QString::number(sim.port())});
        EXPECT_TRUE(p.waitForFinished(20000));
        if (exitCode) *exitCode = p.exitCode();
        std::map<int, int> values;
        static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromLatin1(p.readAllStandardOutput()));
        while (it.hasNext()) {
            const auto m = it.next();
            values[m.captured(1).toInt()] = m.captured(2).toInt();
        }
        return values;
    }

    // The same registers through the test's own socket.
    std::map<int, int> direct(int unit, int function, int reg, int count)
    {
        TcpClient client;
        EXPECT_TRUE(client.connect(sim.port()));
        // The reply is the 7-byte MBAP header, then function, byte count and two bytes per
        // register: for 10 registers, 9 + 20 = 29 bytes.
        const Bytes reply = client.transact(mbapRequest(9, uint8_t(unit), readPdu(function, reg, count)),
                                            9u + 2u * static_cast<size_t>(count));
        std::map<int, int> values;
        const std::vector<uint16_t> regs = mbapRegistersOf(reply);
        for (size_t i = 0; i < regs.size(); ++i) values[reg + static_cast<int>(i)] = regs[i];
        return values;
    }

    NetSimProcess sim;
};

TEST_F(PeerMbpollTcp, ReadsTheSystemBlockTheCabinetHolds)
{
    // mbpoll numbers from 1 by default: reference 30001 travels as 30000.
    int rc = -1;
    const std::map<int, int> got =
        mbpoll({QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("30001"),
                QStringLiteral("-c"), QStringLiteral("10"), QStringLiteral("-t"), QStringLiteral("3")},
               &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got, direct(1, 4, 30001, 10));
    EXPECT_NEAR(got.at(30004), 500, 5);
    bool wire = false;
    for (const QString& line : sim.logLines())
        wire = wire || line.contains(QStringLiteral(" 00 00 00 06 01 04 75 30 00 0A"));
    EXPECT_TRUE(wire) << "protocol 0, length 6, unit 1, function 4 from wire address 0x7530";
}

TEST_F(PeerMbpollTcp, EachUnitIdReadsItsOwnCabinet)
{
    for (int unit : {1, 7}) {
        SCOPED_TRACE(unit);
        const std::map<int, int> got =
            mbpoll({QStringLiteral("-a"), QString::number(unit), QStringLiteral("-t"), QStringLiteral("4"),
                    QStringLiteral("-r"), QStringLiteral("40001"), QStringLiteral("-c"), QStringLiteral("35")});
        ASSERT_EQ(got.size(), 35u);
        EXPECT_EQ(got, direct(unit, 3, 40001, 35));
        EXPECT_EQ(got.at(40002), unit) << "parallel id follows the address";
    }
    int rc = 0;
    // Unit 9 is outside the cabinet's addresses 1 and 7, so mbpoll prints no values.
    EXPECT_TRUE(mbpoll({QStringLiteral("-a"), QStringLiteral("9"), QStringLiteral("-t"), QStringLiteral("4"),
                        QStringLiteral("-r"), QStringLiteral("40002")},
                       &rc)
                    .empty())
        << "a unit id the cabinet does not hold gets no answer";
}

} // namespace
