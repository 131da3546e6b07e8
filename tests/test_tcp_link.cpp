// The link over the network: a gateway played by a server on the loopback address, the link's
// ticks called by hand. Modbus TCP frames carry the header and are matched by transaction id;
// RTU over TCP carries the serial frames as they are. A refused or closed connection is a lost
// device, tried again every two seconds.
#include "comm/uFrmCom.h"
#include "comm/uMbapFrame.h"
#include "model/UShareData.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

QByteArray qbytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }
QByteArray qhex(const char* hex) { return qbytes(HexBytes(hex)); }

// The first poll request of address 1: 44 input registers from 30001.
const char* const PollPdu = "04 75 30 00 2C";

// The reply to it, registers 1..44 holding 101..144.
Bytes pollReplyPdu()
{
    Bytes pdu = {0x04, 88};
    for (int i = 0; i < 44; ++i) {
        pdu.push_back(0);
        pdu.push_back(uint8_t(101 + i));
    }
    return pdu;
}

QByteArray mbap(uint16_t tid, uint8_t unit, const Bytes& pdu)
{
    Bytes rtu = {unit};
    rtu.insert(rtu.end(), pdu.begin(), pdu.end());
    rtu = WithCrc(rtu);
    return Mbap::FromRtu(tid, rtu.data(), int(rtu.size()));
}

class TcpLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        link = std::make_unique<TFrmCom>();
        link->Timer1.stop(); // the test is the clock
        TFrmCom* f = link.get();
        QObject::connect(f, &TFrmCom::FrameSent, [this](const QByteArray& b) { sent.push_back(b); });
        QObject::connect(f, &TFrmCom::ChunkReceived, [this](const QByteArray& b) { received.push_back(b); });
        QObject::connect(f, &TFrmCom::TraceNote, [this](const QString& t) { notes.push_back(t); });
        QObject::connect(f, &TFrmCom::ReplyAccepted, [this](const TLinkRequest& r, const uint16_t* regs, int n) {
            accepted.push_back(r);
            lastRegs.assign(regs, regs + n);
        });
        QObject::connect(f, &TFrmCom::RequestDropped, [this](const TLinkRequest& r) { dropped.push_back(r); });
        QObject::connect(f, &TFrmCom::DeviceLost, [this] { ++lostTold; });
        QObject::connect(f, &TFrmCom::DeviceBack, [this] { ++backTold; });
    }
    void TearDown() override
    {
        link.reset();
        delete peer;
    }

    QString endpoint(const char* scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(server.serverPort());
    }
    // Opens the link on the server and takes the connection it makes.
    void connectTo(const char* scheme)
    {
        link->OpenPort(endpoint(scheme), 2400);
        EXPECT_TRUE(link->PortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
        peer = server.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(!link->PortConnecting(), 5000);
    }
    // Ticks until a frame has gone out; the bytes the gateway got.
    QByteArray tickUntilSent()
    {
        const size_t before = sent.size();
        for (int i = 0; i < 40 && sent.size() == before; ++i) link->Timer1Timer();
        EXPECT_GT(sent.size(), before) << "nothing went out";
        QByteArray got;
        QTest::qWaitFor(
            [&] {
                got += peer->readAll();
                return !sent.empty() && got.size() >= sent.back().size();
            },
            5000);
        return got;
    }

    QTcpServer server;
    QTcpSocket* peer = nullptr;
    std::unique_ptr<TFrmCom> link;
    std::vector<QByteArray> sent, received;
    std::vector<QString> notes;
    std::vector<TLinkRequest> accepted, dropped;
    std::vector<uint16_t> lastRegs;
    int lostTold = 0, backTold = 0;
};

