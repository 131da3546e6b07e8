/*
 * Writes journal ops on a thread of their own. Each round copies the whole queue as one batch and
 * writes it in one transaction; only when it commits does it remove that many ops from the front,
 * so ops enqueued meanwhile wait for the next round. The first round runs setUp instead, and once
 * the file is ready it puts the pending file's ops in front. Busy failures retry after a pause,
 * other failures park the thread, and Finish saves whatever is still queued to the pending file.
 */
#include "store/uJournalWriter.h"

#include "store/uJournalPending.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {
// How long one statement waits for another connection's lock before the batch is tried again
// later; the queue keeps the rows meanwhile.
constexpr int BusyTimeoutMs = 100;
constexpr int RetryMs = 250;
} // namespace

bool JournalErrorIsBusy(const QString& nativeCode)
{
    bool ok = false;
    // Extended result codes keep the primary code in the low byte, so 261 & 0xff gives 5; a text
    // that is not a number answers false.
    const int code = nativeCode.toInt(&ok) & 0xff; // the primary code of an extended one
    return ok && (code == 5 || code == 6);         // SQLITE_BUSY, SQLITE_LOCKED
}

TJournalWriter::TJournalWriter(const QString& path, std::function<QString(const QString&)> setUp,
                               std::function<void(const QString&)> told,
                               std::function<QString(TJournalOp::TKind)> statement)
    : path_(path),
      connection_(QStringLiteral("journal-writer-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      setUp_(std::move(setUp)),
      told_(std::move(told)),
      statement_(std::move(statement))
{
}

// Waits for nothing: what is queued goes straight to the pending file and the answer is dropped.
TJournalWriter::~TJournalWriter() { Finish(0); }

void TJournalWriter::Enqueue(TJournalOp op)
{
    QMutexLocker lock(&mutex_);
    // A broken file still takes rows: they go to the pending file at the end.
    if (stop_) return;
    queue_.push_back(std::move(op));
    wake_.wakeAll();
}

bool TJournalWriter::WaitWritten(int ms, bool stopAtLock)
{
    // A negative ms waits without limit and 0 checks only once.
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&mutex_);
    while ((!ready_ || !queue_.empty() || inFlight_) && !(stopAtLock && blocked_) && !broken_ && !stop_)
        if (!written_.wait(&mutex_, deadline)) break;
    return ready_ && queue_.empty() && !inFlight_;
}

TJournalLeftOver TJournalWriter::Finish(int ms)
{
    // Ops enqueued on a writer that never started also end up in the pending file.
    if (!isRunning()) return keepWaiting();
    WaitWritten(ms, false);
    {
        QMutexLocker lock(&mutex_);
        // A batch in flight still completes, because run reads stop_ only under the mutex between
        // rounds.
        stop_ = true;
        wake_.wakeAll();
    }
    wait();
    return keepWaiting();
}

TJournalLeftOver TJournalWriter::keepWaiting()
{
    // The thread has ended: the queue and the rows written are this thread's alone now.
    TJournalLeftOver out;
    out.file = JournalPendingPath(path_);
    if (queue_.empty()) return out;
    const QString run = connection_.mid(connection_.lastIndexOf(QLatin1Char('-')) + 1);
    std::vector<TPendingOp> ops;
    int rows = 0;
    // Inserts are keyed run:token and counted in kept or lost. An update keeps its own row ID, or
    // takes the ID its insert got earlier in this run (an update of token 3 whose insert became
    // row 42 is kept as row 42), or else shares its queued insert's key so loading pairs them
    // again.
    for (const TJournalOp& op : queue_) {
        TPendingOp p;
        p.kind = op.kind;
        p.values = op.values;
        if (op.kind == TJournalOp::TKind::Insert) {
            p.key = QStringLiteral("%1:%2").arg(run).arg(op.token);
            ++rows;
        } else if (op.row > 0) {
            p.row = op.row;
        } else if (const auto known = rows_.find(op.token); known != rows_.end()) {
            p.row = known->second;
        } else {
            p.key = QStringLiteral("%1:%2").arg(run).arg(op.token);
        }
        ops.push_back(std::move(p));
    }
    // The pending file's own rows are in the queue once taken: the file is then written anew.
    QString why;
    if (SaveJournalPending(out.file, ops, !pendingTaken_, &why))
        out.kept = rows;
    else {
        out.lost = rows;
        out.why = why;
    }
    queue_.clear();
    return out;
}

// Each distinct old key gets a fresh token counting down from nextPendingToken_, so an update read
// back shares its insert's token; a later save re-keys these under this run, keeping the pairs.
void TJournalWriter::takePending()
{
    int unreadable = 0;
    const std::vector<TPendingOp> kept = LoadJournalPending(JournalPendingPath(path_), &unreadable);
    if (unreadable > 0 && told_)
        told_(QStringLiteral("%1: %2 lines are no journal rows and are left out")
                  .arg(JournalPendingPath(path_))
                  .arg(unreadable));
    std::map<QString, qint64> tokens;
    std::vector<TJournalOp> ops;
    for (const TPendingOp& p : kept) {
        TJournalOp op;
        op.kind = p.kind;
        op.sql = statement_ ? statement_(p.kind) : QString();
        op.values = p.values;
        op.row = p.row;
        if (!p.key.isEmpty()) {
            auto [it, fresh] = tokens.try_emplace(p.key, 0);
            if (fresh) it->second = nextPendingToken_--;
            op.token = it->second;
        }
        ops.push_back(std::move(op));
    }
    QMutexLocker lock(&mutex_);
    // At the front, so they go in before anything the window's thread queued; pendingLeft_ tells
    // run when they have all been written.
    queue_.insert(queue_.begin(), ops.begin(), ops.end());
    pendingLeft_ = ops.size();
    pendingTaken_ = true;
}

bool TJournalWriter::Broken() const
{
    QMutexLocker lock(&mutex_);
    return broken_;
}

void TJournalWriter::run()
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    }
    bool ready = false;
    for (;;) {
        std::vector<TJournalOp> batch;
        {
            QMutexLocker lock(&mutex_);
            while (!stop_ && ready && queue_.empty()) wake_.wait(&mutex_);
            if (stop_) break;
            batch.assign(queue_.begin(), queue_.end());
            inFlight_ = true;
        }
        QString why;
        TOutcome outcome = TOutcome::Done;
        if (!ready) {
            why = setUp_(connection_);
            if (why.isEmpty())
                ready = true;
            else
                outcome = why.contains(QLatin1String("locked"), Qt::CaseInsensitive) ||
                                  why.contains(QLatin1String("busy"), Qt::CaseInsensitive)
                              ? TOutcome::Busy
                              : TOutcome::Broken;
            if (ready) {
                batch.clear(); // the rows go in the next round, after those of the pending file
                takePending();
            }
        } else {
            outcome = writeBatch(batch, &why);
        }
        QMutexLocker lock(&mutex_);
        inFlight_ = false;
        if (outcome == TOutcome::Done) {
            ready_ = ready;
            if (!batch.empty()) queue_.erase(queue_.begin(), queue_.begin() + qsizetype(batch.size()));
            // The batch began at the queue's front, so any batch at least pendingLeft_ long held
            // every pending op: 3 pending and 2 new make a batch of 5, and the file is removed.
            if (pendingLeft_ > 0 && batch.size() >= pendingLeft_) {
                // The pending file's rows are in the journal now.
                pendingLeft_ = 0;
                QFile::remove(JournalPendingPath(path_));
            }
            blocked_ = false;
            written_.wakeAll();
            continue;
        }
        // told_ runs without the mutex, so the callback can call Enqueue or Broken without
        // deadlocking.
        lock.unlock();
        if (told_) told_(why);
        lock.relock();
        if (outcome == TOutcome::Broken) {
            // The rows stay queued: the end writes them to the pending file.
            broken_ = true;
            written_.wakeAll();
            // Nothing more is written; the thread waits for the end.
            while (!stop_) wake_.wait(&mutex_);
            break;
        }
        // This wakes WaitWritten callers that stop at a lock; the next round copies the whole
        // queue again, new ops included.
        blocked_ = true;
        written_.wakeAll();
        if (!stop_) wake_.wait(&mutex_, RetryMs);
    }
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

