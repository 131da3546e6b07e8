#include "store/uRecordDb.h"

#include "model/uFilePlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <cstdio>

// The ID column autoincrements, so SQLite also keeps a row for this table in sqlite_sequence; the
// CSV load resets that row to restart the numbering.
const char* const TRecordDb::CreateTableSql =
    "Create Table UpsEvntRecord(ID INTEGER PRIMARY KEY AUTOINCREMENT,DevID   smallint,RecNo   Int,UPSDate "
    "DATETIME,UpsState smallint,ModuleID smallint,EventNo smallint,AlarmNo smallint,CMMState  Int,CMMAlarmH "
    "Int,CMMAlarmL Int,INVStateH Int,INVStateL Int,INVAlarmH Int,INVAlarmL Int,MontState Int,MontAlarm "
    "Int,InputV_A  real,InputV_B  real,InputV_C  real,InputFreq real,OutputV_A  real,OutputV_B  "
    "real,OutputV_C  real,OutputFreq real,OutputI_A  real,OutputI_B  real,OutputI_C  real,PBattV     "
    "real,NBattV     real,PBattI     real,NBattI     real,Temperature real)";
// Unique index on ID, made only by CreateRecordDb; openFile does not add it to a file that lacks
// it.
const char* const TRecordDb::CreateIndexSql = "Create UNIQUE Index IDIndex ON UpsEvntRecord(ID)";
// Every store looks its row up by record number.
const char* const TRecordDb::CreateRecNoIndexSql = "Create Index RecNoIndex ON UpsEvntRecord(RecNo)";
// ID is left out so the engine numbers each row; the placeholder names are the ones storeRow binds
// through Placeholder.
const char* const TRecordDb::InsertSql =
    "Insert into "
    "UpsEvntRecord(DevID,RecNo,UPSDate,UpsState,ModuleID,EventNo,AlarmNo,CMMState,CMMAlarmH,CMMAlarmL,"
    "INVStateH,INVStateL,INVAlarmH,INVAlarmL,MontState,MontAlarm,InputV_A,InputV_B,InputV_C,InputFreq,"
    "OutputV_A,OutputV_B,OutputV_C,OutputFreq,OutputI_A,OutputI_B,OutputI_C,PBattV,NBattV,PBattI,NBattI,"
    "Temperature) "
    "values(:DevID,:RecNo,:UPSDate,:UpsState,:ModuleID,:EventNo,:AlarmNo,:CMMState,:CMMAlarmH,:CMMAlarmL,:"
    "INVStateH,:INVStateL,:INVAlarmH,:INVAlarmL,:MontState,:MontAlarm,:InputV_A,:InputV_B,:InputV_C,:"
    "InputFreq,:OutputV_A,:OutputV_B,:OutputV_C,:OutputFreq,:OutputI_A,:OutputI_B,:OutputI_C,:PBattV,:"
    "NBattV,:PBattI,:NBattI,:Temperature);";
// RecNo appears only in the where clause: storeRow binds it like every other field, and it picks
// the rows rewritten, so every row carrying that number gets the new values.
const char* const TRecordDb::UpdateSql =
    "Update UpsEvntRecord set "
    "DevID=:DevID,UPSDate=:UPSDate,ModuleID=:ModuleID,UpsState=:UpsState,EventNo=:EventNo,AlarmNo=:"
    "AlarmNo,CMMState=:CMMState,CMMAlarmH=:CMMAlarmH,CMMAlarmL=:CMMAlarmL,INVStateH=:INVStateH,INVStateL=:"
    "INVStateL,INVAlarmH=:INVAlarmH,INVAlarmL=:INVAlarmL,MontState =:MontState,MontAlarm "
    "=:MontAlarm,InputV_A "
    " =:InputV_A,InputV_B  =:InputV_B,InputV_C  =:InputV_C,InputFreq =:InputFreq,OutputV_A =:OutputV_A,"
    "OutputV_B =:OutputV_B,OutputV_C =:OutputV_C,OutputFreq=:OutputFreq,OutputI_A =:OutputI_A,OutputI_B "
    "=:OutputI_B,OutputI_C =:OutputI_C,PBattV    =:PBattV,NBattV    =:NBattV,PBattI    =:PBattI,NBattI    "
    "=:NBattI,Temperature =:Temperature where RecNo=:RecNo ";

