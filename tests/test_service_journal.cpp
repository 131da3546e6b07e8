// The service journal's bookkeeping of writes and read-backs, its window with the CSV export,
// the one-page service report, and the active alarms by name.
#include "support/TestSupport.h"
#include "comm/uLinkRequest.h"
#include "model/UShareData.h"
#include "model/uActiveAlarms.h"
#include "model/uDataFunc.h"
#include "model/uUpsInfo.h"
#include "records/uFrmJournal.h"
#include "records/uJournalTexts.h"
#include "records/uServiceReport.h"
#include "store/uServiceJournal.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Builds a function-6 single-register write in slot 2, tagged with the object name of the window
// that sent it; FrmDataSet is the default.
TLinkRequest write6(int addr, int reg, uint16_t value, const char* source = "FrmDataSet")
{
    TLinkRequest r;
    r.slot = 2;
    r.addr = uint8_t(addr);
    r.func = 6;
    r.startReg = reg;
    r.count = 1;
    r.value = value;
    r.source = QString::fromLatin1(source);
    return r;
}

// Builds a function-3 read in slot 3 with no source set. The journal only uses the words a read
// returns to fill in the before and read-back values.
TLinkRequest read3(int addr, int reg, int count)
{
    TLinkRequest r;
    r.slot = 3;
    r.addr = uint8_t(addr);
    r.func = 3;
    r.startReg = reg;
    r.count = count;
    return r;
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        ASSERT_TRUE(dir.isValid());
        // Any failure the journal reports becomes a test failure here. The lock and corrupt-file
        // tests install their own handler instead.
        journal.SetFailureHandler([](const QString& why) { ADD_FAILURE() << why.toStdString(); });
        ASSERT_TRUE(journal.Open(dir.filePath("journal.db")));
        // The identification the entries carry.
        std::memcpy(TestValues().CfgRx + 41, "ZYR\x01\x00\x32", 6);
        std::memcpy(TestValues().CfgRx + 25, "V3.10.0025", 10);
    }
    void TearDown() override
    {
        ResetAll();
    }
    // One write through the link's notifications: built, then acknowledged or dropped.
    void write(const TLinkRequest& w, bool answered)
    {
        // RequestBuilt has to come first, because only a built write gets an entry. When nothing
        // answers, a copy marked as sent is dropped, and the journal records that as NoAnswer.
        FrmCom->RequestBuilt(w);
        if (answered) {
            FrmCom->ReplyAccepted(w, nullptr, 0);
        } else {
            TLinkRequest sent = w; // it went out; nothing answered
            sent.sent = true;
            FrmCom->RequestDropped(sent);
        }
    }
    void read(int addr, int reg, std::vector<uint16_t> values)
    {
        const TLinkRequest r = read3(addr, reg, int(values.size()));
        // The read is built and then accepted with its words, starting at reg. One read can cover
        // several registers.
        FrmCom->RequestBuilt(r);
        FrmCom->ReplyAccepted(r, values.data(), int(values.size()));
    }
    QTemporaryDir dir;
    TServiceJournal journal;
};

TEST_F(Journal, VerdictFollowsTheFirstReadOfTheRegisterFromThatCabinet)
{
    // This read spans 40015 to 40017. It supplies the before values: 32 for 40015, and 1 for the
    // later write of 40017.
    read(1, 40015, {32, 0, 1});  // what the cabinet held before
    write(write6(1, 40015, 36), true);
    read(2, 40015, {99});        // another cabinet: no read-back of this write
    // The read of 40014 with two words reaches 40015 and returns 36, the value sent, so that write
    // becomes ReadBackEqual.
    read(1, 40014, {0, 36});     // the read-back
    read(1, 40015, {40});        // later reads change nothing
    write(write6(1, 40017, 2), true);
    // The first read after the write of 2 to 40017 returns 1, so the verdict is ReadBackDifferent.
    // Only the first read after a write counts, as the read of 40 above shows.
    read(1, 40017, {1});         // a cabinet that kept its old value
    write(write6(1, 40025, 30), false); // never answered
    write(write6(1, 50000, 10, "FrmSetBit"), true); // nobody reads 50000 back

    const std::vector<TJournalEntry> e = journal.Entries();
    // Only the four writes make entries; reads never do.
    ASSERT_EQ(e.size(), 4u);
    // Newest first.
    EXPECT_EQ(e[0].reg, 50000);
    EXPECT_EQ(e[0].verdict, int(TWriteVerdict::Written));
    EXPECT_EQ(e[0].source, "FrmSetBit");
    EXPECT_EQ(e[1].reg, 40025);
    EXPECT_EQ(e[1].verdict, int(TWriteVerdict::NoAnswer));
    EXPECT_FALSE(e[1].valueBefore.has_value()) << "never read";
    EXPECT_EQ(e[2].reg, 40017);
    EXPECT_EQ(e[2].verdict, int(TWriteVerdict::ReadBackDifferent));
    EXPECT_EQ(e[2].valueBefore, 1);
    EXPECT_EQ(e[2].readBack, 1);
    EXPECT_EQ(e[3].reg, 40015);
    EXPECT_EQ(e[3].verdict, int(TWriteVerdict::ReadBackEqual));
    EXPECT_EQ(e[3].valueBefore, 32);
    EXPECT_EQ(e[3].valueSent, 36);
    EXPECT_EQ(e[3].readBack, 36);
    EXPECT_EQ(e[3].address, 1);
    EXPECT_EQ(e[3].cabinetType, "ZYR");
    EXPECT_EQ(e[3].cabinetRating, 50);
    EXPECT_EQ(e[3].cabinetVersion, "V3.10.0025");
    EXPECT_EQ(e[3].writtenAt.date(), QDate::currentDate());
}

