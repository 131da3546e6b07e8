// zyrtool --download-log through the built executable against the simulated cabinet.
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "simharness/SimHarness.h"
#include "support/ProgramRun.h"
#include "support/SimRecordLog.h"
#include "store/uRecordFiles.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace simtest;

using ToolRun = TToolRun;

// Every run below goes through RunHeadlessTool with the same limit of 800000; the result carries
// the exit code and the error output that the tests check.
ToolRun runTool(const QStringList& args) { return RunHeadlessTool(args, 800000); }

// The rows of a CSV record file as records of named values; the status words, written in
// hexadecimal, are turned back into numbers.
std::vector<QSqlRecord> csvRows(const QString& path, QStringList* header = nullptr)
{
    std::vector<QSqlRecord> rows;
    QFile f(path);
    // A file that cannot be opened gives no rows, so a test that asserts a row count fails instead
    // of reading past the end.
    if (!f.open(QIODevice::ReadOnly)) return rows;
    QString text = QString::fromUtf8(f.readAll());
    // A leading byte order mark is dropped so the first header name compares equal to the plain
    // column name.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Lines end in CRLF; empty pieces, such as the one after the last line break, are skipped, so
    // a file holding only its header gives no rows.
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return rows;
    // The first line is the header, and its names become the field names of every record.
    const QStringList names = DelimitedItems(lines.first(), QLatin1Char(','));
    if (header) *header = names;
    // These columns are written in hexadecimal and are read back with base 16 as decimal text, so
    // "1A" becomes "26"; text that is not hexadecimal becomes "0".
    static const QStringList words = {"CMMState",  "CMMAlarmH", "CMMAlarmL", "INVStateH", "INVStateL",
                                      "INVAlarmH", "INVAlarmL", "MontState", "MontAlarm"};
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList items = DelimitedItems(lines[i], QLatin1Char(','));
        QSqlRecord rec;
        // A row shorter or longer than the header is cut to the shorter of the two, so any missing
        // trailing cells are simply absent from that record.
        for (int c = 0; c < names.size() && c < items.size(); ++c) {
            // Every field is typed as a string; tests convert with toInt where they need a number.
            QSqlField field(names[c], QMetaType(QMetaType::QString));
            field.setValue(words.contains(names[c]) ? QString::number(items[c].toUInt(nullptr, 16))
                                                    : items[c]);
            rec.append(field);
        }
        rows.push_back(rec);
    }
    return rows;
}

// Each test gets its own temporary folder for settings and output files, and its own simulator
// process, which the fixture holds for the test's whole run.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QStringList simArgs(const QStringList& extra) const
    {
        // The simulator answers at 19200 baud without pacing or drift; the same list is handed to
        // simulatorLog so the expected log and the started cabinet agree.
        return QStringList{"--baud", "19200", "--no-pacing", "--no-drift"} + extra;
    }
    QStringList toolArgs(const QStringList& extra) const
    {
        // The tool talks to the simulator's link at the same speed and keeps its settings inside
        // the temporary folder, never in the user's own.
        return QStringList{"--port", sim.link(), "--baud", "19200", "--settings-dir", dir.path()} + extra;
    }
    // What a download stores does not depend on the pace: these run on a line-speed link.
    QStringList fastToolArgs(const QStringList& extra) const { return toolArgs(QStringList{"--fast"} + extra); }
    QTemporaryDir dir;
    SimProcess sim;
};

TEST_F(DownloadTest, ThreeHundredRecordsToCsvEqualTheCabinetsLog)
{
    const QStringList args = simArgs({"--records", "300", "--invalid-dates"});
    // simulatorLog is given exactly the arguments used to start the simulator, so its map keyed by
    // record number is the content each downloaded record must have.
    const std::map<int, QStringList> log = simulatorLog(args);
    ASSERT_EQ(log.size(), 300u);
    ASSERT_TRUE(sim.start(args));
    const QString file = dir.filePath("log.csv");
    const ToolRun run = runTool(fastToolArgs({"--download-log", file}));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("300 records written")) << run.errors.toStdString();
    QStringList header;
    const std::vector<QSqlRecord> rows = csvRows(file, &header);
    EXPECT_EQ(header.size(), 32);
    ASSERT_EQ(rows.size(), 300u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int recNo = rows[i].value("RecNo").toInt();
        // Rows must come in ascending order from 1: row 0 holds record 1, and row 299 holds record
        // 300.
        EXPECT_EQ(recNo, int(i) + 1) << "ascending record numbers";
        ASSERT_TRUE(log.count(recNo));
        EXPECT_EQ(compareRow(rows[i], log.at(recNo), nullptr), QString()) << "record " << recNo;
    }
    // A download writes only the named output; no record database appears under the settings
    // folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("data/record.mdb"))) << "the local records are not touched";
}