namespace {

// Stored by StoredDateText for any text ParseDateTime rejects, so a bad date still goes in as a
// fixed, parseable value.
const char* const InvalidDateText = "2000-01-01 00:00:00";

// The columns a record database must have, in table order.
const char* const Columns[] = {"ID",         "DevID",     "RecNo",      "UPSDate",   "UpsState",  "ModuleID",
                               "EventNo",    "AlarmNo",   "CMMState",   "CMMAlarmH", "CMMAlarmL", "INVStateH",
                               "INVStateL",  "INVAlarmH", "INVAlarmL",  "MontState", "MontAlarm", "InputV_A",
                               "InputV_B",   "InputV_C",  "InputFreq",  "OutputV_A", "OutputV_B", "OutputV_C",
                               "OutputFreq", "OutputI_A", "OutputI_B",  "OutputI_C", "PBattV",    "NBattV",
                               "PBattI",     "NBattI",    "Temperature"};

} // namespace

QString RecordDataFolder() { return FilePlaces().RecordFolder; }

QString RecordDbPath() { return FilePlaces().RecordDb; }

namespace {

// ":" + name, made once per name.
const QString& Placeholder(const char* name)
{
    // Keyed by the pointer, not the text: the names passed are string literals, so one name
    // arrives with the same address on each call.
    static QHash<const char*, QString> made;
    auto found = made.constFind(name);
    if (found != made.constEnd()) return *found;
    // The first call for "DevID" stores ":DevID" and returns it; later calls find that stored
    // text.
    return *made.insert(name, QLatin1Char(':') + QLatin1String(name));
}

// The canonical "yyyy-MM-dd hh:mm:ss" without a pattern match: the form every stored date and
// every exported date has.
bool ParseCanonicalDateTime(const QString& text, QDate* date, QTime* time)
{
    // Exactly 19 characters, as in "2010-05-23 15:00:00"; any other length is left to the pattern
    // in ParseDateTime.
    if (text.size() != 19) return false;
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    // Reads count characters from position from as a decimal number; any non-digit makes the whole
    // text non-canonical.
    auto num = [&](int from, int count, int* value) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            if (c[i] < u'0' || c[i] > u'9') return false;
            v = v * 10 + (c[i] - u'0');
        }
        *value = v;
        return true;
    };
    int y, mo, d, h, mi, se;
    // The separators at positions 4, 7, 10, 13 and 16 are checked before any digits are read.
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u' ' || c[13] != u':' || c[16] != u':') return false;
    if (!num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d) || !num(11, 2, &h) || !num(14, 2, &mi) ||
        !num(17, 2, &se))
        return false;
    *date = QDate(y, mo, d);
    *time = QTime(h, mi, se);
    // Only the shape is checked here: "2010-13-40 25:00:00" returns true with an invalid QDate and
    // QTime, which ParseDateTime then rejects.
    return true;
}

// The date and time of a text in the tool's date form; false when it is not one. No time zone
// is consulted (a local date-time looks the zone up on every call, which a load of thousands of
// records would feel).
bool ParseDateTime(const QString& text, QDate* date, QTime* time)
{
    // A canonical text skips the regular expression, but its date and time must still be valid,
    // and a year of 0000 is refused.
    if (ParseCanonicalDateTime(text, date, time))
        return date->isValid() && date->year() >= 1 && time->isValid();
    // A year of one to four digits, a month and day of one or two, then an optional hour, minutes,
    // seconds and up to three digits of milliseconds, each part needing the one before it; spaces
    // around the text are allowed. Static, so the pattern is compiled once.
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2})(?::(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?)?\s*$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    int year = m.captured(1).toInt();
    // Example: "23-5-1" gives 1 May 2023; "5-5-1" gives 2005, since a single digit also counts as
    // at most two.
    if (m.capturedLength(1) <= 2) year += 2000; // a two-digit year is of this century
    const QDate d(year, m.captured(2).toInt(), m.captured(3).toInt());
    if (year < 1 || !d.isValid()) return false;
    // Time parts that are absent capture empty and count as 0, so "2010-5-23 15" becomes 15:00:00.
    // The milliseconds are read as a plain number, so ".5" is 5 ms.
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    if (!t.isValid()) return false;
    *date = d;
    *time = t;
    return true;
}

} // namespace

bool IsValidDateTime(const QString& text, QDateTime* value)
{
    QDate date;
    QTime time;
    if (!ParseDateTime(text, &date, &time)) return false;
    // value is written only when the text parses; a false answer leaves it as it was.
    if (value) *value = QDateTime(date, time);
    return true;
}

// Example: Year 2010, Month 5, Day 23, Hour 15 and zero minutes and seconds give "2010-5-23
// 15:0:0", which ParseDateTime accepts through its pattern.
QString RecordDateText(const TRecordData& rec)
{
    if (!rec.DateText.isEmpty()) return rec.DateText;
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(rec.Year)
        .arg(rec.Month)
        .arg(rec.Day)
        .arg(rec.Hour)
        .arg(rec.Minute)
        .arg(rec.Second);
}