// What became of a write that was dropped: it never left (the port closed first), it left and
// nothing answered, or the cabinet refused it. The slots of the same write dropped with it
// were never built and leave the verdict alone.
TEST_F(Journal, ADroppedWriteSaysWhetherItEverLeft)
{
    struct Case {
        bool sent, refused;
        TWriteVerdict verdict;
    };
    const Case cases[] = {{false, false, TWriteVerdict::NotSent},
                          {true, false, TWriteVerdict::NoAnswer},
                          {true, true, TWriteVerdict::Refused}};
    int reg = 40020;
    for (const Case& c : cases) {
        // Each case uses a new register, 40021 to 40023. A built write that is dropped takes its
        // verdict from sent and refused: not sent gives NotSent, sent with no answer gives
        // NoAnswer, and refused gives Refused.
        TLinkRequest w = write6(1, ++reg, 7);
        FrmCom->RequestBuilt(w);
        w.sent = c.sent;
        w.refused = c.refused;
        FrmCom->RequestDropped(w);
        // The read-back of the same write, dropped with it before it was built.
        FrmCom->RequestDropped(read3(1, reg, 1));
        // A write of another window waiting in a slot, dropped with the port.
        FrmCom->RequestDropped(write6(1, 40030, 1));
    }
    const std::vector<TJournalEntry> e = journal.Entries();
    ASSERT_EQ(e.size(), 3u) << "a slot never built has no entry";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Entries come newest first, so case i sits at index 2 - i.
        EXPECT_EQ(e[size_t(2 - i)].reg, 40021 + i);
        EXPECT_EQ(e[size_t(2 - i)].verdict, int(cases[i].verdict));
    }
    EXPECT_EQ(JournalVerdictText(int(TWriteVerdict::NotSent)), "not sent");
}

TEST_F(Journal, FunctionSixteenIsOneEntryPerRegister)
{
    TLinkRequest w;
    w.slot = 1;
    w.addr = 1;
    w.func = 16;
    w.startReg = 53000;
    w.count = 3;
    // A function-16 write of three words makes three entries, one per register from 53000. The
    // read-back A, X, C then makes 53000 equal and 53001 different.
    const uint16_t words[3] = {'A', 'B', 'C'};
    w.words = words;
    write(w, true);
    read(1, 53000, {'A', 'X', 'C'});
    const std::vector<TJournalEntry> e = journal.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[2].reg, 53000);
    EXPECT_EQ(e[2].verdict, int(TWriteVerdict::ReadBackEqual));
    EXPECT_EQ(e[1].reg, 53001);
    EXPECT_EQ(e[1].verdict, int(TWriteVerdict::ReadBackDifferent));
    EXPECT_EQ(e[0].reg, 53002);
}

