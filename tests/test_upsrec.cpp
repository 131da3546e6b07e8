// The event-record window headless: the download state machine tick by tick (the test plays
// the link: it takes slot 1 and answers with records), the record database and its rules, the
// list's order and position, the grid's columns, the erase, the counters read and the progress.
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uLocalPara.h"
#include "records/uUpsRec.h"
#include "store/uRecordDb.h"
#include "support/DialogScript.h"
#include "support/FakeTransport.h"
#include "support/FileDialogScript.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "ui/uWidgets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Every field is fixed except the record number, so the tests can check exact stored values. The
// tests expect InputV_A 2219 to be stored as 221.0, a tenth with the fraction dropped. Minute and
// Second keep their defaults, which the expected date "2010-05-23 15:00:00" relies on being zero.
TRecordData sampleRecord(int recNo)
{
    TRecordData r;
    r.DevID = 1;
    r.RecNo = recNo;
    r.Year = 2010;
    r.Month = 5;
    r.Day = 23;
    r.Hour = 15;
    r.UpsState = 4;
    r.EventNo = 8;
    r.AlarmNo = 3;
    r.CMMState = 0x1234;
    r.MontAlarm = 0x00A0;
    r.InputV_A = 2219;
    r.OutputFreq = 501;
    r.NBattI = 9;
    r.Temperature = 33;
    return r;
}

// Each test gets its own temporary settings folder and a link object whose timer is stopped. The
// fake line's open state is read from portOpen_ on every call. The window is built only on first
// use.
class UpsRecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shared test state is cleared here and again in TearDown, so a value one test sets is not
        // what the next test starts from.
        ResetAll();
        ASSERT_TRUE(dir_.isValid());
        // The settings folder points into the temporary directory, so the window's database is
        // created there as data/record.mdb (checked in
        // EmptyFolderGetsADatabaseWithTheTableAndIndexes).
        SetSettingsFolderOverride(dir_.path());
        com_ = std::make_unique<TFrmCom>();
        // With the link's own timer stopped, the link only steps when a test calls LinkTick, as
        // the stop test does.
        com_->Timer1.stop();
        // The open callback reads portOpen_ each time it is asked, so setting portOpen_ to false
        // in the middle of a test closes the port. The write callback accepts every frame and
        // keeps none.
        UseFakeLine(
            *com_, [this] { return portOpen_; }, [](const uint8_t*, int) { return true; });
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation: the window first, then the link, then the folder
        // override is cleared.
        w_.reset();
        com_.reset();
        SetSettingsFolderOverride(QString());
        ResetAll();
    }
    TfrmUpsRec& window()
    {
        // Created on first use, so a test or a case that resets w_ gets a fresh window opened
        // against the current folder and state.
        if (!w_) {
            w_ = std::make_unique<TfrmUpsRec>(TestContext());
            w_->tmr1->stop(); // the tests are the clock
            // Inactive, so ticks do not start the counters read on their own;
            // CountersAreReadWhileActiveAndIdle turns it on to test that read.
            w_->ActiveForTest = false;
        }
        return *w_;
    }
    // Stores records first..last straight into the window's database.
    void fill(int first, int last)
    {
        // An ASSERT failure here only leaves this helper; the calling test carries on with fewer
        // rows.
        for (int n = first; n <= last; ++n) {
            TRecordData r = sampleRecord(n);
            ASSERT_TRUE(window().Db().StoreRecord(r).stored);
        }
    }
    // Reads one field of the row with the given RecNo straight from SQL. It returns an invalid
    // QVariant when the query fails or no such row exists, which the stop test uses to prove a row
    // is absent. The field name is pasted into the statement text, so only the fixed names in this
    // file are passed.
    QVariant column(int recNo, const char* name)
    {
        QSqlQuery q(window().Db().Database());
        q.prepare(QStringLiteral("Select %1 from UpsEvntRecord where RecNo=:r").arg(QLatin1String(name)));
        q.bindValue(QStringLiteral(":r"), recNo);
        if (!q.exec() || !q.next()) return {};
        return q.value(0);
    }
    // CurrentRowNo is treated as counting from 1, so one is taken off before reading the list row.
    int currentRecNo() { return window().List().RawValue(window().CurrentRowNo() - 1, "RecNo").toInt(); }

    QTemporaryDir dir_;
    std::unique_ptr<TFrmCom> com_;
    std::unique_ptr<TfrmUpsRec> w_;
    // Starts open; tests set it to false to see refusals.
    bool portOpen_ = true;
};

// The link as the tests play it: on every tick the window's request in slot 1 is taken and,
// when the cabinet answers, its reply lands before the next tick.
struct Request {
    // The tick of drive's loop on which the request was taken from slot 1.
    int tick;
    // The record number the window asked for.
    int recNo;
};
struct DriveRun {
    std::vector<Request> requests;
    // Stays -1 when the window was still downloading after maxTicks.
    int idleTick = -1; // first tick after which PollHold is 0
};

// On each tick the window runs first, so a reply planted on tick t is handled on tick t+1. A
// pending slot-1 request is then taken by clearing Pending, checked to be function 20 and logged.
// If the callback gives a number, that record is planted as the reply. The number may differ from
// the one asked for, which is how a stale reply is played. The loop stops on the first tick that
// ends with PollHold at 0.
DriveRun drive(TfrmUpsRec& w, int maxTicks, const std::function<std::optional<int>(int requested)>& answer)
{
    DriveRun run;
    for (int t = 1; t <= maxTicks; ++t) {
        w.tmr1Timer();
        if (TestSlots()[1].Pending) {
            TestSlots()[1].Pending = 0;
            EXPECT_EQ(TestSlots()[1].Func, 20);
            run.requests.push_back({t, TestSlots()[1].Value});
            if (const std::optional<int> reply = answer(TestSlots()[1].Value)) {
                TestValues().RecInfo.Rec = sampleRecord(*reply);
                TestValues().RecInfo.RecReplyRecvd = FlagOn;
            }
        }
        // Checked after answering, so idleTick is the tick on which the window itself cleared
        // PollHold, not one of the test's own steps.
        if (TestValues().RecInfo.PollHold == 0) {
            run.idleTick = t;
            break;
        }
    }
    return run;
}

std::vector<int> recNos(const DriveRun& r)
{
    std::vector<int> v;
    for (const Request& q : r.requests) v.push_back(q.recNo);
    return v;
}