TEST_F(TcpLink, ModbusTcpSendsTheHeaderAndTakesOnlyTheReplyWithItsTransaction)
{
    connectTo("tcp");
    const QByteArray request = tickUntilSent();
    // Transaction 1, protocol 0, six bytes follow: unit 1 and the PDU, no CRC. The trace shows
    // the bytes as they went out.
    EXPECT_EQ(request.toHex(' ').toStdString(), qhex("00 01 00 00 00 06 01 04 75 30 00 2C").toHex(' ').toStdString());
    EXPECT_EQ(sent.back(), request);

    // A late reply to an earlier transaction, another unit's, then the reply split across two
    // segments.
    const QByteArray late = mbap(0, 1, pollReplyPdu());
    const QByteArray other = mbap(1, 2, pollReplyPdu());
    const QByteArray reply = mbap(1, 1, pollReplyPdu());
    peer->write(late + other + reply.left(20));
    peer->flush();
    QTest::qWait(50);
    EXPECT_TRUE(accepted.empty()) << "nothing whole answers the request yet";
    peer->write(reply.mid(20));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(1), 5000);
    EXPECT_EQ(accepted[0].func, 4);
    EXPECT_EQ(accepted[0].startReg, 30001);
    ASSERT_EQ(lastRegs.size(), 44u);
    EXPECT_EQ(lastRegs.front(), 101);
    EXPECT_EQ(lastRegs.back(), 144);
    // The reply in the trace is the frame as received; the other two are noted as dropped.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), reply);
    int droppedNotes = 0;
    for (const QString& n : notes) droppedNotes += n.startsWith(QLatin1String("Reply dropped")) ? 1 : 0;
    EXPECT_EQ(droppedNotes, 2);

    // The next request counts the transaction up.
    const QByteArray next = tickUntilSent();
    ASSERT_GE(next.size(), 2);
    EXPECT_EQ(Mbap::TransactionId(next), 2);
}

TEST_F(TcpLink, ALateReplyAfterTheResendIsDroppedAndTheResendsReplyTaken)
{
    connectTo("tcp");
    link->SetNetTimeoutMs(300); // three ticks
    TReqSlot s;
    s.Addr = 1;
    s.Func = 3;
    s.StartReg = 40001;
    s.Count = 1;
    ASSERT_TRUE(TestSubmit(*link, 1, s)); // a slot has three attempts
    const QByteArray first = tickUntilSent();
    ASSERT_EQ(Mbap::TransactionId(first), 1);
    const QByteArray second = tickUntilSent(); // the wait ran out: sent again
    ASSERT_EQ(Mbap::TransactionId(second), 2);
    EXPECT_EQ(first.mid(2), second.mid(2)) << "the same request, another transaction";
    // The reply to the first attempt comes now, late: it answers nothing asked.
    peer->write(mbap(1, 1, {0x03, 0x02, 0x00, 0x07}));
    QTest::qWait(50);
    EXPECT_TRUE(accepted.empty());
    peer->write(mbap(2, 1, {0x03, 0x02, 0x00, 0x08}));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(1), 5000);
    ASSERT_EQ(lastRegs.size(), 1u);
    EXPECT_EQ(lastRegs[0], 8);
}

TEST_F(TcpLink, RtuOverTcpSendsTheFrameAsItIsAndAReplyEndsAtItsLength)
{
    connectTo("rtu-tcp");
    const QByteArray request = tickUntilSent();
    EXPECT_EQ(request, qbytes(WithCrc(HexBytes("01 04 75 30 00 2C"))));
    EXPECT_EQ(sent.back(), request);
    Bytes rtu = {1};
    const Bytes pdu = pollReplyPdu();
    rtu.insert(rtu.end(), pdu.begin(), pdu.end());
    const QByteArray reply = qbytes(WithCrc(rtu));
    peer->write(reply.left(7));
    peer->flush();
    QTest::qWait(30);
    EXPECT_TRUE(accepted.empty());
    peer->write(reply.mid(7));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(1), 5000);
    ASSERT_EQ(received.size(), 1u) << "one chunk: the whole reply";
    EXPECT_EQ(received[0], reply);
}