TEST_F(Journal, ReopenedFileKeepsItsEntriesAndSchemaVersion)
{
    write(write6(3, 51024, 1), true);
    journal.Close();
    TServiceJournal again;
    ASSERT_TRUE(again.Open(dir.filePath("journal.db")));
    ASSERT_EQ(again.Entries(3).size(), 1u);
    EXPECT_TRUE(again.Entries(1).empty());
    // A date argument narrows the list to that day. Yesterday leaves out today's write and today
    // keeps it. Addresses lists each cabinet that has entries.
    EXPECT_TRUE(again.Entries(3, QDate::currentDate().addDays(-1)).empty());
    EXPECT_EQ(again.Entries(3, QDate::currentDate()).size(), 1u);
    EXPECT_EQ(again.Addresses(), std::vector<int>{3});
}

TEST_F(Journal, WindowListsNewestFirstFiltersAndExportsCsvWithBom)
{
    write(write6(1, 40015, 36), true);
    write(write6(2, 51024, 1, "frmMdbSet"), true);
    TfrmJournal w(TestContext(), nullptr, &journal);
    w.RefreshList();
    ASSERT_EQ(w.sgrdJournal->rowCount(), 2);
    // Rows are newest first. Column 4 is the register, column 5 its name and column 9 the verdict
    // text.
    EXPECT_EQ(w.sgrdJournal->item(0, 4)->text(), "51024");
    EXPECT_EQ(w.sgrdJournal->item(0, 5)->text(), "Baud Rate");
    EXPECT_EQ(w.sgrdJournal->item(0, 9)->text(), "written");
    // Index 1 of the cabinet filter keeps only cabinet 1. The day filter that follows still keeps
    // that row, because it was written today.
    w.cbbCabinet->setCurrentIndex(1);
    ASSERT_EQ(w.sgrdJournal->rowCount(), 1);
    EXPECT_EQ(w.sgrdJournal->item(0, 4)->text(), "40015");
    w.chkDay->setChecked(true);
    EXPECT_EQ(w.sgrdJournal->rowCount(), 1);

    LocalPara.Language = 1;
    // The captions switch only after ApplyCaptions, and the grid text only after RefreshList.
    w.ApplyCaptions();
    w.RefreshList();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("服务日志"));
    EXPECT_EQ(w.sgrdJournal->item(0, 9)->text(), QString::fromUtf8("已写入"));
    // The CSV starts with the UTF-8 byte order mark EF BB BF, and its lines end with CR LF. With
    // the cabinet filter still set, it holds a header and one row, both in the language chosen.
    const QByteArray csv = w.CsvBytes();
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("时间,机柜"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QString::fromUtf8(",40015,电池节数,"))) << lines[1].toStdString();
}

TEST_F(Journal, ServiceReportIsOnePdfPageInBothLanguages)
{
    TestValues(1).UpsData.InVolt[0] = 230.4;
    TestValues(1).UpsData.Status.CmmStaL = 0x8000;
    // The top bit of CmmAlmH is alarm code 1 in the ActiveAlarms test below, so it is the one
    // alarm the report is expected to list.
    TestValues(1).UpsData.Status.CmmAlmH = 0x8000; // rectifier fault
    TestValues(1).UpsData.SysState = DecodeState(TestValues(1).UpsData.Status);
    read(1, 40015, {32});
    write(write6(1, 40015, 36), true);
    read(1, 40015, {36});
    // r.writes keeps all 61 writes, one to 40015 and sixty to 40025, while the PDF must still come
    // out as a single page.
    for (int i = 0; i < 60; ++i) write(write6(1, 40025, uint16_t(i)), true); // more than a page holds
    for (int language : {0, 1}) {
        LocalPara.Language = uint8_t(language);
        const TServiceReport r = CollectServiceReport(1, QDate::currentDate(), &journal);
        EXPECT_EQ(r.writes.size(), 61u);
        EXPECT_EQ(r.alarms, QStringList{AlarmText(1)});
        EXPECT_EQ(r.type, "ZYR");
        const QString pdf = dir.filePath(QStringLiteral("report_%1.pdf").arg(language ? "zh" : "en"));
        QString error;
        ASSERT_TRUE(WriteServiceReportPdf(pdf, r, &error)) << error.toStdString();
        const QByteArray bytes = FileBytes(pdf);
        EXPECT_TRUE(bytes.startsWith("%PDF-"));
        EXPECT_TRUE(bytes.contains("/Count 1")) << "one page";
        EXPECT_FALSE(bytes.contains("/Count 2"));
        // A copy to look at, when asked for.
        const QByteArray keep = qgetenv("ZYR_KEEP_REPORT");
        // The variable's value is put directly in front of the file name, so it has to end with a
        // path separator.
        if (!keep.isEmpty()) QFile::copy(pdf, QString::fromLocal8Bit(keep) + QFileInfo(pdf).fileName());
    }
    QString error;
    // With a folder that does not exist, no journal and a null date, writing fails and the error
    // text starts with "cannot write".
    EXPECT_FALSE(WriteServiceReportPdf(dir.filePath("no-such-folder/r.pdf"), CollectServiceReport(1, QDate(), nullptr), &error));
    EXPECT_TRUE(error.startsWith("cannot write")) << error.toStdString();
}

