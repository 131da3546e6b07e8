/*
 * Turns the link's notices into journal rows: a write request (function 6 or 16) queues one insert
 * per register to a TJournalWriter, which owns the writing connection on its own thread and
 * prepares the file through setUpJournal. An acknowledged write marks its rows Written and waits
 * for the next read of that address and register to compare the value, while a dropped write gives
 * its rows Refused, NoAnswer or NotSent. Values seen in read replies are kept in lastRead_ so a
 * later write can record the value before. Reading uses a separate read-only connection named
 * name_, added lazily by openReader and removed by Close. Failures reach the handler at most once,
 * on the home thread.
 */
#include "store/uServiceJournal.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uSettingsBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

namespace {
// Times are stored as text of this fixed-width form, so text order is time order; Entries' day
// filter compares the text against plain ISO day strings and relies on this.
const char* const TimeFormat = "yyyy-MM-ddTHH:mm:ss.zzz";

// Eleven placeholders in column order, filled by RequestBuilt; ReadBack and VerdictAt stay NULL
// until an update sets them.
const char* const InsertSql = "INSERT INTO WriteJournal(WrittenAt,DevAddr,CabinetType,CabinetRating,"
                              "CabinetVersion,Source,Func,Register,ValueBefore,ValueSent,Verdict) "
                              "VALUES(?,?,?,?,?,?,?,?,?,?,?)";
// setVerdict passes only the first three values; the op's token is what names the row.
const char* const UpdateSql = "UPDATE WriteJournal SET Verdict=?, ReadBack=?, VerdictAt=? WHERE ID=?";
// Given to the writer at Open, so it can get the statement for an op by its kind.
QString statementOf(TJournalOp::TKind kind)
{
    return QString::fromLatin1(kind == TJournalOp::TKind::Insert ? InsertSql : UpdateSql);
}

QString timeText(const QDateTime& t) { return t.toString(QString::fromLatin1(TimeFormat)); }
// An empty optional becomes a NULL of int type, so the column holds NULL rather than 0 when no
// value is known.
QVariant optionalValue(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(QMetaType::fromType<int>()); }
} // namespace

// Created only when absent, so an existing file keeps its rows.
const char* const TServiceJournal::CreateTableSql =
    "CREATE TABLE IF NOT EXISTS WriteJournal(ID INTEGER PRIMARY KEY AUTOINCREMENT, WrittenAt TEXT NOT NULL, "
    "DevAddr INTEGER NOT NULL, CabinetType TEXT, CabinetRating INTEGER, CabinetVersion TEXT, Source TEXT, "
    "Func INTEGER NOT NULL, Register INTEGER NOT NULL, ValueBefore INTEGER, ValueSent INTEGER NOT NULL, "
    "ReadBack INTEGER, Verdict INTEGER NOT NULL, VerdictAt TEXT)";

// A connection name of its own for each journal, so two journals never share a reader connection
// in Qt's global registry.
TServiceJournal::TServiceJournal()
    : name_(QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TServiceJournal::~TServiceJournal()
{
    // Close comes first so queued rows are flushed before the link stops; notices arriving in
    // between find open_ false and queue nothing.
    Close();
    links_.Disconnect();
}

void TServiceJournal::fail(const QString& why)
{
    failed_ = true;
    // failed_ is set on every call, but told_ lets only the first call through, for the whole life
    // of the journal.
    if (told_.exchange(true)) return;
    if (QThread::currentThread() == home_.thread()) {
        if (onFailure_) onFailure_(why);
        return;
    }
    // From the journal's thread: told on the journal's home thread, never from the writer.
    QMetaObject::invokeMethod(
        &home_,
        [this, why] {
            if (onFailure_) onFailure_(why);
        },
        Qt::QueuedConnection);
}

namespace {
// The file made ready on the journal's thread, with its connection: empty when it is, else why.
QString setUpJournal(const QString& connection, const QString& path)
{
    // Runs on the writer's thread with the writer's connection; false keeps the lookup from
    // opening it, so an open failure is reported with the path.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() && !db.open())
        return QStringLiteral("%1: %2").arg(path, db.lastError().text().trimmed());
    QSqlQuery q(db);
    auto run = [&](const QString& sql) {
        if (q.exec(sql)) return QString();
        return QStringLiteral("%1: %2").arg(path, q.lastError().text().trimmed());
    };
    if (QString why = run(QStringLiteral("PRAGMA user_version")); !why.isEmpty()) return why;
    // user_version always gives one row; none is taken as a failure.
    if (!q.next()) return QStringLiteral("%1: %2").arg(path, q.lastError().text().trimmed());
    const int found = q.value(0).toInt();
    q.finish(); // an open statement holds a read transaction, and WAL cannot be set inside one
    // A file from a newer schema is left untouched; 0 (a new file) or 1 goes on and is stamped
    // with SchemaVersion.
    if (found > TServiceJournal::SchemaVersion)
        return QStringLiteral("%1 was made by a newer tool (schema %2)").arg(path).arg(found);
    // The version is set last, so a file carrying it also has its table and the WrittenAt index
    // used by day queries.
    for (const QString& sql :
         {QStringLiteral("PRAGMA journal_mode=WAL"), QString::fromLatin1(TServiceJournal::CreateTableSql),
          QStringLiteral("CREATE INDEX IF NOT EXISTS JournalTime ON WriteJournal(WrittenAt)"),
          QStringLiteral("PRAGMA user_version=%1").arg(TServiceJournal::SchemaVersion)}) {
        if (QString why = run(sql); !why.isEmpty()) return why;
        q.finish();
    }
    return QString();
}
} // namespace

bool TServiceJournal::Open(const QString& path)
{
    // Reopening first flushes and drops the previous writer and reader.
    Close();
    path_ = path;
    // Listening starts before the folder check, so even a journal that cannot open keeps lastRead_
    // up to date.
    listen();
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        fail(QStringLiteral("%1: the folder cannot be used").arg(path));
        return false;
    }
    writer_ = std::make_unique<TJournalWriter>(
        path, [path](const QString& connection) { return setUpJournal(connection, path); },
        [this](const QString& why) { fail(why); }, statementOf);
    writer_->start();
    // Means rows are being queued, not that the file works; a broken file shows later through fail
    // and Failed().
    open_ = true;
    return true;
}