TEST_F(UpsRecTest, DownloadRequestsStoresAndEndsByItself)
{
    struct Case {
        const char* name;
        int allRec;
        int start;
        // Given the requested number, returns the number of the record the cabinet answers with,
        // or nothing for silence.
        std::function<std::optional<int>(int)> cabinet;
        std::vector<int> requested;
        std::vector<int> stored;
        // Always one past the last record stored.
        int nextRecNo;
    } cases[] = {
        {"three from one", 3, 1, [](int n) { return std::optional<int>(n); }, {1, 2, 3}, {1, 2, 3}, 4},
        {"start past the count", 3, 5, [](int n) { return std::optional<int>(n); }, {5}, {5}, 6},
        {"counters never read", 0, 1, [](int n) { return std::optional<int>(n); }, {1}, {1}, 2},
        // A reply for 7 while 8 is awaited is not stored; 8 is asked for again at once.
        {"stale reply",
         9,
         7,
         [calls = 0](int n) mutable { return std::optional<int>(++calls == 2 ? n - 1 : n); },
         {7, 8, 8, 9},
         {7, 8, 9},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a window and without a database file; the window is dropped
        // before its file is deleted.
        w_.reset();
        QFile::remove(RecordDbPath());
        ResetAll();
        // AllRec is the cabinet's record count the download runs up to. At 0 or below the start
        // number, just the start record is fetched.
        TestValues().RecInfo.AllRec = c.allRec;
        window().intgrtptRec->setValue(c.start);
        window().btnBegin->click();
        // The click only raises PollHold; the request itself waits for the first tick, which the
        // test checks below.
        ASSERT_EQ(TestValues().RecInfo.PollHold, FlagOn);
        EXPECT_TRUE(window().btnBegin->isChecked());
        const DriveRun run = drive(window(), 200, c.cabinet);
        EXPECT_EQ(recNos(run), c.requested);
        EXPECT_EQ(TestValues().RecInfo.NextRecNo, c.nextRecNo);
        // Nothing is sent on the start itself: the first request goes out on tick 1.
        ASSERT_FALSE(run.requests.empty());
        EXPECT_EQ(run.requests.front().tick, 1);
        // Each following request goes out on the tick its predecessor's reply was handled.
        for (size_t i = 1; i < run.requests.size(); ++i)
            EXPECT_EQ(run.requests[i].tick, run.requests[i - 1].tick + 1);
        // The last reply is handled on the tick after its request, and that same tick ends the
        // download.
        EXPECT_EQ(run.idleTick, run.requests.back().tick + 1);
        std::vector<int> stored;
        QSqlQuery q(window().Db().Database());
        ASSERT_TRUE(q.exec("Select RecNo from UpsEvntRecord order by RecNo"));
        while (q.next()) stored.push_back(q.value(0).toInt());
        EXPECT_EQ(stored, c.stored);
        // The button is raised at the tick after the end; the input follows the download.
        window().tmr1Timer();
        EXPECT_FALSE(window().btnBegin->isChecked());
        // The input shows the last number asked for, e.g. 9 in the stale case and 5 when starting
        // past the count.
        EXPECT_EQ(window().intgrtptRec->value(), c.requested.back());
    }
}

// Requests go out at ticks 1, 52 and 103: 51 ticks between attempts. The download ends at tick
// 154, another 51 ticks after the third. At the 100 ms interval checked in
// CaptionsFollowTheLanguageAndTheDownload, each wait is about 5.1 s.
TEST_F(UpsRecTest, SilentCabinetIsAskedThreeTimesThenTheDownloadGivesUp)
{
    // Attempts left over from an earlier download do not shorten a new one.
    for (int leftOver : {0, 2}) {
        SCOPED_TRACE(leftOver);
        ResetAll();
        TestValues().RecInfo.AllRec = 10;
        // A start resets the attempts, so a leftover value of 2 still gives three requests, and
        // the count ends at 0 either way.
        window().Download.Attempts = leftOver;
        window().btnBegin->click();
        const DriveRun run = drive(window(), 400, [](int) { return std::nullopt; });
        ASSERT_EQ(run.requests.size(), 3u);
        EXPECT_EQ(run.requests[0].tick, 1);
        EXPECT_EQ(run.requests[1].tick, 52);
        EXPECT_EQ(run.requests[2].tick, 103);
        for (const Request& r : run.requests) EXPECT_EQ(r.recNo, 1);
        EXPECT_EQ(run.idleTick, 154);
        EXPECT_EQ(window().Download.Attempts, 0);
        // Nothing was answered, so nothing was stored and the list stays empty.
        EXPECT_EQ(window().List().rowCount(), 0);
    }
}

TEST_F(UpsRecTest, SecondClickStopsAndClosedPortRefusesToStart)
{
    DialogScript script;
    TestValues().RecInfo.AllRec = 50;
    window().btnBegin->click();
    EXPECT_EQ(TestValues().RecInfo.PollHold, FlagOn);
    window().btnBegin->click();
    // A second click on the checked button is the stop. PollHold drops at once and no message is
    // shown.
    EXPECT_EQ(TestValues().RecInfo.PollHold, 0);
    EXPECT_FALSE(window().btnBegin->isChecked());
    EXPECT_TRUE(script.messages.empty());

    portOpen_ = false;
    // With the port closed the click shows one warning and leaves the button raised and PollHold
    // at 0.
    window().btnBegin->click();
    EXPECT_EQ(TestValues().RecInfo.PollHold, 0);
    EXPECT_FALSE(window().btnBegin->isChecked());
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Com is off");
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Warning);
    // With the port closed nothing is queued.
    window().RequestRecord();
    EXPECT_EQ(TestSlots()[1].Pending, 0);
}

TEST_F(UpsRecTest, StartingOverLocalRecordsAsksFirst)
{
    DialogScript script;
    TestValues().RecInfo.AllRec = 50;
    // An empty database asks nothing.
    window().RefreshList();
    window().btnBegin->click();
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(TestValues().RecInfo.PollHold, FlagOn);
    // The second click stops the download, so the loop below begins from idle.
    window().btnBegin->click();

    fill(1, 3);
    window().RefreshList();
    // Answering No leaves the download idle, so the Yes round is asked the same question again.
    // Yes starts it, and the default button stays No.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        script.messages.clear();
        script.buttons = {yes ? QMessageBox::Yes : QMessageBox::No};
        window().btnBegin->click();
        ASSERT_EQ(script.messages.size(), 1u);
        const TMessageBoxRequest& m = script.messages[0];
        EXPECT_EQ(m.text, "Local data will be replaced, do you want to continue? ");
        EXPECT_EQ(m.title, "");
        EXPECT_EQ(m.icon, QMessageBox::Question);
        EXPECT_EQ(m.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(m.defaultButton, QMessageBox::No);
        EXPECT_EQ(TestValues().RecInfo.PollHold, yes ? FlagOn : 0);
        EXPECT_EQ(window().btnBegin->isChecked(), yes);
    }
}

TEST_F(UpsRecTest, EmptyFolderGetsADatabaseWithTheTableAndIndexes)
{
    // The first refresh creates the file, the table and both indexes. The journal mode is WAL.
    window().RefreshList();
    ASSERT_TRUE(QFile::exists(dir_.filePath("data/record.mdb")));
    // DbFile is built with forward slashes on every platform this test runs on.
    EXPECT_EQ(window().DbFile, dir_.path() + "/data/record.mdb");
    QSqlQuery q(window().Db().Database());
    ASSERT_TRUE(q.exec("Select name from sqlite_master where type='index' order by name"));
    QStringList indexes;
    while (q.next()) indexes << q.value(0).toString();
    EXPECT_TRUE(indexes.contains("IDIndex"));
    EXPECT_TRUE(indexes.contains("RecNoIndex"));
    ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
    EXPECT_EQ(q.value(0).toString(), "wal");
    EXPECT_EQ(window().List().rowCount(), 0);
    // 33 fields are in the model, and 7 of them are shown. These are the 7 named in
    // GridTitlesWidthsAndCellTextsInBothLanguages.
    EXPECT_EQ(window().List().columnCount(), 33);
    int shown = 0;
    for (int c = 0; c < window().List().columnCount(); ++c)
        shown += window().DBGrd1->isColumnHidden(c) ? 0 : 1;
    EXPECT_EQ(shown, 7);
}