// The journal keeps the window's object name and the register number; what it shows is the
// window's caption and the write-enable command by name, in the language of the moment.
TEST(JournalTexts, SourcesAndRegistersAreShownByTheirNames)
{
    // Known window object names map to their captions in each language. An unknown name comes back
    // unchanged, and an empty name stays empty.
    struct Case {
        const char* stored;
        const char* en;
        const char* zh;
    } sources[] = {
        {"FrmDataSet", "Data Set", "数据设置"},
        {"frmMask", "Alarm Bit", "掩码维护"},
        {"FrmSetBit", "Bit Setting", "位设置"},
        {"frmUpsRec", "Event Logo", "事件记录"},
        {"frmRestore", "Restore settings", "恢复设置"},
        {"FrmMain", "Engineering Tools(ZYR)", "工程工具(ZYR)"},
        {"frmMdbSet", "OPTION Port Set", "OPTION Port Set"},
        {"headless", "command line", "命令行"},
        {"frmNoSuchWindow", "frmNoSuchWindow", "frmNoSuchWindow"},
        {"", "", ""},
    };
    Case registers[] = {
        {"50000", "write enable", "写使能"},
        {"40015", "Battery Number", "电池节数"},
        {"51024", "Baud Rate", nullptr},
        {"12345", "12345", "12345"},
    };
    for (int language : {0, 1}) {
        LocalPara.Language = uint8_t(language);
        for (const Case& c : sources)
            EXPECT_EQ(JournalSourceText(QString::fromUtf8(c.stored)), QString::fromUtf8(language ? c.zh : c.en))
                << c.stored;
        for (const Case& c : registers) {
            const char* want = language ? c.zh : c.en;
            // A null text means that language is not checked for that register. The register is
            // given as a number parsed from the stored text.
            if (want) EXPECT_EQ(JournalRegisterText(QString::fromLatin1(c.stored).toInt()), QString::fromUtf8(want)) << c.stored;
        }
    }
    // LocalPara is shared state, so the language is put back to 0 for the tests that follow.
    LocalPara.Language = 0;
}

// The grid, the CSV and the PDF show the names; the journal's rows keep what the link sent.
TEST_F(Journal, GridCsvAndReportShowTheWindowsCaptionAndTheWriteEnableByName)
{
    write(write6(1, 50000, 10), true);
    write(write6(1, 40015, 36, "frmRestore"), true);
    // The stored rows keep the object name FrmDataSet and the plain register number. Only what is
    // displayed is translated.
    const std::vector<TJournalEntry> stored = journal.Entries();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].source, "FrmDataSet");
    EXPECT_EQ(stored[1].reg, 50000);
    EXPECT_EQ(stored[0].source, "frmRestore");

    struct Case {
        int language;
        const char* enableRow; // grid columns 3 to 5 of the write-enable row
        const char* restoreWindow;
        const char* csvLine;
    } cases[] = {
        {0, "Data Set|50000|write enable", "Restore settings", ",Data Set,50000,write enable,"},
        {1, "数据设置|50000|写使能", "恢复设置", ",数据设置,50000,写使能,"},
    };
    TfrmJournal w(TestContext(), nullptr, &journal);
    for (const Case& c : cases) {
        LocalPara.Language = uint8_t(c.language);
        w.ApplyCaptions();
        w.RefreshList();
        ASSERT_EQ(w.sgrdJournal->rowCount(), 2);
        // Row 1 is the older write-enable row. Columns 3 to 5 are the source window, the register
        // and the register's name.
        const QString row = QStringList{w.sgrdJournal->item(1, 3)->text(), w.sgrdJournal->item(1, 4)->text(),
                                        w.sgrdJournal->item(1, 5)->text()}
                                .join('|');
        EXPECT_EQ(row, QString::fromUtf8(c.enableRow));
        EXPECT_EQ(w.sgrdJournal->item(0, 3)->text(), QString::fromUtf8(c.restoreWindow));
        const QString csv = QString::fromUtf8(w.CsvBytes().mid(3));
        EXPECT_TRUE(csv.contains(QString::fromUtf8(c.csvLine))) << csv.toStdString();
        EXPECT_FALSE(csv.contains("FrmDataSet")) << csv.toStdString();

        // The report's text as a reader of the PDF gets it.
        const QString pdf = dir.filePath(QStringLiteral("names_%1.pdf").arg(c.language));
        QString error;
        ASSERT_TRUE(WriteServiceReportPdf(pdf, CollectServiceReport(1, QDate::currentDate(), &journal), &error))
            << error.toStdString();
        QProcess text;
        // pdftotext with -layout writes the page text to standard output. The test needs the tool
        // installed and waits for it up to 30 seconds.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils, scripts/deps.sh) runs";
        ASSERT_EQ(text.exitCode(), 0);
        const QString page = QString::fromUtf8(text.readAllStandardOutput());
        const QString writeEnable = QString::fromUtf8(c.language ? "写使能" : "write enable");
        const QString dataSet = QString::fromUtf8(c.language ? "数据设置" : "Data Set");
        EXPECT_TRUE(page.contains(writeEnable)) << page.toStdString();
        EXPECT_TRUE(page.contains(dataSet)) << page.toStdString();
        EXPECT_FALSE(page.contains("FrmDataSet")) << page.toStdString();
        const QByteArray keep = qgetenv("ZYR_KEEP_REPORT");
        if (!keep.isEmpty()) QFile::copy(pdf, QString::fromLocal8Bit(keep) + QFileInfo(pdf).fileName());
    }
    // The rows are as the link wrote them.
    EXPECT_EQ(journal.Entries()[1].source, "FrmDataSet");
    EXPECT_EQ(journal.Entries()[1].reg, 50000);
}

