// The main window's status line and the freshness of its values: grey with the time of the
// last reply while the port is down, live again at the next reply; a saved port that is not on
// the machine told once; the LEDs and the port label name what they show.
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "comm/uLinkState.h"
#include "comm/uReplySilence.h"
#include "model/UShareData.h"
#include "support/DialogScript.h"
#include "support/FakeTransport.h"
#include "support/TestSupport.h"
#include "test_main_fixture.h"

#include <QApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>

namespace {

QColor textColour(const QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Text); }

class MainStatusTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        com = std::make_unique<TFrmCom>();
        com->Timer1.stop();
        UseFakeLine(
            *com, [this] { return portOpen; }, [](const uint8_t*, int) { return true; });
    }
    void TearDown() override
    {
        w_.reset();
        com.reset();
        MainWindowTest::TearDown();
    }
    bool portOpen = true;
    std::unique_ptr<TFrmCom> com;
};

struct StaleCase {
    const char* name;
    uint8_t language;
    const char* lastReply; // the status line's text before the time
};

class StaleValues : public MainStatusTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleValues, GreyWhileThePortIsDownLiveAgainAtTheNextReply)
{
    const StaleCase& c = GetParam();
    writeSettings(QStringLiteral("Language=%1\n").arg(c.language));
    TFrmMain& w = window();
    w.show();
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const QList<QWidget*> values{w.sgrdUPS_AC, w.sgrdUPS_DC,       w.sgrdModule, w.edtSysState, w.mdtSysSta,
                                 w.mdtCmmAlmH, w.mdt_MdINVStatusL, w.edtMdState, w.edtUpsVer};
    QList<QColor> live;
    for (QWidget* v : values) live << textColour(v);
    ASSERT_NE(live.first(), grey) << "the test needs a live colour that is not the grey";