TEST_F(UpsRecTest, StoringTwiceKeepsOneRowAndItsId)
{
    TRecordData first = sampleRecord(12);
    ASSERT_TRUE(window().Db().StoreRecord(first).stored);
    TRecordData other = sampleRecord(13);
    ASSERT_TRUE(window().Db().StoreRecord(other).stored);
    // The ID of record 12 is taken before the second store, to prove it is updated in place rather
    // than deleted and inserted again.
    const QVariant id = column(12, "ID");

    TRecordData again = sampleRecord(12);
    again.DevID = 2;
    again.Minute = 7;
    again.UpsState = 5;
    again.ModuleID = 3;
    again.EventNo = 9;
    again.AlarmNo = 21;
    again.CMMState = 0xBEEF;
    again.MontAlarm = 0x0001;
    again.InputV_A = 2300;
    again.OutputFreq = 499;
    again.NBattI = 120;
    again.Temperature = 41;
    // A record whose RecNo already exists replaces every field of that row. The outcome reports it
    // as stored and updated, and the row count stays 2.
    const TStoreOutcome out = window().Db().StoreRecord(again);
    EXPECT_TRUE(out.stored);
    EXPECT_TRUE(out.updated);
    EXPECT_EQ(window().Db().RowCount(), 2);
    EXPECT_EQ(column(12, "ID"), id);
    EXPECT_EQ(column(12, "DevID").toInt(), 2);
    // Minute 7 appears in the date, padded to two digits.
    EXPECT_EQ(column(12, "UPSDate").toString(), "2010-05-23 15:07:00");
    EXPECT_EQ(column(12, "UpsState").toInt(), 5);
    EXPECT_EQ(column(12, "ModuleID").toInt(), 3);
    EXPECT_EQ(column(12, "EventNo").toInt(), 9);
    EXPECT_EQ(column(12, "AlarmNo").toInt(), 21);
    EXPECT_EQ(column(12, "CMMState").toInt(), 0xBEEF);
    EXPECT_EQ(column(12, "MontAlarm").toInt(), 1);
    // The measurements are stored as tenths with the fraction dropped: 2300 gives 230.0, 499 gives
    // 49.0 and 120 gives 12.0. The temperature is not scaled: 41 stays 41.0.
    EXPECT_EQ(column(12, "InputV_A").toDouble(), 230.0);
    EXPECT_EQ(column(12, "OutputFreq").toDouble(), 49.0);
    EXPECT_EQ(column(12, "NBattI").toDouble(), 12.0);
    EXPECT_EQ(column(12, "Temperature").toDouble(), 41.0);
    // The other row is untouched.
    EXPECT_EQ(column(13, "DevID").toInt(), 1);
}