// Another program holds data/journal.db locked (an open sqlite3 shell in a transaction): the
// link's notifications return at once, the rows wait in their order and are written once the
// lock goes, and the failure is told once. Locked before the journal opens it (the file is new
// and not in WAL yet) and locked while the journal already uses it.
TEST(JournalLocked, CallsReturnWhileLockedAndRowsFollowInOrderOnceItIsFree)
{
    for (const bool lockBeforeOpen : {true, false}) {
        SCOPED_TRACE(lockBeforeOpen ? "locked before the journal opens it" : "locked while in use");
        ResetAll();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("journal.db");
        TServiceJournal journal;
        QStringList told;
        journal.SetFailureHandler([&](const QString& why) { told << why; });
        {
            // A second connection named "locker" opens the same file. BEGIN EXCLUSIVE then keeps
            // the journal from writing until COMMIT.
            QSqlDatabase locker =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(path);
            ASSERT_TRUE(locker.open());
            if (!lockBeforeOpen) {
                // In this run the journal opens first, and WaitWritten makes sure its setup
                // reached the file before the lock is taken.
                ASSERT_TRUE(journal.Open(path));
                ASSERT_TRUE(journal.WaitWritten(20000)) << "set up while nobody holds the file";
            }
            QSqlQuery lock(locker);
            ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")))
                << lock.lastError().text().toStdString();
            if (lockBeforeOpen) ASSERT_TRUE(journal.Open(path));

            // Every one of these returns while the lock is held.
            auto write = [](const TLinkRequest& w, bool answered) {
                FrmCom->RequestBuilt(w);
                TLinkRequest gone = w;
                gone.sent = true; // it went out and nothing answered
                if (answered)
                    FrmCom->ReplyAccepted(w, nullptr, 0);
                else
                    FrmCom->RequestDropped(gone);
            };
            write(write6(1, 40015, 36), true);
            write(write6(1, 40016, 7), false);
            write(write6(1, 40017, 2), true);
            const TLinkRequest readBack = read3(1, 40015, 3);
            const std::vector<uint16_t> values{36, 0, 1};
            FrmCom->RequestBuilt(readBack);
            FrmCom->ReplyAccepted(readBack, values.data(), 3);

            // The loop waits up to 400 times 25 ms, that is 10 seconds, processing events while it
            // waits. It stops as soon as the first report arrives.
            for (int i = 0; i < 400 && told.isEmpty(); ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(25);
            }
            ASSERT_EQ(told.size(), 1) << "the lock is told";
            EXPECT_TRUE(told[0].contains("locked")) << told[0].toStdString();
            EXPECT_FALSE(journal.WaitWritten(0)) << "nothing can be written while the lock holds";
            EXPECT_TRUE(journal.Entries().empty()) << "nothing came through the lock";

            // The query is finished and the connection closed, and the QSqlDatabase object has
            // gone out of scope, before removeDatabase. Qt expects no live handle on a connection
            // when it is removed.
            ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
            lock.finish();
            locker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));

        // The read of 40015 with three words gives 36 for 40015, which is equal, and 1 for 40017,
        // which differs from the 2 sent. The unanswered write to 40016 keeps NoAnswer.
        ASSERT_TRUE(journal.WaitWritten(20000)) << "the rows follow once the lock is gone";
        const std::vector<TJournalEntry> e = journal.Entries();
        EXPECT_TRUE(journal.LastReadError().isEmpty()) << journal.LastReadError().toStdString();
        ASSERT_EQ(e.size(), 3u);
        EXPECT_EQ(e[2].reg, 40015);
        EXPECT_EQ(e[2].verdict, int(TWriteVerdict::ReadBackEqual));
        EXPECT_EQ(e[2].readBack, 36);
        EXPECT_EQ(e[1].reg, 40016);
        EXPECT_EQ(e[1].verdict, int(TWriteVerdict::NoAnswer));
        EXPECT_EQ(e[0].reg, 40017);
        EXPECT_EQ(e[0].verdict, int(TWriteVerdict::ReadBackDifferent));
        // The IDs rise in the order the writes were made, even though every row waited behind the
        // lock.
        EXPECT_GT(e[1].id, e[2].id);
        EXPECT_GT(e[0].id, e[1].id);
        QCoreApplication::processEvents();
        EXPECT_EQ(told.size(), 1) << "told once";
        journal.Close();
    }
}