void TServiceJournal::Close()
{
    // Cleared first so no notice queues rows to a writer being finished.
    open_ = false;
    if (writer_) {
        // What is queued still goes to the disk, unless a lock holds it longer than that; then
        // it waits in the pending file for the next run.
        leftOver_ = writer_->Finish(3000);
        writer_.reset();
    }
    // The handle from database() is a temporary that is gone before removeDatabase, which needs no
    // handle left alive.
    if (QSqlDatabase::contains(name_)) {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
}

bool TServiceJournal::WaitWritten(int ms) const { return writer_ && writer_->WaitWritten(ms, false); }

// On failure readError_ holds the reason and the callers return empty lists.
bool TServiceJournal::openReader() const
{
    if (!QSqlDatabase::contains(name_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path_);
        // A reader that finds the file locked answers soon, with what it could read.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=300;QSQLITE_OPEN_READONLY"));
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen() || db.open()) return true;
    readError_ = db.lastError().text().trimmed();
    return false;
}

void TServiceJournal::RequestBuilt(const TLinkRequest& r)
{
    outstanding_.clear();
    // outstanding_ was cleared above, so any other function leaves no rows waiting.
    if (r.func != 6 && r.func != 16) return;
    outstandingAddr_ = r.addr;
    TSettingsBackup id;
    // Without FrmCom the identification fields keep their defaults.
    if (FrmCom) ReadIdentification(FrmCom->Values(r.addr), id);
    const QString now = timeText(QDateTime::currentDateTime());
    const QString source = r.source.isEmpty() ? QStringLiteral("link") : r.source;
    // Function 16 at register 100 with count 3 gives rows for 100, 101 and 102 from words[0..2],
    // each 0 when there is no words array; function 6 gives one row with r.value.
    const int n = r.func == 6 ? 1 : r.count;
    for (int i = 0; i < n; ++i) {
        const int reg = r.startReg + i;
        const int sent = r.func == 6 ? r.value : (r.words ? r.words[i] : 0);
        std::optional<int> before;
        // The key packs address and register: address 5, register 100 gives 5*65536+100.
        const auto it = lastRead_.find(key(r.addr, reg));
        if (it != lastRead_.end()) before = it->second;
        // A token is used even when closed, so the entry still follows its acknowledgement and
        // read-back.
        const TPending entry{nextToken_++, reg, sent};
        if (open_)
            writer_->Enqueue(
                {TJournalOp::TKind::Insert,
                 entry.token,
                 QString::fromLatin1(InsertSql),
                 {now, int(r.addr), id.type, id.rating, id.version, source, int(r.func), reg,
                  optionalValue(before), sent, int(TJournalVerdict::Sent)}});
        outstanding_.push_back(entry);
    }
}

void TServiceJournal::setVerdict(qint64 token, TJournalVerdict verdict, std::optional<int> readBack)
{
    if (!open_) return;
    writer_->Enqueue({TJournalOp::TKind::Update,
                      token,
                      QString::fromLatin1(UpdateSql),
                      {int(verdict), optionalValue(readBack), timeText(QDateTime::currentDateTime())}});
}

void TServiceJournal::ReplyAccepted(const TLinkRequest& r, const uint16_t* regs, int count)
{
    // Every row of the write in flight becomes Written and moves to awaitingReadBack_ under the
    // address kept at RequestBuilt; a newer write of the same register replaces the entry still
    // waiting.
    if (r.func == 6 || r.func == 16) {
        // Acknowledged: each register now waits for the next read of it from this cabinet.
        for (const TPending& entry : outstanding_) {
            setVerdict(entry.token, TJournalVerdict::Written);
            awaitingReadBack_[key(outstandingAddr_, entry.reg)] = entry;
        }
        outstanding_.clear();
        return;
    }
    // A read reply holds count values from startReg; each updates lastRead_ whether or not a write
    // waits for it.
    for (int i = 0; i < count; ++i) {
        const qint64 k = key(r.addr, r.startReg + i);
        lastRead_[k] = regs[i];
        const auto it = awaitingReadBack_.find(k);
        if (it == awaitingReadBack_.end()) continue;
        // The first read after the acknowledgement decides.
        const TPending entry = it->second;
        awaitingReadBack_.erase(it);
        // Sent 1200 and read 1200 gives ReadBackEqual; read 1100 gives ReadBackDifferent, and
        // either way the value read is stored.
        setVerdict(entry.token,
                   entry.sent == regs[i] ? TJournalVerdict::ReadBackEqual
                                         : TJournalVerdict::ReadBackDifferent,
                   regs[i]);
    }
}

void TServiceJournal::RequestDropped(const TLinkRequest& r)
{
    // Only the write in progress has rows waiting; a slot dropped before it was built has none.
    if ((r.func != 6 && r.func != 16) || outstanding_.empty() || outstanding_.front().reg != r.startReg) return;
    // Refused is chosen over sent; a write sent without answer is NoAnswer, one never sent is
    // NotSent.
    const TJournalVerdict verdict = r.refused ? TJournalVerdict::Refused
                                    : r.sent  ? TJournalVerdict::NoAnswer
                                              : TJournalVerdict::NotSent;
    for (const TPending& entry : outstanding_) setVerdict(entry.token, verdict);
    outstanding_.clear();
}

std::vector<TJournalEntry> TServiceJournal::Entries(int address, const QDate& day) const
{
    std::vector<TJournalEntry> out;
    // Cleared first so LastReadError speaks only of this call.
    readError_.clear();
    if (!open_) return out;
    // The rows handed over a moment ago are most likely on the disk by now.
    writer_->WaitWritten(1000, true);
    if (!openReader()) return out;
    QString sql = QStringLiteral(
        "SELECT ID,WrittenAt,DevAddr,CabinetType,CabinetRating,CabinetVersion,Source,Func,Register,ValueBefore,"
        "ValueSent,ReadBack,Verdict FROM WriteJournal WHERE 1=1");
    if (address > 0) sql += QStringLiteral(" AND DevAddr=:addr");
    // WrittenAt starts with the day's ISO text, so every time of that day compares at or above it
    // and below the next day's text.
    if (day.isValid()) sql += QStringLiteral(" AND WrittenAt>=:from AND WrittenAt<:to");
    sql += QStringLiteral(" ORDER BY ID DESC");
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.prepare(sql);
    if (address > 0) q.bindValue(QStringLiteral(":addr"), address);
    if (day.isValid()) {
        q.bindValue(QStringLiteral(":from"), day.toString(Qt::ISODate));
        q.bindValue(QStringLiteral(":to"), day.addDays(1).toString(Qt::ISODate));
    }
    if (!q.exec()) {
        readError_ = q.lastError().text().trimmed();
        return out;
    }
    while (q.next()) {
        TJournalEntry e;
        e.id = q.value(0).toLongLong();
        // A stored text in another form gives an invalid QDateTime.
        e.writtenAt = QDateTime::fromString(q.value(1).toString(), QString::fromLatin1(TimeFormat));
        e.address = q.value(2).toInt();
        e.cabinetType = q.value(3).toString();
        e.cabinetRating = q.value(4).toInt();
        e.cabinetVersion = q.value(5).toString();
        e.source = q.value(6).toString();
        e.func = q.value(7).toInt();
        e.reg = q.value(8).toInt();
        // A NULL column leaves the optional empty.
        if (!q.value(9).isNull()) e.valueBefore = q.value(9).toInt();
        e.valueSent = q.value(10).toInt();
        if (!q.value(11).isNull()) e.readBack = q.value(11).toInt();
        e.verdict = q.value(12).toInt();
        out.push_back(e);
    }
    return out;
}

std::vector<int> TServiceJournal::Addresses() const
{
    std::vector<int> out;
    readError_.clear();
    if (!open_) return out;
    writer_->WaitWritten(1000, true);
    if (!openReader()) return out;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.exec(QStringLiteral("SELECT DISTINCT DevAddr FROM WriteJournal ORDER BY DevAddr"))) {
        readError_ = q.lastError().text().trimmed();
        return out;
    }
    while (q.next()) out.push_back(q.value(0).toInt());
    return out;
}

// Follows the run's link from now on (no link, nothing to follow).
void TServiceJournal::listen()
{
    // links_ holds the connections until the destructor cuts them.
    FollowRequests(links_, this);
}