QString StoredDateText(const QString& dateText)
{
    QDate date;
    QTime time;
    // Any text ParseDateTime refuses, the empty text included, is stored as InvalidDateText.
    if (!ParseDateTime(dateText, &date, &time)) return QString::fromLatin1(InvalidDateText);
    char text[32];
    // Pads each part: "2010-5-23 15:0:0" becomes "2010-05-23 15:00:00". The year has at most four
    // digits, so the text fits in 32 characters.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                  time.hour(), time.minute(), time.second());
    return QString::fromLatin1(text);
}

TRecordDb::TRecordDb() : path_(RecordDbPath())
{
    // A process-wide counter gives each instance its own connection name, "record-db-1",
    // "record-db-2" and so on, so several instances never share or replace one connection.
    static std::atomic<int> serial{0};
    name_ = QStringLiteral("record-db-%1").arg(++serial);
    // The connection is only registered here; it gets its file and is opened by CreateRecordDb or
    // openFile.
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
}

TRecordDb::~TRecordDb()
{
    // The prepared statements must be gone before the connection is removed, and Close resets
    // them.
    Close();
    QSqlDatabase::removeDatabase(name_);
}

// With false the lookup never opens the connection, so IsOpen reports its real state.
QSqlDatabase TRecordDb::Database() const { return QSqlDatabase::database(name_, false); }

bool TRecordDb::IsOpen() const { return Database().isOpen(); }

void TRecordDb::Close()
{
    // The statements are dropped before the connection closes; the next successful open prepares
    // new ones.
    find_.reset();
    insert_.reset();
    update_.reset();
    QSqlDatabase db = Database();
    if (db.isOpen()) db.close();
}

void TRecordDb::fail(QString* error, const QString& text)
{
    // The message is kept even when error is null, so OpenError and storeRow can report it later.
    openError_ = text;
    if (error) *error = text;
}

bool TRecordDb::applyPragmas(QString* error)
{
    // Write-ahead log, each commit synced: a killed process or a power cut leaves every
    // committed record and a file that opens cleanly.
    QSqlQuery q(Database());
    for (const char* sql :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA busy_timeout=2000"}) {
        if (!q.exec(QLatin1String(sql))) {
            fail(error, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), q.lastError().text()));
            return false;
        }
    }
    return true;
}

bool TRecordDb::prepare()
{
    const QSqlDatabase db = Database();
    find_ = std::make_unique<QSqlQuery>(db);
    insert_ = std::make_unique<QSqlQuery>(db);
    update_ = std::make_unique<QSqlQuery>(db);
    // The find statement only answers whether a row with the record number exists; all three
    // statements must prepare or the open fails.
    return find_->prepare(QStringLiteral("Select 1 from UpsEvntRecord where RecNo =:RecNo limit 1")) &&
           insert_->prepare(QLatin1String(InsertSql)) && update_->prepare(QLatin1String(UpdateSql));
}

bool TRecordDb::CreateRecordDb(QString* error)
{
    Close();
    // Cleared here, so ForeignFile reports only the outcome of this attempt.
    foreignFile_ = false;
    // Makes missing parent folders; if that fails, the open below reports it.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSqlDatabase db = Database();
    db.setDatabaseName(path_);
    if (!db.open()) {
        fail(error, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), db.lastError().text()));
        return false;
    }
    if (!applyPragmas(error)) {
        Close();
        return false;
    }
    QSqlQuery q(db);
    // Table first, then the two indexes; the first statement refused closes the connection, so a
    // create never leaves the instance open without the table.
    for (const char* sql : {CreateTableSql, CreateIndexSql, CreateRecNoIndexSql}) {
        if (!q.exec(QLatin1String(sql))) {
            fail(error, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), q.lastError().text()));
            Close();
            return false;
        }
    }
    if (!prepare()) {
        fail(error, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), find_->lastError().text()));
        Close();
        return false;
    }
    // A successful create forgets the reason for an earlier failure.
    openError_.clear();
    return true;
}