// Rows a lock keeps out past the end are not lost: Close keeps them in "journal.db.pending"
// (an update of a row already written by its ID, a new row with its verdict), and the next
// journal opened on that file writes them in first and removes the pending file.
TEST(JournalLocked, RowsStillWaitingAtCloseGoInOnTheNextOpen)
{
    ResetAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("journal.db");
    const QString pending = path + ".pending";
    {
        TServiceJournal journal;
        journal.SetFailureHandler([](const QString&) {});
        ASSERT_TRUE(journal.Open(path));
        // The first row reaches the file before the lock is taken. Under the lock there is only
        // its read-back, plus a new write of 40017 with its own read-back.
        FrmCom->RequestBuilt(write6(1, 40015, 36));
        FrmCom->ReplyAccepted(write6(1, 40015, 36), nullptr, 0);
        ASSERT_TRUE(journal.WaitWritten(20000)) << "the first row is in before the lock";
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(path);
            ASSERT_TRUE(locker.open());
            QSqlQuery lock(locker);
            ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << lock.lastError().text().toStdString();
            const std::vector<uint16_t> back{36};
            FrmCom->RequestBuilt(read3(1, 40015, 1));
            FrmCom->ReplyAccepted(read3(1, 40015, 1), back.data(), 1);
            FrmCom->RequestBuilt(write6(1, 40017, 2));
            FrmCom->ReplyAccepted(write6(1, 40017, 2), nullptr, 0);
            const std::vector<uint16_t> kept{1};
            FrmCom->RequestBuilt(read3(1, 40017, 1));
            FrmCom->ReplyAccepted(read3(1, 40017, 1), kept.data(), 1);
            // LeftOver reports what Close could not write, with kept 1 and lost 0 here, and the
            // pending file now exists.
            journal.Close(); // the lock outlasts the close's wait
            EXPECT_EQ(journal.LeftOver().kept, 1);
            EXPECT_EQ(journal.LeftOver().lost, 0);
            EXPECT_TRUE(QFileInfo(pending).isFile());
            ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
            lock.finish();
            locker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }
    TServiceJournal next;
    next.SetFailureHandler([](const QString& why) { ADD_FAILURE() << why.toStdString(); });
    // The new journal writes the pending rows in: the 40015 row gets its read-back of 36, and
    // 40017 arrives as a new row with its source and a ReadBackDifferent verdict.
    ASSERT_TRUE(next.Open(path));
    ASSERT_TRUE(next.WaitWritten(20000));
    const std::vector<TJournalEntry> e = next.Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].reg, 40015);
    EXPECT_EQ(e[1].verdict, int(TWriteVerdict::ReadBackEqual));
    EXPECT_EQ(e[1].readBack, 36);
    EXPECT_EQ(e[0].reg, 40017);
    EXPECT_EQ(e[0].valueSent, 2);
    EXPECT_EQ(e[0].verdict, int(TWriteVerdict::ReadBackDifferent));
    EXPECT_EQ(e[0].readBack, 1);
    EXPECT_EQ(e[0].source, "FrmDataSet");
    EXPECT_FALSE(QFileInfo::exists(pending)) << "written in, so removed";
}