TEST_F(UpsRecTest, MeasurementAndTemperatureRules)
{
    struct Case {
        uint16_t temperature;
        double stored;
        int fixCount;
    } cases[] = {{33, 33, 0}, {99, 99, 0}, {100, 10, 1}, {345, 34, 1}, {65535, 6553, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        // The count and the lines are cleared per case, so each case expects exactly one
        // correction or none.
        window().TempFixCount = 0;
        window().mmo2->clear();
        TRecordData r = sampleRecord(12);
        r.Temperature = c.temperature;
        // The window's StoreRecord is used rather than Db().StoreRecord, because the count, the
        // label and the lines read below come from the window.
        window().StoreRecord(r);
        window().RefreshList();
        EXPECT_EQ(column(12, "Temperature").toDouble(), c.stored);
        // The voltage is not touched by the temperature rule.
        EXPECT_EQ(column(12, "InputV_A").toDouble(), 221.0);
        EXPECT_EQ(window().TempFixCount, c.fixCount);
        EXPECT_EQ(window().lblCntErr->isVisibleTo(&window()), c.fixCount > 0);
        if (c.fixCount) {
            EXPECT_EQ(window().lblCntErr->text(), "1");
            // The logged date is written without padding, unlike the stored date, and the raw
            // temperature is shown.
            EXPECT_EQ(window().mmo2->toPlainText(),
                      QStringLiteral("Rec: 12; DT=2010-5-23 15:0:0; Temp=%1").arg(c.temperature));
        } else {
            EXPECT_TRUE(window().mmo2->toPlainText().isEmpty());
        }
    }
    // Double clicks: the label shows and hides the lines; the lines themselves clear it all.
    window().show();
    window().lblCntErrDblClick();
    EXPECT_TRUE(window().mmo2->isVisible());
    window().lblCntErrDblClick();
    EXPECT_FALSE(window().mmo2->isVisible());
    window().lblCntErrDblClick();
    // Hiding by the lines' own double click also clears their text and the count.
    window().mmo2DblClick();
    EXPECT_FALSE(window().mmo2->isVisible());
    EXPECT_TRUE(window().mmo2->toPlainText().isEmpty());
    EXPECT_EQ(window().TempFixCount, 0);
    // With the count at 0 the label's double click no longer shows the lines.
    window().lblCntErrDblClick();
    EXPECT_FALSE(window().mmo2->isVisible());
}

TEST_F(UpsRecTest, DatesAreValidatedAndStoredSortable)
{
    struct Case {
        int year, month, day, hour, minute, second;
        const char* dateText;
        const char* stored;
    } cases[] = {
        {2010, 5, 23, 15, 0, 0, "", "2010-05-23 15:00:00"},
        {2099, 12, 31, 23, 59, 59, "", "2099-12-31 23:59:59"},
        {2025, 13, 2, 3, 44, 18, "", "2000-01-01 00:00:00"},
        {2010, 20, 5, 1, 1, 1, "", "2000-01-01 00:00:00"},
        {2010, 2, 30, 1, 1, 1, "", "2000-01-01 00:00:00"},
        {2010, 5, 23, 24, 0, 0, "", "2000-01-01 00:00:00"},
        {2010, 5, 23, 15, 60, 0, "", "2000-01-01 00:00:00"},
        {2010, 5, 23, 15, 0, 0, "2011-02-03 04:05:06", "2011-02-03 04:05:06"},
        {2010, 5, 23, 15, 0, 0, "2011-2-3", "2011-02-03 00:00:00"},
        {2010, 5, 23, 15, 0, 0, "23.05.2010 15:00:00", "2000-01-01 00:00:00"},
        {2010, 5, 23, 15, 0, 0, "2010-05-23 15:00:00; DROP", "2000-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TRecordData r = sampleRecord(30);
        r.Year = static_cast<uint16_t>(c.year);
        r.Month = static_cast<uint8_t>(c.month);
        r.Day = static_cast<uint8_t>(c.day);
        r.Hour = static_cast<uint8_t>(c.hour);
        r.Minute = static_cast<uint8_t>(c.minute);
        r.Second = static_cast<uint8_t>(c.second);
        r.DateText = QString::fromLatin1(c.dateText);
        // Every case stores RecNo 30 again, so the same row is updated and the last case's
        // fallback is what the list shows.
        ASSERT_TRUE(window().Db().StoreRecord(r).stored);
        // StoreRecord takes the record by reference and empties DateText once it is used.
        EXPECT_TRUE(r.DateText.isEmpty());
        EXPECT_EQ(column(30, "UPSDate").toString(), c.stored);
    }
    window().RefreshList();
    EXPECT_EQ(
        window().List().data(window().List().index(0, window().List().FieldIndex("UPSDate"))).toString(),
        "2000-01-01 00:00:00");
}

TEST_F(UpsRecTest, RefreshListKeepsItsOrderAndPosition)
{
    fill(1, 5);
    struct Case {
        int order; // 0 ascending, 1 descending
        bool followInput;
        int input;
        int clickedRow; // current row (0-based) before the refresh, when not following
        int expectedRecNo;
    } cases[] = {
        {1, true, 2, 0, 4}, {0, true, 2, 0, 2},  {1, true, 1, 3, 5},  {0, true, 9, 0, 5},
        {1, true, 5, 0, 1}, {0, false, 1, 3, 4}, {1, false, 9, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.order << " " << c.followInput << " " << c.input);
        window().RefreshList();
        // The click is made in the order left by the previous case, which is what the
        // non-following cases depend on.
        window().DBGrd1->setCurrentIndex(window().List().index(c.clickedRow, 0));
        window().chkRecNo->setChecked(c.followInput);
        window().intgrtptRec->setValue(c.input);
        window().rgIDOrderby->item(c.order)->click();
        EXPECT_EQ(window().rgIDOrderby->ItemIndex(), c.order);
        EXPECT_EQ(currentRecNo(), c.expectedRecNo);
    }
    // The list is in record-number order either way.
    window().rgIDOrderby->item(1)->click();
    for (int row = 0; row < 5; ++row) EXPECT_EQ(window().List().RawValue(row, "RecNo").toInt(), 5 - row);
    window().rgIDOrderby->item(0)->click();
    for (int row = 0; row < 5; ++row) EXPECT_EQ(window().List().RawValue(row, "RecNo").toInt(), row + 1);
}

TEST_F(UpsRecTest, TheListReadsOnlyThePagesItShows)
{
    // One transaction for the 1000 inserts.
    window().Db().Begin();
    fill(1, 1000);
    window().Db().Commit();
    window().resize(670, 540);
    window().show();
    window().chkRecNo->setChecked(true);
    window().intgrtptRec->setValue(700);
    window().rgIDOrderby->item(1)->click();
    window().DBGrd1->viewport()->repaint();
    TRecordListModel& list = window().List();
    EXPECT_EQ(list.rowCount(), 1000);
    // Descending with input 700 gives row 699, that is record 1000 − 699 = 301.
    EXPECT_EQ(currentRecNo(), 301);
    // The model is paged: after a refresh of 1000 rows only the pages around what is drawn and the
    // current row may have been read.
    EXPECT_LE(list.PagesRead(), 3) << "a refresh must not read every row";
    EXPECT_EQ(list.RawValue(0, "RecNo").toInt(), 1000);
    EXPECT_EQ(list.RawValue(999, "RecNo").toInt(), 1);
    // RowRecord counts rows in the shown order, so descending row 500 holds record 500. One past
    // the last row gives an empty record.
    EXPECT_EQ(list.RowRecord(500).value("RecNo").toInt(), 500);
    EXPECT_EQ(list.RowRecord(500).value("InputV_A").toDouble(), 221.0);
    EXPECT_TRUE(list.RowRecord(1000).isEmpty());

    // A stored record shows at once; the grid keeps its columns.
    TRecordData r = sampleRecord(1001);
    window().StoreRecord(r);
    window().RefreshList();
    EXPECT_EQ(list.rowCount(), 1001);
    EXPECT_EQ(list.RawValue(0, "RecNo").toInt(), 1001);
    EXPECT_TRUE(window().DBGrd1->isColumnHidden(list.FieldIndex("ID")));
    EXPECT_EQ(window().DBGrd1->columnWidth(list.FieldIndex("UPSDate")), 110);
    // The input stays 700, so with 1001 rows the current row 699 now holds record 1001 − 699 =
    // 302.
    EXPECT_EQ(currentRecNo(), 302);
}

TEST_F(UpsRecTest, TheGridFollowsTheDownloadIntoView)
{
    window().resize(670, 540);
    window().show();
    const QTableView* grid = window().DBGrd1;
    // 60 records are more than the 540-pixel window shows at once, so the later ones are only
    // visible if the grid scrolls.
    for (int n = 1; n <= 60; ++n) {
        TRecordData r = sampleRecord(n);
        window().StoreRecord(r);
        window().intgrtptRec->setValue(n);
        window().tmr1Timer(); // the view's own timers may run between two ticks
        window().RefreshList();
        // Lets the view finish its layout and scrolling before the cell's rectangle is measured.
        QCoreApplication::processEvents();
        ASSERT_EQ(currentRecNo(), n);
        const QRect cell =
            grid->visualRect(window().List().index(n - 1, window().List().FieldIndex("RecNo")));
        ASSERT_FALSE(cell.isEmpty()) << n;
        ASSERT_TRUE(grid->viewport()->rect().contains(cell.center())) << n;
        // The current cell is in a shown column, so the highlighted row is visible and not only
        // selected.
        EXPECT_FALSE(grid->isColumnHidden(grid->currentIndex().column()));
    }
}

TEST_F(UpsRecTest, GridTitlesWidthsAndCellTextsInBothLanguages)
{
    fill(1, 1);
    struct Column {
        const char* field;
        const char* en;
        const char* zh;
        int widthEn, widthZh;
    } columns[] = {
        {"DevID", "DevId", "DevID", 20, 30},       {"RecNo", "Record", "记录号", 45, 45},
        {"UPSDate", "DateTime", "日期", 110, 110}, {"UpsState", "UPS State", "运行状态", 100, 100},
        {"ModuleID", "Module", "模块ID", 40, 40},  {"EventNo", "Event", "事件", 130, 130},
        {"AlarmNo", "Alarm", "告警", 130, 130},
    };
    // Language 1 selects the second title and width of each column, language 0 the first.
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        LocalPara.Language = static_cast<uint8_t>(language);
        window().RefreshList();
        TRecordListModel& list = window().List();
        for (const Column& c : columns) {
            const int at = list.FieldIndex(c.field);
            ASSERT_GE(at, 0) << c.field;
            EXPECT_FALSE(window().DBGrd1->isColumnHidden(at)) << c.field;
            EXPECT_EQ(list.headerData(at, Qt::Horizontal).toString(),
                      QString::fromUtf8(language == 1 ? c.zh : c.en));
            EXPECT_EQ(window().DBGrd1->columnWidth(at), language == 1 ? c.widthZh : c.widthEn) << c.field;
        }
        for (const char* hidden : {"ID", "CMMState", "MontAlarm", "InputV_A", "NBattI", "Temperature"})
            EXPECT_TRUE(window().DBGrd1->isColumnHidden(list.FieldIndex(hidden))) << hidden;
        auto cell = [&](const char* f) { return list.data(list.index(0, list.FieldIndex(f))).toString(); };
        EXPECT_EQ(cell("UPSDate"), "2010-05-23 15:00:00");
        EXPECT_EQ(cell("UpsState"), StateText(4));
        EXPECT_EQ(cell("EventNo"), EventText(8));
        EXPECT_EQ(cell("AlarmNo"), AlarmText(3));
        EXPECT_EQ(cell("RecNo"), "1");
        // Guards the state check above: were StateText empty, an empty cell would pass it.
        EXPECT_FALSE(StateText(4).isEmpty());
    }
    EXPECT_EQ(window().DBGrd1->selectionBehavior(), QAbstractItemView::SelectRows);
    // Whole rows are selected and nothing can be edited in the grid.
    EXPECT_EQ(window().DBGrd1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(UpsRecTest, CaptionsFollowTheLanguageAndTheDownload)
{
    struct Case {
        int language;
        uint8_t pollHold;
        const char* title;
        const char* begin;
        const char* maxCount;
        const char* asc;
    } cases[] = {
        {0, 0, "Event Logo", "Load", "Amount of volume", "ASC"},
        {0, FlagOn, "Event Logo", "Loading", "Amount of volume", "ASC"},
        {1, 0, "事件记录", "下载", "额定记录总数", "升序"},
        {1, FlagOn, "事件记录", "下载中", "额定记录总数", "升序"},
    };
    for (const Case& c : cases) {
        LocalPara.Language = static_cast<uint8_t>(c.language);
        TestValues().RecInfo.PollHold = c.pollHold;
        // FormActivate applies the captions for the current language and download state. Only the
        // begin button's text depends on PollHold.
        window().FormActivate();
        EXPECT_EQ(window().windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(window().btnBegin->text(), QString::fromUtf8(c.begin));
        EXPECT_EQ(window().lblMaxCount->text(), QString::fromUtf8(c.maxCount));
        EXPECT_EQ(window().rgIDOrderby->item(0)->text(), QString::fromUtf8(c.asc));
    }
    // The fixed parts of the window checked after the captions: its width, first page, follow box
    // on, input range 1 to 9999 and a 100 ms tick.
    EXPECT_EQ(window().width(), 670);
    EXPECT_EQ(window().pgcRec->currentIndex(), 0);
    EXPECT_TRUE(window().chkRecNo->isChecked());
    EXPECT_EQ(window().intgrtptRec->minimum(), 1);
    EXPECT_EQ(window().intgrtptRec->maximum(), 9999);
    EXPECT_EQ(window().tmr1->interval(), 100);
}

TEST_F(UpsRecTest, EraseAsksTheQuestionThenThePasswordThenQueuesTwoWrites)
{
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        const char* typed;
        bool slot1Busy;
        bool queued;
        bool refused;
        bool portOpen = true;
        const char* refusal = nullptr; // the second message of a write that cannot go out
    } cases[] = {
        {"right password", QMessageBox::Yes, "tulip", false, true, false},
        {"question declined", QMessageBox::No, "tulip", false, false, false},
        {"wrong password", QMessageBox::Yes, "tulipx", false, false, true},
        {"slot 1 busy", QMessageBox::Yes, "tulip", true, false, false, true, "Link busy, please try again"},
        {"port closed", QMessageBox::Yes, "tulip", false, false, false, false, "COM Port is off !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAll();
        portOpen_ = c.portOpen;
        DialogScript script;
        script.buttons = {c.answer};
        script.prompts = {{QString::fromLatin1(c.typed), TPromptAnswer::Ensure}};
        // Slot 2 pending is what tells the two writes were queued. On success both are function 6
        // to address 1: slot 1 writes 10 at 50000 and slot 2 writes 0 at 40054.
        if (c.slot1Busy) { // another window's write
            TestSlots()[1].Pending = FlagOn;
            TestSlots()[1].Func = 6;
        }
        window().btnClrRec->click();
        ASSERT_GE(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, "Do you want Clear Records of UPS ? ");
        EXPECT_EQ(script.messages[0].defaultButton, QMessageBox::No);
        // The password prompt comes only after a Yes. The script records the password the prompt
        // expects.
        EXPECT_EQ(script.promptsShown, c.answer == QMessageBox::Yes ? 1 : 0);
        if (script.promptsShown) EXPECT_EQ(script.promptPasswords[0], "tulip");
        EXPECT_EQ(script.messages.size(), c.refused || c.refusal ? 2u : 1u);
        if (c.refused) EXPECT_EQ(script.messages[1].text, "Password is incorrect ! ");
        if (c.refusal && script.messages.size() > 1) EXPECT_EQ(script.messages[1].text, c.refusal);
        EXPECT_EQ(TestSlots()[2].Pending, c.queued ? FlagOn : 0);
        if (c.queued) {
            EXPECT_EQ(TestSlots()[1].Func, 6);
            EXPECT_EQ(TestSlots()[1].StartReg, 50000);
            EXPECT_EQ(TestSlots()[1].Value, 10);
            EXPECT_EQ(TestSlots()[2].Func, 6);
            EXPECT_EQ(TestSlots()[2].StartReg, 40054);
            EXPECT_EQ(TestSlots()[2].Value, 0);
            EXPECT_EQ(TestSlots()[1].Addr, 1);
        } else if (!c.slot1Busy) {
            EXPECT_EQ(TestSlots()[1].Pending, 0);
        }
    }
}

TEST_F(UpsRecTest, CountersAreReadWhileActiveAndIdle)
{
    window().ActiveForTest = true;
    // An active window's first tick queues the read of six registers from 40051 in slot 2,
    // function 3, and starts the countdown at 300.
    window().tmr1Timer();
    ASSERT_EQ(TestSlots()[2].Pending, FlagOn);
    EXPECT_EQ(TestSlots()[2].Func, 3);
    EXPECT_EQ(TestSlots()[2].StartReg, 40051);
    EXPECT_EQ(TestSlots()[2].Count, 6);
    EXPECT_EQ(window().InfoCountdown, 300);
    TestSlots()[2].Pending = 0;

    TestValues().RecInfo.MaxRec = 1000;
    TestValues().RecInfo.AllRec = -2;
    // The planted counters reply is shown as it comes, a negative count included. The flag is
    // cleared and the countdown set to 100.
    TestValues().RecInfo.RecCntRecvd = FlagOn;
    window().tmr1Timer();
    EXPECT_EQ(window().redtMaxRec->text(), "1000");
    EXPECT_EQ(window().redtAllRec->text(), "-2");
    EXPECT_EQ(window().InfoCountdown, 100);
    EXPECT_EQ(TestValues().RecInfo.RecCntRecvd, 0);
    // 100 ticks after the reply no read is queued yet; the 101st queues it, 10 s at 100 ms a tick.
    for (int i = 0; i < 100; ++i) window().tmr1Timer();
    EXPECT_EQ(TestSlots()[2].Pending, 0);
    window().tmr1Timer();
    EXPECT_EQ(TestSlots()[2].Pending, FlagOn) << "10 s after a reply";
    TestSlots()[2].Pending = 0;

    // Inactive, or downloading: the countdown stops at 0 and nothing is read.
    window().InfoCountdown = 0;
    window().ActiveForTest = false;
    for (int i = 0; i < 5; ++i) window().tmr1Timer();
    EXPECT_EQ(TestSlots()[2].Pending, 0);
    EXPECT_EQ(window().InfoCountdown, 0);
    window().ActiveForTest = true;
    // A download in progress holds the counters read back, and the first tick after PollHold drops
    // queues it.
    TestValues().RecInfo.PollHold = FlagOn;
    TestValues().RecInfo.AllRec = 5;
    window().tmr1Timer();
    EXPECT_EQ(TestSlots()[2].Pending, 0);
    TestValues().RecInfo.PollHold = 0;
    window().tmr1Timer();
    EXPECT_EQ(TestSlots()[2].Pending, FlagOn);
}

TEST_F(UpsRecTest, StoreErrorIsShownOncePerCauseAndTheTickIsNotReentered)
{
    window().RefreshList();
    QSqlQuery q(window().Db().Database());
    // The trigger makes every insert fail with the text "disk full", so each reply fails to store
    // while reads still work.
    ASSERT_TRUE(q.exec("Create Trigger Full Before Insert On UpsEvntRecord Begin Select Raise(Abort, 'disk "
                       "full'); End"))
        << q.lastError().text().toStdString();

    DialogScript script;
    int ticksUnderTheMessage = 0;
    // The message hook is set here directly so it can record the message and also run three ticks
    // while the box is open.
    TestContext().MessageBox = ([&](const TMessageBoxRequest& r) {
        script.messages.push_back(r);
        // The timer keeps firing while a message box is open.
        for (int i = 0; i < 3; ++i) {
            window().tmr1Timer();
            ++ticksUnderTheMessage;
        }
        return QMessageBox::Ok;
    });
    TestValues().RecInfo.AllRec = 3;
    window().btnBegin->click();
    const DriveRun run = drive(window(), 400, [](int n) { return std::optional<int>(n); });
    // Each reply fails to store; the record is asked for again after the reply timeout, and
    // the download gives up after its three attempts.
    ASSERT_EQ(run.requests.size(), 3u);
    for (const Request& r : run.requests) EXPECT_EQ(r.recNo, 1);
    // A reply that fails to store is treated like no reply: the record is asked for again 52 ticks
    // later.
    EXPECT_EQ(run.requests[1].tick, run.requests[0].tick + 52);
    // The three failed stores show one message, naming the cause and the database file. The ticks
    // run under it do not add more.
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].text.contains("disk full")) << script.messages[0].text.toStdString();
    EXPECT_TRUE(script.messages[0].text.contains("record.mdb"));
    EXPECT_EQ(ticksUnderTheMessage, 3);
    // NextRecNo stays at 1, no row is stored and the download has ended.
    EXPECT_EQ(TestValues().RecInfo.NextRecNo, 1);
    EXPECT_EQ(window().Db().RowCount(), 0);
    EXPECT_EQ(TestValues().RecInfo.PollHold, 0);

    // Once the cause is gone the same download stores.
    ASSERT_TRUE(q.exec("Drop Trigger Full"));
    window().btnBegin->click();
    // The same download, once the trigger is gone, stores all three records and shows no new
    // message.
    drive(window(), 100, [](int n) { return std::optional<int>(n); });
    EXPECT_EQ(window().Db().RowCount(), 3);
    EXPECT_EQ(script.messages.size(), 1u);
}

TEST_F(UpsRecTest, AFileThatIsNotARecordDatabaseIsReportedAndKept)
{
    QDir(dir_.path()).mkdir("data");
    const QString path = dir_.filePath("data/record.mdb");
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"text file",
         [&] {
             QFile f(path);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("Operator's notes, not a database\n");
         }},
        {"database without the table",
         [&] {
             QFile::remove(path);
             TRecordDb other;
             other.SetFilePath(path);
             ASSERT_TRUE(other.CreateRecordDb());
             QSqlQuery q(other.Database());
             ASSERT_TRUE(q.exec("Alter Table UpsEvntRecord Rename To Other"));
             other.Close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window goes before each case's file is written, so the file is opened only by the
        // refreshes below.
        w_.reset();
        c.make();
        QFile before(path);
        // The bytes are kept to prove that neither refresh wrote to the file.
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray content = before.readAll();
        before.close();

        DialogScript script;
        // No refuses moving the file aside, so the window is left without a database.
        script.buttons = {QMessageBox::No};
        window().RefreshList();
        window().RefreshList(); // the same cause is told once
        ASSERT_EQ(script.messages.size(), 1u);
        // The message names the file in the platform's native separators.
        EXPECT_TRUE(script.messages[0].text.contains(QDir::toNativeSeparators(path)))
            << script.messages[0].text.toStdString();
        EXPECT_FALSE(window().Db().IsOpen());
        TRecordData r = sampleRecord(1);
        // With no database open, storing is refused rather than creating a new file.
        EXPECT_FALSE(window().Db().StoreRecord(r).stored);
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), content);
        after.close();

        // With the operator's consent the file is moved aside, not overwritten.
        w_.reset();
        script.messages.clear();
        script.buttons = {QMessageBox::Yes};
        window().RefreshList();
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(window().Db().IsOpen());
        const QStringList aside = QDir(dir_.filePath("data")).entryList({"record.mdb.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir_.filePath("data/" + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
        // The moved copy is deleted so the next case finds exactly one.
        kept.remove();
        w_.reset();
    }
}

TEST_F(UpsRecTest, ProgressShowsStoredOutOfTotalRateAndTimeLeft)
{
    TDownloadProgress p;
    // The first record, the total and the start time in milliseconds, the same unit the later
    // Stored calls take. Before anything is stored the rate is 0 and the time left is unknown,
    // reported as -1.
    p.Start(1, 200, 1000);
    EXPECT_EQ(p.Total(), 200);
    EXPECT_EQ(p.Rate(), 0.0);
    EXPECT_EQ(p.SecondsLeft(), -1);
    for (int i = 1; i <= 50; ++i) p.Stored(1000 + i * 400); // 2.5 records a second
    EXPECT_EQ(p.Done(), 50);
    EXPECT_EQ(p.Percent(), 25);
    EXPECT_DOUBLE_EQ(p.Rate(), 2.5);
    // 150 records are left at 2.5 a second: 60 s, shown as 1:00.
    EXPECT_EQ(p.SecondsLeft(), 60);
    LocalPara.Language = 0;
    EXPECT_EQ(p.Text(), "50 of 200 records, 2.5 rec/s, 1:00 left");
    LocalPara.Language = 1;
    EXPECT_EQ(p.Text(), "50/200 条记录, 2.5 条/秒, 剩余 1:00");
    // A start past the count fetches one record; the total never falls below what is stored.
    p.Start(5, 3, 0);
    EXPECT_EQ(p.Total(), 0);
    p.Stored(100);
    EXPECT_EQ(p.Total(), 1);
    EXPECT_EQ(p.Percent(), 100);
    EXPECT_EQ(p.SecondsLeft(), 0);

    // The window's bar follows the download, with the window's clock.
    LocalPara.Language = 0;
    int64_t clock = 0;
    // The injected clock replaces the window's time source for the progress, so the rate can be
    // computed.
    window().ProgressClock = [&clock] { return clock; };
    TestValues().RecInfo.AllRec = 4;
    window().btnBegin->click();
    drive(window(), 3, [&clock](int n) {
        clock += 500;
        return std::optional<int>(n);
    });
    EXPECT_EQ(window().pbDownload->value(), 50);
    // The clock goes up by 500 at each answer. Record 1 is stored on tick 2 at 500 and record 2 on
    // tick 3 at 1000. That is 2 records in 1 s from the start at 0, so 2.0 a second, and the 2
    // left take 1 s.
    EXPECT_EQ(window().lblProgress->text(), "2 of 4 records, 2.0 rec/s, 0:01 left");
}

// Stop in the middle of a long log: what was stored stays, the request waiting in slot 1 is
// taken back, no record is asked for again and the link goes back to its poll. A reply that
// came in since the last tick is kept too.
TEST_F(UpsRecTest, StopKeepsTheStoredRecordsAndThePollGoesOn)
{
    struct Case {
        bool replyWaiting; // record 6 arrived between the last tick and the press
        int stored;
        const char* en;
        const char* zh;
    } cases[] = {
        {false, 5, "Stopped: 5 of 9999 records stored", "已停止: 已存储 5/9999 条记录"},
        {true, 6, "Stopped: 6 of 9999 records stored", "已停止: 已存储 6/9999 条记录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replyWaiting ? "reply waiting" : "request waiting");
        LocalPara.Language = 0;
        TfrmUpsRec& w = window();
        // Stop is only enabled while a download runs.
        EXPECT_FALSE(w.btnStop->isEnabled());
        TestValues().RecInfo.AllRec = 9999;
        w.btnBegin->click();
        EXPECT_TRUE(w.btnStop->isEnabled());
        // Records 1 to 5 stored; the request for 6 waits in slot 1.
        const DriveRun run = drive(w, 5, [](int n) { return std::optional<int>(n); });
        ASSERT_EQ(recNos(run), (std::vector<int>{1, 2, 3, 4, 5}));
        // This tick stores record 5 and queues the request for 6. The test does not take it, so it
        // stays pending.
        w.tmr1Timer();
        ASSERT_EQ(TestSlots()[1].Pending, FlagOn);
        ASSERT_EQ(TestSlots()[1].Value, 6);
        EXPECT_TRUE(w.btnStop->isEnabled());
        if (c.replyWaiting) {
            // Plays a request the link already sent and a reply that landed before the press, so
            // Stop must store it.
            TestSlots()[1].Pending = 0; // the link took it and the cabinet answered
            TestValues().RecInfo.Rec = sampleRecord(6);
            TestValues().RecInfo.RecReplyRecvd = FlagOn;
        }

        w.btnStop->click();
        EXPECT_EQ(TestValues().RecInfo.PollHold, 0);
        EXPECT_EQ(TestSlots()[1].Pending, 0) << "the request for the next record is taken back";
        EXPECT_FALSE(w.btnBegin->isChecked());
        EXPECT_FALSE(w.btnStop->isEnabled());
        EXPECT_EQ(w.Db().RowCount(), c.stored);
        for (int n = 1; n <= c.stored; ++n) EXPECT_EQ(column(n, "RecNo").toInt(), n);
        EXPECT_FALSE(column(c.stored + 1, "RecNo").isValid());
        EXPECT_EQ(w.lblProgress->text(), QString::fromUtf8(c.en));
        LocalPara.Language = 1;
        // ApplyCaptions rewrites the stopped text in the chosen language without a new download.
        w.ApplyCaptions();
        EXPECT_EQ(w.btnStop->text(), QString::fromUtf8("停止"));
        EXPECT_EQ(w.lblProgress->text(), QString::fromUtf8(c.zh));
        LocalPara.Language = 0;
        w.ApplyCaptions();
        EXPECT_EQ(w.btnStop->text(), "Stop");

        // The window asks for nothing more, and the link polls again: a minute of ticks sends
        // the poll cycle's requests and no function-20 frame.
        std::vector<QByteArray> frames;
        // A line that is always open and keeps every frame, to see what the link sends after the
        // stop.
        UseFakeLine(
            *com_, [] { return true; },
            [&frames](const uint8_t* b, int n) {
                frames.emplace_back(reinterpret_cast<const char*>(b), n);
                return true;
            });
        for (int t = 0; t < 600; ++t) {
            w.tmr1Timer();
            EXPECT_EQ(TestSlots()[1].Pending, 0);
            // The window and the link are stepped together, 600 ticks in all, so the link's poll
            // cycle runs while the window is idle.
            com_->LinkTick();
        }
        ASSERT_FALSE(frames.empty());
        // The frame's second byte is the function code, and the third and fourth are the start
        // register, high byte first.
        for (const QByteArray& f : frames) ASSERT_NE(uint8_t(f[1]), 20) << f.toHex().toStdString();
        EXPECT_EQ(uint8_t(frames[0][1]), 4);
        EXPECT_EQ((uint8_t(frames[0][2]) << 8) | uint8_t(frames[0][3]), 30000) << "30001, the first poll step";
        EXPECT_FALSE(w.btnStop->isEnabled());

        // The next case starts from nothing: no window, no records, a fresh link.
        w_.reset();
        com_.reset();
        ResetAll();
        ASSERT_TRUE(QDir(dir_.filePath("data")).removeRecursively());
        com_ = std::make_unique<TFrmCom>();
        com_->Timer1.stop();
        UseFakeLine(
            *com_, [this] { return portOpen_; }, [](const uint8_t*, int) { return true; });
    }
}

// "Local data will be replaced", answered Yes: whatever ends the download (the operator's
// Stop, a cabinet that stops answering), the database holds either every old row (nothing new
// was stored) or only the new ones, and the export is named for the cabinet whose rows it holds.
TEST_F(UpsRecTest, AConfirmedReplacementNeverLeavesAMixOfOldAndNewRows)
{
    struct Case {
        const char* name;
        int oldCabinet;  // 50 records of it in the database before the start; cabinet 1 answers
        int answered;    // records it answers before it goes silent
        bool stopAfter;  // the operator stops once that many are stored
        int rows;        // rows afterwards
        int rowsCabinet; // the DevID every row carries
    } cases[] = {
        {"another cabinet, stopped after one", 2, 1, true, 1, 1},
        {"the same cabinet, stopped after three", 1, 3, true, 3, 1},
        {"stopped before the first record", 2, 0, true, 50, 2},
        {"the cabinet falls silent after two", 2, 2, false, 2, 1},
        {"silent from the start", 2, 0, false, 50, 2},
    };
    // Stores a cabinet's type and rating as six bytes: three type letters, a zero byte and the
    // rating high byte first. The export name uses these.
    auto identify = [](int address, const char* type, int rating) {
        const uint8_t bytes[6] = {uint8_t(type[0]),     uint8_t(type[1]),      uint8_t(type[2]), 0,
                                  uint8_t(rating >> 8), uint8_t(rating & 0xFF)};
        TestValues(address).StoreIdentification(1, bytes);
    };
    // The export name carries the day of the run, so the expected name is built from today's date.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w_.reset();
        QFile::remove(RecordDbPath());
        ResetAll();
        identify(1, "ZYR", 50);
        identify(2, "QOL", 30);
        // The old rows carry the old cabinet's DevID and EventNo 99, so a mix of old and new rows
        // would show in the sums below.
        for (int n = 1; n <= 50; ++n) {
            TRecordData r = sampleRecord(n);
            r.DevID = uint8_t(c.oldCabinet);
            r.EventNo = 99; // the old rows' mark
            ASSERT_TRUE(window().Db().StoreRecord(r).stored);
        }
        window().RefreshList();
        TestValues().RecInfo.AllRec = 50;
        DialogScript script;
        script.buttons = {QMessageBox::Yes};
        window().btnBegin->click();
        ASSERT_EQ(script.messages.size(), 1u);
        ASSERT_EQ(TestValues().RecInfo.PollHold, FlagOn);

        int stored = 0;
        const int limit = c.answered;
        // When stopping, 1 + limit ticks are run, so the last answered record is stored on the
        // final tick. With limit 3 that is tick 4. Without a stop, 400 ticks leave room for the
        // three silent attempts.
        const DriveRun run = drive(window(), c.stopAfter ? 1 + limit : 400, [&](int n) -> std::optional<int> {
            if (stored >= limit) return std::nullopt;
            ++stored;
            return n;
        });
        EXPECT_FALSE(run.requests.empty());
        if (c.stopAfter) window().btnStop->click();
        // One more tick after the press, so anything the window does on the next tick is done
        // before the table is read.
        window().tmr1Timer();
        ASSERT_EQ(TestValues().RecInfo.PollHold, 0);

        QSqlQuery q(window().Db().Database());
        ASSERT_TRUE(q.exec("Select count(*), min(DevID), max(DevID), sum(EventNo = 99) from UpsEvntRecord"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), c.rows);
        EXPECT_EQ(q.value(1).toInt(), c.rowsCabinet);
        EXPECT_EQ(q.value(2).toInt(), c.rowsCabinet);
        // The count of rows marked 99 must be all 50 old rows or none.
        EXPECT_EQ(q.value(3).toInt(), c.rows == 50 ? 50 : 0) << "old rows beside new ones";

        FileDialogScript files; // cancelled: only the name offered is looked at
        window().btnSaveAsExcel->click();
        ASSERT_EQ(files.asked.size(), 1u);
        // The offered name is UpsRecord_, the DevID of the rows, the cabinet's type and rating and
        // the date, for the cabinet the rows belong to, not the one addressed.
        const QString id = c.rowsCabinet == 1 ? QStringLiteral("ZYR-50kVA") : QStringLiteral("QOL-30kVA");
        EXPECT_EQ(files.asked[0].fileName.toStdString(),
                  QStringLiteral("UpsRecord_%1_%2_%3.csv").arg(c.rowsCabinet).arg(id, today).toStdString());
    }
}

TEST(RecordDates, IsValidDateTimeAcceptsTheToolsDateForm)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2010-5-23 15:0:0", true},
        {"2010-05-23 15:00:00", true},
        {"2010-5-23", true},
        {"2010-5-23 15:00", true},
        {"10-5-23 1:2:3", true},
        {"2010-13-1 0:0:0", false},
        {"2010-0-1", false},
        {"2010-2-29", false},
        {"2012-2-29", true},
        {"", false},
        {"2010/05/23", false},
        {"2010-05-23T15:00:00", false},
        {"0000-1-1", false},
        {"2010-5-23 15:0:61", false},
        {"abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidDateTime(QString::fromLatin1(c.text)), c.valid) << c.text;
}

// A copy the record database would refuse (here one whose table lacks the ID column) is
// opened by the database class before it replaces anything: it is refused with a message and
// record.mdb stays exactly as it was.
TEST_F(UpsRecTest, ACopyWithoutIdIsRefusedBeforeItReplacesTheLocalRecords)
{
    TfrmUpsRec& w = window();
    fill(1, 4);
    // Closed before reading, so in WAL mode everything written is in record.mdb itself and not in
    // a side file.
    w.Db().Close();
    const QByteArray before = FileBytes(w.DbFile);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(w.Db().OpenRecordDb());

    const QString copy = dir_.filePath(QStringLiteral("NoId.mdb"));
    {
        // Every column but ID: the table check of the copy's source passes, the database
        // class refuses it.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("noid"));
        other.setDatabaseName(copy);
        ASSERT_TRUE(other.open());
        QString sql = QString::fromLatin1(TRecordDb::CreateTableSql);
        // The table is made from the window's own statement with only the ID column cut out, so
        // all other columns match.
        sql.replace(QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT,"), QString());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("Insert into UpsEvntRecord(DevID,RecNo) values(1,77)")));
        // The query is finished before the connection is closed.
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("noid"));

    DialogScript dialogs;
    // Every message is answered Ok. The refusal is expected as the second message.
    dialogs.buttons = {QMessageBox::Ok};
    FileDialogScript files;
    files.answers = {copy};
    w.btnLoadFile->click();
    ASSERT_EQ(dialogs.messages.size(), 2u) << dialogs.messageTexts().join('|').toStdString();
    EXPECT_TRUE(dialogs.messages[1].text.contains(QStringLiteral("has no column ID")))
        << dialogs.messages[1].text.toStdString();
    EXPECT_TRUE(dialogs.messages[1].text.contains(QStringLiteral("The local records are kept.")));
    // The four local rows are still there after the refusal.
    EXPECT_EQ(w.Db().RowCount(), 4);
    w.Db().Close();
    EXPECT_EQ(FileBytes(w.DbFile), before) << "record.mdb unchanged byte for byte";
    // Hidden files are listed too, so any copy or side file left next to record.mdb would show.
    const QStringList left = QDir(w.DataFolder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("record.mdb")}) << "no temporary copy is left";
}

} // namespace