bool TRecordDb::openFile(QString* error)
{
    const QString shown = QDir::toNativeSeparators(path_);
    QSqlDatabase db = Database();
    db.setDatabaseName(path_);
    // A file that cannot be opened leaves foreignFile_ false; only a file that opens but lacks the
    // table or a column is marked foreign.
    if (!db.open()) {
        fail(error, QStringLiteral("%1: %2").arg(shown, db.lastError().text()));
        return false;
    }
    // The file must be a database with the record table and all its columns; anything else
    // is the operator's file and is not touched.
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("Select name from sqlite_master where type='table' and name='UpsEvntRecord'"))) {
        foreignFile_ = true;
        fail(error, QStringLiteral("%1 is not a record database (%2)").arg(shown, q.lastError().text()));
        Close();
        return false;
    }
    if (!q.next()) {
        foreignFile_ = true;
        fail(error, QStringLiteral("%1 is not a record database (it has no table UpsEvntRecord)").arg(shown));
        Close();
        return false;
    }
    // The open statement would hold a read transaction, in which the journal mode of a copy
    // made by VACUUM INTO (a rollback journal) cannot be changed.
    q.finish();
    // The table's record gives its column names; each name in Columns, ID included, must be
    // present, while extra columns are allowed.
    const QSqlRecord columns = db.record(QStringLiteral("UpsEvntRecord"));
    for (const char* c : Columns) {
        if (columns.indexOf(QLatin1String(c)) < 0) {
            foreignFile_ = true;
            fail(error, QStringLiteral("%1 is not a record database (table UpsEvntRecord has no column %2)")
                            .arg(shown, QLatin1String(c)));
            Close();
            return false;
        }
    }
    if (!applyPragmas(error)) {
        Close();
        return false;
    }
    // A database from an older copy may lack the record-number index.
    q.exec(QStringLiteral("Create Index if not exists RecNoIndex ON UpsEvntRecord(RecNo)"));
    if (!prepare()) {
        fail(error, QStringLiteral("%1: %2").arg(shown, find_->lastError().text()));
        Close();
        return false;
    }
    openError_.clear();
    return true;
}

bool TRecordDb::OpenRecordDb(QString* error)
{
    // Closing first means that a failure below leaves the instance closed rather than still on the
    // previous file.
    Close();
    foreignFile_ = false;
    const QFileInfo file(path_);
    // An empty file holds nothing to lose: it becomes a new database.
    if (file.exists() && file.size() > 0) return openFile(error);
    // A zero-byte file is removed so that SQLite creates a fresh database with the table; a
    // missing file goes straight to the create.
    if (file.exists()) QFile::remove(path_);
    return CreateRecordDb(error);
}

int TRecordDb::RowCount()
{
    // -1 tells "not open or failed" apart from the 0 of an empty table.
    if (!IsOpen()) return -1;
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("Select count(*) from UpsEvntRecord")) || !q.next()) return -1;
    return q.value(0).toInt();
}

int TRecordDb::RowsCabinet()
{
    if (!IsOpen()) return 0;
    QSqlQuery q(Database());
    // One query gives both ends: rows that all carry DevID 3 give 3, rows of cabinets 2 and 5 give
    // 0, and an empty table gives null and so 0.
    if (!q.exec(QStringLiteral("Select min(DevID), max(DevID) from UpsEvntRecord")) || !q.next()) return 0;
    if (q.value(0).isNull() || q.value(0).toInt() != q.value(1).toInt()) return 0;
    return q.value(0).toInt();
}

// Both answer false when the database is closed, without touching the engine.
bool TRecordDb::Begin() { return IsOpen() && Database().transaction(); }
bool TRecordDb::Commit() { return IsOpen() && Database().commit(); }

TStoreOutcome TRecordDb::StoreRecord(TRecordData& rec)
{
    // A closed database is opened first; if that fails, storeRow reports the open error.
    if (!IsOpen()) OpenRecordDb();
    // Without a pending replace the row is stored on its own; a replace whose open failed also
    // falls to storeRow, which reports the failure.
    if (!replacePending_ || !IsOpen()) return storeRow(rec);
    // The old rows go with the first new one, in one transaction: either both happen or
    // neither, and the record is asked for again.
    QSqlDatabase db = Database();
    TStoreOutcome out;
    if (!db.transaction()) {
        out.error = db.lastError().text();
        // DateText is cleared on every return, as after a normal store.
        rec.DateText.clear();
        return out;
    }
    QSqlQuery wipe(db);
    // The delete has no where clause and leaves sqlite_sequence alone, so the new rows take IDs
    // after the old numbering.
    if (!wipe.exec(QStringLiteral("Delete from UpsEvntRecord"))) {
        out.error = wipe.lastError().text();
        // The statement is finished before the rollback so that it keeps no read open.
        wipe.finish();
        db.rollback();
        rec.DateText.clear();
        return out;
    }
    wipe.finish();
    out = storeRow(rec);
    // A failed commit turns a stored outcome back into an error carrying the engine's text.
    if (out.stored && !db.commit()) {
        out.stored = false;
        out.tempCorrected = false;
        out.error = db.lastError().text();
    }
    // Rolling back restores the old rows; replacePending_ stays on, so the next record stored
    // tries the replace again.
    if (!out.stored) {
        db.rollback();
        return out;
    }
    replacePending_ = false;
    return out;
}