TEST_F(DownloadTest, ASilentCabinetEndsWithStatusTwoAndKeepsWhatCame)
{
    const QStringList args = simArgs({"--records", "40"});
    const std::map<int, QStringList> log = simulatorLog(args);
    // Of 40 records only 1 to 30 are answered, so the tool reports 31 to 40 as missing and exits
    // with 2.
    ASSERT_TRUE(sim.start(args + QStringList{"--silent-after-record", "30"}));
    const QString file = dir.filePath("log.mdb");
    const ToolRun run = runTool(fastToolArgs({"--download-log", file}));
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("records 31 to 40 are missing")) << run.errors.toStdString();

    // The copy is a record database holding the 30 records that came.
    {
        // A named connection keeps this check apart from the default one; it is removed at the
        // end, once the inner scope has destroyed every handle to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("select * from UpsEvntRecord order by RecNo"));
        int n = 0;
        // Counting rows while checking each RecNo against the count exposes any gap, repeat or
        // reordering.
        while (q.next()) {
            ++n;
            EXPECT_EQ(q.value("RecNo").toInt(), n);
            EXPECT_EQ(compareRow(q.record(), log.at(n), nullptr), QString()) << "record " << n;
        }
        EXPECT_EQ(n, 30);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
}

// Record counters of FFFFFFFF (a garbled log): no cabinet holds -1 records; the answer is
// refused as malformed, with status 2 and no file.
TEST_F(DownloadTest, RecordCountersOutOfRangeAreRefusedAndNothingIsWritten)
{
    ASSERT_TRUE(sim.start(simArgs({"--records", "40", "--bad-record-counters"})));
    const QString file = dir.filePath("log.csv");
    const ToolRun run = runTool(fastToolArgs({"--download-log", file}));
    EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("record counters of the cabinet at address 1 are out of range (-1 records, at most -1)"))
        << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("holds -1 records")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    // The simulator logs every frame it receives; a line with " RX 01 14 " would be a record
    // request, as recordRequestLogged forms them, so none may appear.
    EXPECT_TRUE(sim.logLines().filter(" RX 01 14 ").isEmpty()) << "no record was asked for";
}

// A line-speed download against a cabinet that paces its replies at the line speed, as a real
// line does: every record arrives whole and equals the cabinet's own account of it.
TEST_F(DownloadTest, FastDownloadOfAPacedLineEqualsTheCabinetsLog)
{
    // Unlike simArgs this list leaves out --no-pacing, so the simulator paces its replies while
    // the tool still runs with --fast.
    const QStringList args{"--baud", "19200", "--no-drift", "--records", "150", "--invalid-dates"};
    const std::map<int, QStringList> log = simulatorLog(args);
    ASSERT_EQ(log.size(), 150u);
    ASSERT_TRUE(sim.start(args));
    const QString file = dir.filePath("log.csv");
    const ToolRun run = runTool(fastToolArgs({"--download-log", file}));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("150 records written")) << run.errors.toStdString();
    const std::vector<QSqlRecord> rows = csvRows(file);
    ASSERT_EQ(rows.size(), 150u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int recNo = rows[i].value("RecNo").toInt();
        EXPECT_EQ(recNo, int(i) + 1);
        ASSERT_TRUE(log.count(recNo));
        EXPECT_EQ(compareRow(rows[i], log.at(recNo), nullptr), QString()) << "record " << recNo;
    }
}