// The wait for a reply is the network timeout, in ticks of 100 ms, whatever the line's speed.
TEST_F(TcpLink, AnUnansweredPollIsDroppedAfterTheNetworkTimeout)
{
    connectTo("tcp");
    for (const int timeoutMs : {1500, 300}) {
        link->SetNetTimeoutMs(timeoutMs);
        tickUntilSent();
        const size_t droppedBefore = dropped.size();
        int ticks = 0;
        while (dropped.size() == droppedBefore && ticks < 100) {
            link->Timer1Timer();
            ++ticks;
        }
        EXPECT_EQ(ticks, timeoutMs / 100 + 1) << timeoutMs << " ms";
    }
}

TEST_F(TcpLink, ARefusedConnectionIsLostWithItsReasonAndTriedAgainUntilItStands)
{
    const quint16 port = server.serverPort();
    server.close(); // nobody listens there now
    link->OpenPort(QStringLiteral("tcp://127.0.0.1:%1").arg(port), 2400);
    QTRY_VERIFY_WITH_TIMEOUT(link->PortLost(), 5000);
    EXPECT_TRUE(link->LostReason().contains(QLatin1String("refused"))) << link->LostReason().toStdString();
    EXPECT_EQ(lostTold, 1);
    // A second refusal is the same loss.
    for (int i = 0; i < TFrmCom::ReopenTicks; ++i) link->Timer1Timer();
    QTest::qWait(200);
    EXPECT_TRUE(link->PortLost());
    EXPECT_EQ(lostTold, 1);
    EXPECT_EQ(link->LossCount(), 1);
    // The gateway is back: the next attempt connects.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    for (int i = 0; i < TFrmCom::ReopenTicks + 1 && !link->PortConnecting(); ++i) link->Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!link->PortLost(), 5000);
    EXPECT_EQ(backTold, 1);
    EXPECT_TRUE(link->PortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
}

TEST_F(TcpLink, APeerThatClosesIsALostDeviceAndItsWaitingWritesAreDropped)
{
    connectTo("tcp");
    TReqSlot w;
    w.Addr = 1;
    w.Func = 6;
    w.StartReg = 40025;
    w.Value = 7;
    ASSERT_TRUE(TestSubmit(*link, 2, w));
    peer->close();
    QTRY_VERIFY_WITH_TIMEOUT(link->PortLost(), 5000);
    EXPECT_TRUE(link->LostReason().contains(QLatin1String("closed by the peer"))) << link->LostReason().toStdString();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].func, 6);
    EXPECT_FALSE(dropped[0].sent);
    bool noted = false;
    for (const QString& n : notes) noted = noted || n.contains(QLatin1String("40025"));
    EXPECT_TRUE(noted) << "the dropped write is in the trace";
    // Nothing goes out while lost.
    const size_t before = sent.size();
    for (int i = 0; i < 5; ++i) link->Timer1Timer();
    EXPECT_EQ(sent.size(), before);
}

TEST_F(TcpLink, AnEndpointThatCannotBeReadIsRefusedAtOnce)
{
    for (const char* bad : {"tcp://", "tcp://host:0", "tcp://host:99999", "tcp://[::g]:502", "tcp://a b:502"}) {
        EXPECT_THROW(link->OpenPort(QString::fromLatin1(bad), 2400), ECommsError) << bad;
        EXPECT_FALSE(link->PortOpen()) << bad;
    }
}

// "TCP+ModBus" with HOST:PORT in the port box is Modbus TCP, and the link speaks Modbus there.
TEST_F(TcpLink, TheTcpProtocolTakesABareHostAndPort)
{
    LocalPara.curProtocol = 3;
    link->SetActiveProtocol(3);
    link->OpenPort(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), 2400);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    peer = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(!link->PortConnecting(), 5000);
    const QByteArray request = tickUntilSent();
    EXPECT_EQ(request.mid(6).toHex(' ').toStdString(), qhex("01 04 75 30 00 2C").toHex(' ').toStdString());
}

} // namespace
