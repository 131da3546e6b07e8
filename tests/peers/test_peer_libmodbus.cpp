// The tool's link (TFrmCom with the real TComm and codec) against an RTU server written with
// libmodbus: reads of input and holding registers land where they belong, and writes with
// functions 6 and 16 reach the server.
#include "support/TestSupport.h"
#include "peers/PeerPattern.h"
#include "simharness/LinkDriver.h"
#include "support/TestSupport.h"

#include "model/uUpsInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using simtest::LinkDriver;

namespace {

// Each test starts the libmodbus server as a child with a link path, the argument "1" and a file
// for the writes it sees. It waits for the server's link, then opens the tool's driver on it at
// 9600 baud; TearDown closes the driver, stops the server and expects the link to be gone.
class PeerLibmodbus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        link = dir.filePath(QStringLiteral("peer"));
        writes = dir.filePath(QStringLiteral("writes.txt"));
        server.start(QStringLiteral(ZYR_PEER_SERVER), {link, QStringLiteral("1"), writes});
        ASSERT_TRUE(server.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo(link).isSymLink() && clock.elapsed() < 10000) QThread::msleep(10);
        ASSERT_TRUE(QFileInfo(link).isSymLink());
        ASSERT_TRUE(driver.open(link, 9600));
    }

    void TearDown() override
    {
        driver.close();
        ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
        server.waitForFinished(10000);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }

    QStringList serverWrites() const
    {
        QFile f(writes);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        // One line per register the server saw written; a missing file gives an empty list, which
        // then fails the comparison in the write test.
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString link, writes;
    QProcess server;
    LinkDriver driver;
};

TEST_F(PeerLibmodbus, PollCycleReadsTheServersRegisters)
{
    // Steps 1 to 4 are inside the server's tables; step 5 (40081 by function 4) is not, and
    // libmodbus refuses it with an exception, which the link takes silently.
    ASSERT_TRUE(driver.tickUntil([] { return TestCommDebug().TxCount >= 6; }, 120));
    // Steps 1 to 4 give at least four acknowledgements; fewer acknowledgements than transmissions
    // shows that at least one request, the refused step 5, went unanswered.
    EXPECT_GE(TestCommDebug().AckCount, 4);
    EXPECT_LT(TestCommDebug().AckCount, TestCommDebug().TxCount);

    const TUpsData& d = TestValues(1).UpsData;
    // Values land in the model scaled: tenths for voltages and currents, hundredths for power
    // factor, so a start value of 2300 at 30001 reads as 230.0.
    EXPECT_DOUBLE_EQ(d.InVolt[0], PeerStartValue(30001) * 0.1);
    EXPECT_DOUBLE_EQ(d.InVolt[2], PeerStartValue(30003) * 0.1);
    EXPECT_DOUBLE_EQ(d.InPF[0], PeerStartValue(30008) * 0.01);
    EXPECT_DOUBLE_EQ(d.BattDisCurr[0], PeerStartValue(30033) * 0.1);
    EXPECT_DOUBLE_EQ(d.BattChgCurr[0], PeerStartValue(30035) * 0.1);
    EXPECT_EQ(d.BattChgRate, PeerStartValue(30037));
    EXPECT_EQ(d.Status.CmmStaH, PeerStartValue(30082));
    EXPECT_EQ(d.Status.InvStaH, PeerStartValue(30084));
    EXPECT_EQ(d.Status.CmmAlmH, PeerStartValue(30086));
    EXPECT_EQ(d.Para40021, PeerStartValue(40021));
    // Only the low byte of 40002 is compared, as Para40002 holds.
    EXPECT_EQ(d.Para40002, PeerStartValue(40002) & 0xFF);
    EXPECT_DOUBLE_EQ(TestValues().ModuleData[1].BusVolt[0], PeerStartValue(30101) * 0.1);
    EXPECT_EQ(TestValues().ModuleData[1].Status.CmmStaL, PeerStartValue(30113));
    EXPECT_EQ(TestValues().RegMirror[30044], PeerStartValue(30044));
    EXPECT_EQ(TestValues().RegMirror[30091], PeerStartValue(30091));
    EXPECT_EQ(TestValues().RegMirror[40081], 0) << "the refused read stored nothing";
}

TEST_F(PeerLibmodbus, WritesReachTheServerAndReadBack)
{
    TParaSet para;
    para.Para40018 = 236;
    para.Para40019 = 227;
    para.Para40020 = 180;
    // Clears slot n and queues one request on it with the given function, first register, count
    // and single value.
    auto fill = [&para](int n, uint8_t func, int reg, int count, uint16_t value) {
        TestSlots()[n] = {};
        TestSlots()[n].Addr = 1;
        TestSlots()[n].Func = func;
        TestSlots()[n].StartReg = reg;
        TestSlots()[n].Count = count;
        TestSlots()[n].Value = value;
            // A function-16 slot carries its words, taken from an edit copy when it is filled, as
        // the windows' kit does.
        if (func == 16)
            for (int i = 0; i < count && i < MaxSlotWords; ++i) TestSlots()[n].Words[i] = WriteValue(para, reg + i);
        TestSlots()[n].Pending = FlagOn;
    };
    // Function 6 writes 1234 to 40021, and function 16 writes the three words 236, 227 and 180
    // from para to 40018 to 40020. Function 3 then reads 35 holding registers from 40001, which
    // brings the written values back into the model.
    fill(1, 6, 40021, 0, 1234);
    fill(2, 16, 40018, 3, 0);
    fill(3, 3, 40001, 35, 0);
    ASSERT_TRUE(driver.tickUntil([] { return TestSlots()[3].Pending == 0 && TestCommDebug().AckCount >= 3; }, 120));
    EXPECT_EQ(TestCommDebug().TxCount, 3) << "three slots, each answered at the first attempt";

    const QStringList w = serverWrites();
    // The server logs a function-16 write as one line per register, so the single multiple write
    // shows up as three lines after the single write.
    EXPECT_EQ(w, (QStringList{QStringLiteral("40021 1234"), QStringLiteral("40018 236"),
                              QStringLiteral("40019 227"), QStringLiteral("40020 180")}));
    const TUpsData& d = TestValues(1).UpsData;
    EXPECT_EQ(d.Para40021, 1234);
    EXPECT_EQ(d.Para40018, 236);
    EXPECT_EQ(d.Para40019, 227);
    EXPECT_EQ(d.Para40020, 180);
    // 40017 lies just below the written block.
    EXPECT_EQ(d.Para40017, PeerStartValue(40017)) << "its neighbours untouched";
}

} // namespace