// At the defined pace, as the cabinet's download was always run.
TEST_F(DownloadTest, FromARecordWithChineseAnalysisTexts)
{
    const QStringList args = simArgs({"--records", "8"});
    const std::map<int, QStringList> log = simulatorLog(args);
    ASSERT_TRUE(sim.start(args));
    const QString file = dir.filePath("log.csv");
    const ToolRun run =
        runTool(toolArgs({"--download-log", file, "--from", "5", "--analysis", "--language", "zh"}));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const std::vector<QSqlRecord> rows = csvRows(file);
    ASSERT_EQ(rows.size(), 4u) << "exactly the records of this download";
    // The texts are compared in Chinese to match --language zh, and the language is set back to 0
    // so later tests start from English.
    LocalPara.Language = 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Fields 7, 9 and 10 of the log entry hold the numbers; each cell is the text for that
        // number followed by the number in brackets, so 3 becomes the text then "(3)".
        const QStringList& e = log.at(5 + int(i));
        EXPECT_EQ(rows[i].value("RecNo").toInt(), 5 + int(i));
        EXPECT_EQ(rows[i].value("UpsState").toString(), StateText(e[7].toInt()) + "(" + e[7] + ")");
        EXPECT_EQ(rows[i].value("EventNo").toString(), EventText(e[9].toInt()) + "(" + e[9] + ")");
        EXPECT_EQ(rows[i].value("AlarmNo").toString(), AlarmText(e[10].toInt()) + "(" + e[10] + ")");
    }
    LocalPara.Language = 0;
}

TEST_F(DownloadTest, PortThatCannotOpenEndsWithStatusOne)
{
    // No simulator is started; the port is a path that does not exist, and the message must name
    // it.
    const QString missing = dir.filePath("no-such-tty");
    const ToolRun run =
        runTool({"--port", missing, "--download-log", dir.filePath("x.csv"), "--settings-dir", dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(missing)) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.csv")));
}

TEST_F(DownloadTest, FileThatCannotBeWrittenEndsWithStatusOne)
{
    ASSERT_TRUE(sim.start(simArgs({"--records", "2"})));
    // The cabinet answers, but the output folder does not exist, so the run ends with status 1.
    const ToolRun run = runTool(toolArgs({"--download-log", dir.filePath("no-such-folder/log.csv")}));
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
}

// A database another program holds in a transaction is neither replaced by --download-log
// nor by the store's replacement of a database file: the holder's commit goes through.
TEST_F(DownloadTest, DatabaseHeldByAnotherProgramIsLeftAlone)
{
    ASSERT_TRUE(sim.start(simArgs({"--records", "2"})));
    const QString file = dir.filePath("held.mdb");
    const QString other = dir.filePath("other.db");
    // Both files are made as SQLite databases with a table Mine, each through a short-lived
    // connection that is removed before the name is reused.
    for (const QString& path : {file, other}) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "held-setup");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("CREATE TABLE Mine(x INTEGER)");
        db.close();
        // The handle is dropped before removeDatabase so the connection is no longer in use when
        // it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("held-setup");
    }
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(file);
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        // BEGIN EXCLUSIVE keeps the file locked for this connection until COMMIT, so both the tool
        // and ReplaceDatabaseFile meet the lock.
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
        ASSERT_TRUE(q.exec("INSERT INTO Mine VALUES(7)"));

        const ToolRun run = runTool(fastToolArgs({"--download-log", file}));
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("database is locked")) << run.errors.toStdString();

        QString error;
        // Replacing the held file with other must fail and report the lock instead of overwriting
        // the file.
        EXPECT_FALSE(ReplaceDatabaseFile(other, file, &error));
        EXPECT_TRUE(error.contains("database is locked")) << error.toStdString();

        // The holder's commit succeeds and its value 7 reads back, so the file was neither
        // replaced nor changed.
        EXPECT_TRUE(q.exec("COMMIT")) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec("SELECT x FROM Mine"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 7);
        // The query is finished before the connection closes, so removeDatabase finds no active
        // query.
        q.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase("holder");
}