TStoreOutcome TRecordDb::storeRow(TRecordData& rec)
{
    TStoreOutcome out;
    // The date text before conversion goes into the outcome: "2010-5-23 15:0:0" stays in dateText
    // while "2010-05-23 15:00:00" is stored.
    out.dateText = RecordDateText(rec);
    const QString stored = StoredDateText(out.dateText);
    out.rawTemperature = rec.Temperature;
    int temperature = rec.Temperature;
    // Example: 253 is stored as 25 with tempCorrected set; 99 stays 99; 1234 is stored as 123,
    // divided only once.
    if (temperature > 99) {
        temperature /= 10;
        out.tempCorrected = true;
    }
    if (!IsOpen()) {
        out.error = openError_.isEmpty() ? QStringLiteral("The record database is not open") : openError_;
        out.tempCorrected = false;
        rec.DateText.clear();
        return out;
    }

    // A record number that is already present turns the store into an update.
    find_->bindValue(QStringLiteral(":RecNo"), rec.RecNo);
    if (!find_->exec()) {
        out.error = find_->lastError().text();
        out.tempCorrected = false;
        rec.DateText.clear();
        return out;
    }
    // Any result row means the number exists.
    out.updated = find_->next();
    // Finishing releases the select before the write runs on the same connection.
    find_->finish();

    // The update and the insert take the same placeholders, so one set of binds serves whichever
    // is chosen.
    QSqlQuery& q = out.updated ? *update_ : *insert_;
    // The placeholder texts are made once: a bulk load stores tens of thousands of records.
    auto bind = [&q](const char* name, const QVariant& v) { q.bindValue(Placeholder(name), v); };
    // Integer division: a measurement of 2305 tenths is stored as 230 and the remainder is
    // dropped.
    auto tenths = [](uint16_t v) { return static_cast<uint32_t>(v / 10); };
    bind("DevID", rec.DevID);
    bind("RecNo", rec.RecNo);
    bind("UPSDate", stored);
    bind("UpsState", rec.UpsState);
    bind("ModuleID", rec.ModuleID);
    bind("EventNo", rec.EventNo);
    bind("AlarmNo", rec.AlarmNo);
    // Status words are bound unchanged; the field tables give each one's column name and member.
    for (const TRecordWordField& f : StatusWordFields) bind(f.name, rec.*f.member);
    for (const TRecordWordField& f : MeasurementFields) bind(f.name, tenths(rec.*f.member));
    // The temperature as corrected above, not the raw value kept in out.rawTemperature.
    bind("Temperature", temperature);
    if (!q.exec()) {
        out.error = q.lastError().text();
        out.tempCorrected = false;
        q.finish();
        rec.DateText.clear();
        return out;
    }
    q.finish();
    out.stored = true;
    // Cleared, so that a record object used again does not carry this date text into
    // RecordDateText.
    rec.DateText.clear();
    return out;
}

bool DatabaseHeldByAnother(const QString& file, QString* why)
{
    // A missing path or a folder answers false without opening anything.
    if (!QFileInfo(file).isFile()) return false;
    // A fresh UUID name keeps this probe from replacing any registered connection, including one
    // on the same file.
    const QString name = QStringLiteral("record-held-") + QUuid::createUuid().toString(QUuid::Id128);
    bool held = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // No waiting: a holder's lock is what is asked about.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        // If the file cannot be opened, held stays false.
        if (db.open()) {
            QSqlQuery q(db);
            // An exclusive transaction is refused while any other connection reads or writes.
            if (q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
                // The probe got the lock, so no other connection held the file; the lock is
                // released at once.
                q.exec(QStringLiteral("ROLLBACK"));
            } else {
                bool ok = false;
                // The low byte of an extended SQLite code is its primary code, so an extended busy
                // code still counts: 517 & 0xff is 5. Any other failure, such as a file that is no
                // database, answers false.
                const int code = q.lastError().nativeErrorCode().toInt(&ok) & 0xff;
                held = ok && (code == 5 || code == 6); // SQLITE_BUSY, SQLITE_LOCKED
            }
            q.finish();
        }
        // Closed inside the block, so the QSqlDatabase copy is gone before removeDatabase runs.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (held && why)
        *why = QStringLiteral("%1 is held by another program (database is locked); it is left as it is")
                   .arg(QDir::toNativeSeparators(file));
    return held;
}