// A journal file that is no database is told and left as it is; its rows wait in the pending
// file. When the pending file cannot be written either, Close says how many rows are lost.
TEST(JournalBroken, CorruptFileIsToldKeptAndItsRowsGoToThePendingFile)
{
    for (const bool pendingBlocked : {false, true}) {
        SCOPED_TRACE(pendingBlocked ? "the pending file cannot be written" : "the pending file takes them");
        ResetAll();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("journal.db");
        // 4096 bytes of 'x' are no SQLite file. In the blocked run a directory takes the pending
        // file's name, so the rows have nowhere to go.
        const QByteArray garbage(4096, 'x');
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        if (pendingBlocked) ASSERT_TRUE(QDir(dir.path()).mkdir("journal.db.pending"));
        TServiceJournal journal;
        QStringList told;
        journal.SetFailureHandler([&](const QString& why) { told << why; });
        ASSERT_TRUE(journal.Open(path));
        FrmCom->RequestBuilt(write6(1, 40015, 36));
        FrmCom->ReplyAccepted(write6(1, 40015, 36), nullptr, 0);
        FrmCom->RequestBuilt(write6(1, 40017, 2));
        FrmCom->ReplyAccepted(write6(1, 40017, 2), nullptr, 0);
        for (int i = 0; i < 400 && told.isEmpty(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(25);
        }
        ASSERT_EQ(told.size(), 1);
        // The broken file is reported once, and the text names it as not a database.
        EXPECT_TRUE(told[0].contains("not a database")) << told[0].toStdString();
        journal.Close();
        EXPECT_EQ(FileBytes(path), garbage) << "the broken file is left alone";
        if (pendingBlocked) {
            // With the pending file blocked, both rows are counted as lost, and LeftOver says why.
            EXPECT_EQ(journal.LeftOver().lost, 2);
            EXPECT_EQ(journal.LeftOver().kept, 0);
            EXPECT_FALSE(journal.LeftOver().why.isEmpty());
        } else {
            EXPECT_EQ(journal.LeftOver().kept, 2);
            EXPECT_EQ(journal.LeftOver().lost, 0);
            EXPECT_EQ(FileBytes(path + ".pending").count('\n'), 4) << "two rows and their verdicts";
        }
    }
}

TEST(ActiveAlarms, EachSetBitIsItsRowsAlarm)
{
    // Each case sets one status word through a member pointer and lists the alarm codes expected.
    // Codes run from the top bit down across the words: CmmAlmH bits 15 to 0 are codes 1 to 16,
    // and CmmAlmL bit 15 is 17, so bit 6 is 26. InvAlmH bit 15 is 27 and bit 0 is 42. InvAlmL bit
    // 7 is 51, and its lowest seven bits are no alarm.
    const struct {
        uint16_t TStatusBlock::*word;
        uint16_t bits;
        std::vector<int> codes;
    } cases[] = {
        {&TStatusBlock::CmmAlmH, 0x8000, {1}},
        {&TStatusBlock::CmmAlmH, 0x0001, {16}},
        {&TStatusBlock::CmmAlmL, 0x8000, {17}},
        {&TStatusBlock::CmmAlmL, 0x0040, {26}},
        {&TStatusBlock::CmmAlmL, 0x003F, {}}, // bits 5..0 are no alarm
        {&TStatusBlock::InvAlmH, 0x8001, {27, 42}},
        {&TStatusBlock::InvAlmL, 0x0080, {51}},
        {&TStatusBlock::InvAlmL, 0x007F, {}},
    };
    for (const auto& c : cases) {
        TStatusBlock b;
        b.*c.word = c.bits;
        QStringList expected;
        // The expected names are built with AlarmText, so the test compares names and does not
        // depend on the wording of any one alarm.
        for (int code : c.codes) expected << AlarmText(code);
        EXPECT_EQ(ActiveAlarmNames(b), expected) << c.bits;
    }
}

} // namespace