// The request for one record as the cabinet's frame log shows it ("01 14 07 06 00 01 00 06 00 40").
QString recordRequestLogged(int record)
{
    // The record number is split into a high and a low byte, each written as two uppercase hex
    // digits: 6 gives "00 06", and 300 gives "01 2C".
    return QStringLiteral("01 14 07 06 00 01 %1 %2 00 40")
        .arg(record >> 8, 2, 16, QLatin1Char('0'))
        .arg(record & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Ctrl-C or SIGTERM while record 6 of 30 is awaited: the link is stopped, the five records
// stored are written, the message names the missing ones, the status is the shell's, and the
// temporary database goes with its folder.
TEST_F(DownloadTest, InterruptAtRecordFiveOfThirtyWritesWhatWasStored)
{
    // Each signal comes with the exit status a shell reports for it (128 plus the signal number)
    // and the word the tool's message must contain.
    const struct {
        int signal;
        int status;
        const char* word;
    } cases[] = {{SIGINT, 130, "interrupted"}, {SIGTERM, 143, "terminated"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Each case starts its own simulator, so the second case again begins at record 1.
        SimProcess cabinet;
        // The cabinet answers records 1 to 5, then nothing: the signal comes while 6 is awaited.
        ASSERT_TRUE(cabinet.start(simArgs({"--records", "30", "--silent-after-record", "5"})));
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString file = dir.filePath(QStringLiteral("log-%1.csv").arg(c.signal));
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TMPDIR points at a private folder so any temporary database the tool leaves there can be
        // found afterwards.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        tool.setProcessEnvironment(env);
        // The records before the signal come on a line-speed link: what an interrupt leaves
        // does not depend on the pace.
        tool.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"), {"--port", cabinet.link(), "--baud", "19200", "--fast",
                                                               "--settings-dir", dir.path(), "--download-log", file});
        ASSERT_TRUE(tool.waitForStarted(10000));
        const QString sixth = recordRequestLogged(6);
        bool asked = false;
        // The simulator's log is polled up to 600 times, 50 ms apart, for the request of record 6,
        // stopping early if the tool has already ended.
        for (int i = 0; i < 600 && !asked && tool.state() == QProcess::Running; ++i) {
            asked = cabinet.logLines().join('\n').contains(sixth);
            if (!asked) QThread::msleep(50);
        }
        ASSERT_TRUE(asked) << "record 6 was never asked for";
        ::kill(static_cast<pid_t>(tool.processId()), c.signal);
        ASSERT_TRUE(tool.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
        // A normal exit shows that the tool caught the signal and chose its status, instead of
        // being killed by it.
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << "the tool ends by itself, not by the signal";
        EXPECT_EQ(tool.exitCode(), c.status) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("%1; records 6 to 30 are missing").arg(c.word)))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains("5 records written")) << errors.toStdString();
        const std::vector<QSqlRecord> rows = csvRows(file);
        ASSERT_EQ(rows.size(), 5u);
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value("RecNo").toInt(), int(i) + 1);
        // Hidden entries are listed too, so no temporary folder whose name starts with zyrtool
        // escapes the check.
        const QStringList left = QDir(tmp.path()).entryList({"zyrtool*"}, QDir::AllEntries | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << "temporary folder left: " << left.join(' ').toStdString();
    }
}

// An output that cannot be written is refused at once, naming it, before the cabinet is asked
// anything.
TEST_F(DownloadTest, BadOutputPathIsRefusedBeforeTheFirstRequest)
{
    // plain is a file, later used as if it were a folder; folder.csv is a folder given where a
    // file is expected.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    ASSERT_TRUE(sim.start(simArgs({"--records", "12"})));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {dir.filePath("no-such-folder/log.csv"),
         QStringLiteral("the folder %1 does not exist").arg(dir.filePath("no-such-folder"))},
        {dir.filePath("folder.csv"), QStringLiteral("it is a folder")},
        {dir.filePath("plain/log.mdb"), QStringLiteral("the folder %1 does not exist").arg(dir.filePath("plain"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ToolRun run = runTool(toolArgs({"--download-log", c.path}));
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot write %1: %2").arg(c.path, c.reason)))
            << run.errors.toStdString();
    }
    // The simulator received no frame at all, so each bad path was refused before the first
    // request.
    EXPECT_TRUE(sim.logLines().isEmpty()) << "nothing was sent: " << sim.logLines().join('\n').toStdString();
}

} // namespace