TJournalWriter::TOutcome TJournalWriter::writeBatch(const std::vector<TJournalOp>& batch, QString* why)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    auto failed = [&](const QSqlError& e) {
        *why = QStringLiteral("%1: %2").arg(path_, e.text().trimmed());
        return JournalErrorIsBusy(e.nativeErrorCode()) ? TOutcome::Busy : TOutcome::Broken;
    };
    // One transaction for what has gathered: one sync to the disk, not one a row.
    if (!db.transaction()) return failed(db.lastError());
    std::map<qint64, qint64> added;
    for (const TJournalOp& op : batch) {
        QSqlQuery q(db);
        if (!q.prepare(op.sql)) {
            const QSqlError e = q.lastError();
            db.rollback();
            return failed(e);
        }
        for (const QVariant& v : op.values) q.addBindValue(v);
        if (op.kind == TJournalOp::TKind::Update) {
            qint64 row = op.row;
            // The insert is looked up first in this batch, then in earlier ones: if insert token 5
            // got ID 10, a later update of token 5 binds 10.
            if (row <= 0) {
                if (const auto fresh = added.find(op.token); fresh != added.end())
                    row = fresh->second;
                else if (const auto known = rows_.find(op.token); known != rows_.end())
                    row = known->second;
            }
            if (row <= 0) continue; // its row was never written
            q.addBindValue(row);
        }
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            db.rollback();
            return failed(e);
        }
        if (op.kind == TJournalOp::TKind::Insert) added[op.token] = q.lastInsertId().toLongLong();
    }
    if (!db.commit()) {
        const QSqlError e = db.lastError();
        db.rollback();
        return failed(e);
    }
    // IDs enter rows_ only after the commit, so a rolled-back batch leaves none behind.
    rows_.insert(added.begin(), added.end());
    return TOutcome::Done;
}