    TestValues(1).UpsData.InVolt[0] = 231.4;
    FrmCom->ReplyAccepted(TLinkRequest{}, nullptr, 0); // a reply accepted, its values told
    Q_EMIT TestValues(1).changed(TValueBlock::Measurements);
    w.tmr1Timer();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return CellText(w.sgrdUPS_AC, 1, 1) == "231.4"; }, 5000));
    EXPECT_FALSE(w.ValuesStale());
    EXPECT_EQ(w.lblStatus->text(), "");

    portOpen = false; // Find took the port, or the operator closed it
    w.tmr1Timer();
    EXPECT_TRUE(w.ValuesStale());
    EXPECT_EQ(CellText(w.sgrdUPS_AC, 1, 1), "231.4") << "the values stay, marked";
    for (QWidget* v : values) EXPECT_EQ(textColour(v), grey) << qPrintable(v->objectName());
    const QRegularExpression stamp(QRegularExpression::escape(QString::fromUtf8(c.lastReply)) +
                                   QStringLiteral("\\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(stamp.match(w.lblStatus->text()).hasMatch()) << w.lblStatus->text().toStdString();

    portOpen = true; // open again, but nothing has answered yet
    w.tmr1Timer();
    w.tmr1Timer();
    EXPECT_TRUE(w.ValuesStale());

    TestValues(1).UpsData.InVolt[0] = 229.8;
    FrmCom->ReplyAccepted(TLinkRequest{}, nullptr, 0);
    Q_EMIT TestValues(1).changed(TValueBlock::Measurements);
    w.tmr1Timer();
    EXPECT_FALSE(w.ValuesStale());
    EXPECT_TRUE(QTest::qWaitFor([&w] { return CellText(w.sgrdUPS_AC, 1, 1) == "229.8"; }, 5000));
    for (int i = 0; i < values.size(); ++i) EXPECT_EQ(textColour(values[i]), live[i]) << i;
    EXPECT_EQ(w.lblStatus->text(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, StaleValues,
                         ::testing::Values(StaleCase{"English", 0, "Not live: last reply at "},
                                           StaleCase{"Chinese", 1, "数据未更新：最后应答 "}),
                         [](const ::testing::TestParamInfo<StaleCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(MainStatusTest, APulledDeviceGreysTheViewToo)
{
    TFrmMain& w = window();
    FrmCom->ReplyAccepted(TLinkRequest{}, nullptr, 0);
    w.tmr1Timer();
    EXPECT_FALSE(w.ValuesStale());
    portOpen = false;
    FrmCom->DeviceLost(QStringLiteral("/dev/ttyUSB0"));
    w.tmr1Timer();
    EXPECT_TRUE(w.ValuesStale());
    EXPECT_TRUE(w.lblStatus->text().startsWith("Not live: last reply at "))
        << w.lblStatus->text().toStdString();
}

// A cabinet that stops answering while its line stays open (a stopped process on a pseudo-
// terminal, a cabinet gone quiet behind a gateway): the link goes on asking, and after a whole
// poll cycle's worth of unanswered asking the view is grey with the time of the last reply.
struct SilentCase {
    const char* name;
    uint8_t language;
    const char* lastReply;
};

class SilentCabinet : public MainStatusTest, public ::testing::WithParamInterface<SilentCase> {
protected:
    static void replyFrom(int address)
    {
        TLinkRequest r;
        r.addr = static_cast<uint8_t>(address);
        r.func = 4;
        FrmCom->ReplyAccepted(r, nullptr, 0);
    }
    static void ticks(TFrmMain& w, int n)
    {
        for (int i = 0; i < n; ++i) w.tmr1Timer();
    }
};

TEST_P(SilentCabinet, GreyAfterAWholeCycleWithoutAReplyLiveAgainWhenItAnswers)
{
    const SilentCase& c = GetParam();
    writeSettings(QStringLiteral("Language=%1\n").arg(c.language));
    TFrmMain& w = window();
    w.show();
    ASSERT_TRUE(FrmCom->Asking()) << "the test needs a link that asks";
    const int cycle = TReplySilence::CycleTicks(FrmCom->ReplyWait());
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const QColor live = textColour(w.edtSysState);
    ASSERT_NE(live, grey);

    replyFrom(1);
    ticks(w, cycle);
    EXPECT_FALSE(w.ValuesStale()) << "a cycle's worth of asking is not over yet";
    EXPECT_EQ(w.lblStatus->text(), "");
    replyFrom(1); // it answers in time: the count starts afresh
    ticks(w, cycle);
    EXPECT_FALSE(w.ValuesStale());

    ticks(w, 1); // the whole cycle has passed without a reply
    EXPECT_TRUE(w.ValuesStale());
    EXPECT_EQ(textColour(w.edtSysState), grey);
    EXPECT_EQ(textColour(w.sgrdUPS_AC), grey);
    const QRegularExpression stamp(QRegularExpression::escape(QString::fromUtf8(c.lastReply)) +
                                   QStringLiteral("\\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(stamp.match(w.lblStatus->text()).hasMatch()) << w.lblStatus->text().toStdString();

    replyFrom(2); // another cabinet's reply (a write confirmed for it) says nothing of this one
    ticks(w, 2);
    EXPECT_TRUE(w.ValuesStale());

    replyFrom(1);
    ticks(w, 1);
    EXPECT_FALSE(w.ValuesStale());
    EXPECT_EQ(textColour(w.edtSysState), live);
    EXPECT_EQ(w.lblStatus->text(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, SilentCabinet,
                         ::testing::Values(SilentCase{"English", 0, "Not live: last reply at "},
                                           SilentCase{"Chinese", 1, "数据未更新：最后应答 "}),
                         [](const ::testing::TestParamInfo<SilentCase>& i) {
                             return std::string(i.param.name);
                         });

// Only ticks in which the link asks the selected cabinet count: a paused link, a closed port
// or a newly selected cabinet starts no verdict of silence.
TEST_F(MainStatusTest, OnlyUnansweredAskingOfTheSelectedCabinetMakesItSilent)
{
    TFrmMain& w = window();
    w.show();
    const int cycle = TReplySilence::CycleTicks(FrmCom->ReplyWait());
    auto replyFrom = [](int address) {
        TLinkRequest r;
        r.addr = static_cast<uint8_t>(address);
        r.func = 4;
        FrmCom->ReplyAccepted(r, nullptr, 0);
    };
    replyFrom(1);
    w.tmr1Timer();

    FrmCom->SetPaused(true); // the trace window's pause: nothing is asked
    for (int i = 0; i < 3 * cycle; ++i) w.tmr1Timer();
    EXPECT_FALSE(w.ValuesStale());
    FrmCom->SetPaused(false);

    for (int i = 0; i < cycle - 1; ++i) w.tmr1Timer();
    w.SelectDevAddr(3); // cabinet 3 gets a cycle of its own
    for (int i = 0; i < cycle; ++i) w.tmr1Timer();
    EXPECT_FALSE(w.ValuesStale());
    for (int i = 0; i < 2; ++i) w.tmr1Timer();
    EXPECT_TRUE(w.ValuesStale());

    portOpen = false; // closed while silent: still grey, and a fresh count when it opens
    w.tmr1Timer();
    EXPECT_TRUE(w.ValuesStale());
    portOpen = true;
    replyFrom(3);
    w.tmr1Timer();
    EXPECT_FALSE(w.ValuesStale());
    for (int i = 0; i < cycle - 1; ++i) w.tmr1Timer(); // a whole cycle since the reply, not more
    EXPECT_FALSE(w.ValuesStale());
}

// A gateway that answers the poll with exception 0x0B: the attempt ends at once, the link tells
// the reason (its accessor, the trace, the status line) until the cabinet answers again.
TEST_F(MainStatusTest, AGatewaysExceptionIsToldUntilTheCabinetAnswersAgain)
{
    TFrmMain& w = window();
    w.show();
    for (int slot = 1; slot <= ReqSlotCount; ++slot) TestWithdraw(*com, slot); // the window's own reads
    QStringList notes;
    QObject::connect(com.get(), &TFrmCom::TraceNote, [&](const QString& text) { notes << text; });
    com->LinkTick(); // poll step 1 built
    com->LinkTick(); // and sent
    ASSERT_TRUE(com->LinkState.ReqOutstanding);
    ASSERT_EQ(com->LinkState.AttemptCount, 1);
    const std::vector<uint8_t> gateway = WithCrc({1, 0x84, 0x0B});
    com->Comm1ReceiveData(gateway.data(), int(gateway.size()));
    const QString reason = QStringLiteral("gateway target device failed to respond (exception 0x0B)");
    EXPECT_EQ(com->SilenceReason(), reason);
    EXPECT_TRUE(w.lblStatus->text().contains(reason)) << w.lblStatus->text().toStdString();
    EXPECT_EQ(notes.filter(reason).size(), 1) << notes.join('\n').toStdString();
    EXPECT_EQ(com->CommDebug.AckCount, 0) << "no cabinet answered";
    com->LinkTick(); // the wait is over at once: the poll request's one attempt is used up
    EXPECT_FALSE(com->LinkState.ReqOutstanding);

    com->LinkTick(); // poll step 2 built: 31 registers from 30061
    com->LinkTick();
    ASSERT_EQ(com->Modbus->ReqCount, 31);
    std::vector<uint8_t> reply{1, 4, 62};
    reply.resize(3 + 62, 0);
    reply = WithCrc(reply);
    com->Comm1ReceiveData(reply.data(), int(reply.size()));
    EXPECT_EQ(com->CommDebug.AckCount, 1);
    EXPECT_EQ(com->SilenceReason(), QString());
    EXPECT_FALSE(w.lblStatus->text().contains(reason)) << w.lblStatus->text().toStdString();
}

TEST_F(MainStatusTest, AMissingSavedPortIsToldOnceInTheStatusLine)
{
    const QString gone = dir_.filePath(QStringLiteral("ttyUSB-gone"));
    writeSettings("ComName=" + gone + "\n");
    portOpen = false;
    DialogScript script;
    TFrmMain& w = window();
    w.show();
    for (int i = 0; i < 30; ++i) w.tmr1Timer();
    const QString told = "Port " + gone + " is not on this machine";
    EXPECT_EQ(w.lblStatus->text(), told);
    EXPECT_EQ(w.lblStatus->toolTip(), told) << "the whole name, however narrow the line";
    EXPECT_TRUE(script.messages.empty()) << "told in the status line, not in a box";
    w.hide();
    w.show(); // shown again: told still once
    EXPECT_EQ(w.lblStatus->text(), told);

    LocalPara.Language = 1;
    w.ApplyCaptions();
    EXPECT_EQ(w.lblStatus->text(), QString::fromUtf8("本机没有端口 ") + gone);
    LocalPara.Language = 0;

    LocalPara.ComName = QStringLiteral("/dev/ttyUSB5"); // another port chosen
    w.tmr1Timer();
    EXPECT_EQ(w.lblStatus->text(), "");
}

TEST_F(MainStatusTest, APortThatIsThereIsNotTold)
{
    const QString there = dir_.filePath(QStringLiteral("ttyHere"));
    {
        QFile f(there);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    writeSettings("ComName=" + there + "\n");
    TFrmMain& w = window();
    w.show();
    w.tmr1Timer();
    EXPECT_EQ(w.lblStatus->text(), "");
}

TEST_F(MainStatusTest, LedsAndPortLabelNameWhatTheyShow)
{
    TFrmMain& w = window();
    w.show();
    EXPECT_EQ(w.iLedTx->toolTip(), "Transmit");
    EXPECT_EQ(w.iLedRx->toolTip(), "Receive");
    LocalPara.Language = 1;
    w.ApplyCaptions();
    EXPECT_EQ(w.iLedTx->toolTip(), QString::fromUtf8("发送"));
    EXPECT_EQ(w.iLedRx->toolTip(), QString::fromUtf8("接收"));
    LocalPara.Language = 0;

    for (const QString& port :
         {QStringLiteral("COM4"), dir_.filePath(QStringLiteral("a-rather-long-device-name-0"))}) {
        LocalPara.ComName = port;
        w.tmr1Timer();
        EXPECT_TRUE(w.lblCommName->toolTip().startsWith(port + "\n"))
            << w.lblCommName->toolTip().toStdString();
        EXPECT_EQ(w.lblCommName->toolTip(), w.lblCommName->text());
    }
}

} // namespace

namespace {

// A gateway on the network: the port label's second line says how the connection stands,
// in the window's language, instead of a speed.
class NetPortLabel : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, 0));
        com = std::make_unique<TFrmCom>();
        com->Timer1.stop();
    }
    void TearDown() override
    {
        w_.reset();
        com.reset();
        MainWindowTest::TearDown();
    }
    QString secondLine(TFrmMain& w)
    {
        w.tmr1Timer();
        const QStringList lines = w.lblCommName->text().split(QLatin1Char('\n'));
        return lines.size() > 1 ? lines[1] : QString();
    }
    QTcpServer gateway;
    std::unique_ptr<TFrmCom> com;
};

TEST_F(NetPortLabel, ConnectingConnectedAndLostWithTheReason)
{
    for (const uint8_t language : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(language));
        writeSettings(QStringLiteral("Language=%1\n").arg(language));
        TFrmMain& w = window();
        w.show();
        LocalPara.ComName = QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.serverPort());
        com->OpenPort(LocalPara.ComName, 2400);
        ASSERT_TRUE(com->PortConnecting()) << "the connection is made in the background";
        EXPECT_EQ(secondLine(w), language == 1 ? QString::fromUtf8("正在连接") : QStringLiteral("connecting"));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.hasPendingConnections(), 5000);
        QTcpSocket* peer = gateway.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(!com->PortConnecting(), 5000);
        EXPECT_EQ(secondLine(w), language == 1 ? QString::fromUtf8("已连接") : QStringLiteral("connected"));
        EXPECT_TRUE(w.lblCommName->text().startsWith(LocalPara.ComName + "\n"));
        peer->close();
        QTRY_VERIFY_WITH_TIMEOUT(com->PortLost(), 5000);
        EXPECT_EQ(secondLine(w), language == 1 ? QString::fromUtf8("已断开：对方关闭了连接")
                                               : QStringLiteral("lost: closed by the peer"));
        delete peer;
        com->ClosePort();
        w_.reset();
    }
}

} // namespace
