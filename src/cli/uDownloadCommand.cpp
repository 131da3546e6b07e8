#include "cli/uDownloadCommand.h"

#include "cli/uCommandOutput.h"
#include "cli/uHeadlessLink.h"
#include "cli/uSignalWatch.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uFileWriter.h"
#include "model/uRegisters.h"
#include "store/uDownloadProgress.h"
#include "store/uRecordDb.h"
#include "store/uRecordDownload.h"
#include "store/uRecordFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>
#include <unistd.h>

namespace {

// Progress on standard error: one line rewritten in place on a terminal, a plain line every
// few seconds otherwise (a log file or a pipe).
class TProgressLine {
public:
    TProgressLine() : terminal_(::isatty(fileno(stderr)) != 0) { sincePrint_.start(); }
    void Show(const TDownloadProgress& p, bool force = false)
    {
        if (!force && sincePrint_.elapsed() < (terminal_ ? 200 : 5000)) return;
        sincePrint_.restart();
        const QByteArray text = p.Text().toLocal8Bit();
        if (terminal_)
            std::fprintf(stderr, "\r%s\033[K", text.constData());
        else
            std::fprintf(stderr, "zyrtool: %s\n", text.constData());
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the line that was being rewritten, so the next message starts on its own line.
    void End()
    {
        if (terminal_ && shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool terminal_;
    bool shown_ = false;
    QElapsedTimer sincePrint_;
};

const char* const WorkFolderPrefix = "zyrtool-download-";

bool writeResult(TRecordDb& db, const QString& file, bool analysis, const QString& workFolder, QString& error)
{
    if (file == QLatin1String("-")) {
        // Standard output: the CSV is made beside the work database and copied out whole.
        const QString csv = QDir(workFolder).filePath(QStringLiteral("records.csv"));
        int rows = 0;
        if (!ExportRecordsCsv(db, csv, analysis, &error, &rows, CommandWriteSeam())) return false;
        if (rows == 0) return WriteOutput(file, QByteArray(), &error);
        QFile in(csv);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        return WriteOutput(file, bytes, &error);
    }
    if (file.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        return CopyRecordDatabase(db, file, &error, CommandWriteSeam());
    int rows = 0;
    if (!ExportRecordsCsv(db, file, analysis, &error, &rows, CommandWriteSeam())) return false;
    // No record: the file is written empty, so a script finds what it asked for.
    if (rows == 0) return WriteOutput(file, QByteArray(), &error);
    return true;
}

} // namespace

void RemoveStaleDownloadFolders()
{
    RemoveStaleScratch(QDir::tempPath(),
                       QStringLiteral("^%1(\\d+)-[A-Za-z0-9]{6}$").arg(QLatin1String(WorkFolderPrefix)));
}

namespace {
// A record request carries its record number in 16 bits.
constexpr int32_t MaxRecordNumber = 0xFFFF;

// Reads the record counters, as the event-record window reads them, and checks that a cabinet
// can hold them. Answers the exit status of a run that ends here, or -1 to go on.
int readRecordCounters(THeadlessLink& link, int32_t from)
{
    const std::unique_ptr<TLinkReply> counters = link.Ask(2, 3, RegRecCountFirst, RecCountReadCount);
    const bool counted = link.RunUntil([&counters] { return counters->isFinished(); }, 3) &&
                         counters->error() == TLinkReply::NoError;
    if (const int signal = TSignalWatch::Caught()) {
        link.Close();
        return Fail(TSignalWatch::ExitStatus(signal),
                    QStringLiteral("%1 before the first record; nothing written").arg(TSignalWatch::Name(signal)));
    }
    if (!counted) return Fail(2, link.NoAnswer(QStringLiteral("the record counters")));
    const int32_t last = link.Com()->Values(link.Address()).RecInfo.AllRec;
    // Counters that no cabinet can hold (a negative count, more records than its capacity, more
    // than a record request can number) are a garbled answer, not a log to download.
    const int32_t capacity = link.Com()->Values(link.Address()).RecInfo.MaxRec;
    if (capacity < 0 || last < 0 || last > capacity || last > MaxRecordNumber) {
        link.Close();
        return Fail(2, QStringLiteral("the record counters of the cabinet at address %1 are out of range (%2 records, "
                                      "at most %3): a malformed answer; nothing written")
                           .arg(link.Address())
                           .arg(last)
                           .arg(capacity));
    }
    std::fprintf(stderr, "zyrtool: the cabinet holds %d records (at most %d); downloading from %d\n", last,
                 link.Com()->Values(link.Address()).RecInfo.MaxRec, from);
    return -1;
}

// Where a download stands: its progress, how the state machine ended, what could not be stored.
struct TDownloadRun {
    TDownloadProgress progress;
    QElapsedTimer clock;
    TRecordDownload::TState state = TRecordDownload::TState::Running;
    QString storeError;
    int32_t failedRecNo = 0;
};

// Asks the records from..last one by one and stores each in db, until the last is in, the
// cabinet stops answering, a record cannot be stored or a signal comes.
void downloadRecords(THeadlessLink& link, TRecordDb& db, int32_t from, TDownloadRun& run)
{
    TDownloadProgress& progress = run.progress;
    QElapsedTimer& clock = run.clock;
    TRecordDownload::TState& state = run.state;
    QString& storeError = run.storeError;
    int32_t& failedRecNo = run.failedRecNo;
    TProgressLine line;
    TRecordDownload download;
    download.Info = [&link]() -> TRecInfo& { return link.Com()->Values(link.Address()).RecInfo; };
    download.Start(from);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    const auto requestRecord = [&] {
        if (link.Com()->SlotFree(1))
            link.FillSlot(1, 20, 0, 0, static_cast<uint16_t>(link.Com()->Values(link.Address()).RecInfo.NextRecNo));
    };
    const auto store = [&](TRecordData& rec) {
        const TStoreOutcome out = db.StoreRecord(rec);
        if (!out.stored) {
            storeError = out.error;
            return false;
        }
        progress.Stored(clock.elapsed());
        return true;
    };
    // On a line-speed link a record is stored once the next request is on its way, so the
    // database's write overlaps the line's round trip instead of adding to it.
    std::vector<TRecordData> toStore;
    const auto storeWaiting = [&] {
        for (TRecordData& rec : toStore) {
            if (!storeError.isEmpty()) break;
            if (!store(rec)) failedRecNo = rec.RecNo;
        }
        toStore.clear();
    };
    const auto storeLater = [&](TRecordData& rec) {
        toStore.push_back(rec);
        if (toStore.size() == 1)
            QTimer::singleShot(0, &loop, [&] {
                storeWaiting();
                if (!storeError.isEmpty()) loop.quit();
            });
        return true;
    };
    const auto after = [&] {
        progress.SetLast(link.Com()->Values(link.Address()).RecInfo.AllRec);
        line.Show(progress);
        if (!storeError.isEmpty() || state != TRecordDownload::TState::Running || !link.PortOpen() ||
            link.Silent() || TSignalWatch::Caught() != 0)
            loop.quit();
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (state != TRecordDownload::TState::Running) return; // ended by a reply just now
        state = download.Tick(requestRecord, store);
        after();
    });
    // On a line-speed link the next record is asked for the moment a reply is accepted.
    QObject::connect(link.Com(), &TFrmCom::ReplyArrived, &loop, [&] {
        if (state != TRecordDownload::TState::Running) return;
        state = download.ReplyNow(requestRecord, storeLater);
        after();
    });
    // A connection to a gateway that is reset goes on once it is made again, from the
    // record it was waiting for; a second loss ends the download.
    bool reconnected = false;
    for (;;) {
        tick.start();
        loop.exec();
        tick.stop();
        const bool netLost = link.Com()->PortLost() && &link.Com()->Transport() == &link.Com()->NetPort();
        if (reconnected || !netLost || state != TRecordDownload::TState::Running || !storeError.isEmpty() ||
            TSignalWatch::Caught() != 0)
            break;
        reconnected = true;
        line.End();
        std::fprintf(stderr, "zyrtool: the connection was lost (%s) at record %d; connecting again\n",
                     qPrintable(link.Com()->LostReason()), link.Com()->Values(link.Address()).RecInfo.NextRecNo);
        if (!link.WaitBack(THeadlessLink::SilenceLimitMs)) break;
        std::fprintf(stderr, "zyrtool: connected again; going on from record %d\n", link.Com()->Values(link.Address()).RecInfo.NextRecNo);
    }
    storeWaiting();
    download.Stop();
    line.Show(progress, true);
    line.End();
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::fprintf(stderr, "zyrtool: %d records downloaded in %.2f s (%.2f records/s)\n", progress.Done(),
                 seconds, seconds > 0 ? progress.Done() / seconds : 0.0);
}

// The exit status of a download that ended as run says (info: the cabinet's event-log counters),
// with the message that tells why.
int downloadStatus(const TDownloadRun& run, const TRecInfo& info, int32_t from, int32_t last)
{
    int status = 0;
    const int signal = TSignalWatch::Caught();
    if (signal != 0) {
        // Stopped as the operator asked: what was stored is written all the same.
        status = TSignalWatch::ExitStatus(signal);
        if (last >= from && run.state != TRecordDownload::TState::Finished)
            std::fprintf(stderr, "zyrtool: %s; records %d to %d are missing\n",
                         qPrintable(TSignalWatch::Name(signal)), info.NextRecNo, last);
    } else if (!run.storeError.isEmpty()) {
        std::fprintf(stderr, "zyrtool: record %d could not be stored: %s\n",
                     run.failedRecNo ? run.failedRecNo : info.NextRecNo, qPrintable(run.storeError));
        status = 1;
    } else if (last >= from && run.state != TRecordDownload::TState::Finished) {
        std::fprintf(stderr, "zyrtool: the cabinet stopped answering; records %d to %d are missing\n",
                     info.NextRecNo, last);
        status = 2;
    }
    return status;
}

} // namespace

int RunDownloadCommand(const TCmdLine& options)
{
    LocalPara.Language = options.Language;
    // A name that cannot be written is refused at once, not after the whole download.
    if (!OutputWritable(options.DownloadLog)) return 1;
    // A database another program is writing is not replaced, now or at the end.
    if (QString held; options.DownloadLog.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive) &&
                      DatabaseHeldByAnother(options.DownloadLog, &held))
        return Fail(1, held);
    QString error;
    // A database of the command's own: the operator's local records are not touched. The
    // folder goes with the command however it ends (an interrupt included).
    QTemporaryDir work(QDir::tempPath() + QLatin1Char('/') + QLatin1String(WorkFolderPrefix) +
                       QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    if (!work.isValid())
        return Fail(1, QStringLiteral("cannot make a temporary folder: %1").arg(work.errorString()));
    TRecordDb db;
    db.SetFilePath(QDir(work.path()).filePath(QStringLiteral("record.mdb")));
    if (!db.OpenRecordDb(&error))
        return Fail(1, QStringLiteral("cannot create the record database: %1").arg(error));

    THeadlessLink link(options);
    if (!link.Open(QStringLiteral("reading the record counters of"))) return 1;

    const int32_t from = options.From;
    if (const int ended = readRecordCounters(link, from); ended >= 0) return ended;
    const int32_t last = link.Com()->Values(link.Address()).RecInfo.AllRec;

    TDownloadRun run;
    run.clock.start();
    run.progress.Start(from, last, run.clock.elapsed());
    if (last >= from) downloadRecords(link, db, from, run);
    link.Close();

    const int status = downloadStatus(run, link.Com()->Values(link.Address()).RecInfo, from, last);
    if (!writeResult(db, options.DownloadLog, options.Analysis, work.path(), error)) return OutputFailed(error);
    std::fprintf(stderr, "zyrtool: %d records written to %s\n", run.progress.Done(),
                 qPrintable(options.DownloadLog));
    return status;
}
