#include "cli/uRestoreCommand.h"

#include "cli/uCommandOutput.h"
#include "cli/uHeadlessLink.h"
#include "cli/uSignalWatch.h"
#include "comm/uBackupReader.h"
#include "comm/uRestoreWriter.h"
#include "model/uBackupCompare.h"
#include "model/uModbusException.h"
#include "model/uSettingsBackup.h"
#include "store/uRecordDb.h"
#include "store/uServiceJournal.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
bool readFile(const QString& path, TSettingsBackup& file)
{
    QString why;
    if (ReadBackupFile(path, file, &why)) return true;
    Say(why);
    return false;
}

QString registerLine(int reg) { return QStringLiteral("%1 %2").arg(reg).arg(BackupRegisterCaption(reg)); }

// The journal's rows that a lock or a broken file kept out wait in the pending file for the
// next run; when even that cannot be written they are lost, and the status says so.
int closeJournal(TServiceJournal& journal, int status)
{
    if (!journal.IsOpen()) return status;
    journal.Close();
    const TJournalLeftOver& left = journal.LeftOver();
    if (left.kept > 0)
        Say(QStringLiteral("%1 journal rows wait in \"%2\"; the next run writes them into the journal")
                .arg(left.kept)
                .arg(left.file));
    if (left.lost == 0) return status;
    Say(QStringLiteral("%1 journal rows are lost: %2").arg(left.lost).arg(left.why));
    return status == 0 ? 3 : status;
}

// Reads the cabinet's settings through reader. Answers the exit status of a run that ends
// here, or -1 when the reader holds them.
int readTheCabinet(THeadlessLink& link, TBackupReader& reader)
{
    bool read = false;
    QObject::connect(&reader, &TBackupReader::Finished, [&](bool) { read = true; });
    reader.Start();
    link.RunUntil([&] { return read; }, 1000);
    if (const int signal = TSignalWatch::Caught()) {
        reader.Cancel();
        return Fail(TSignalWatch::ExitStatus(signal),
                    QStringLiteral("%1; nothing written").arg(TSignalWatch::Name(signal)));
    }
    if (!read) reader.Cancel();
    if (!reader.Succeeded()) {
        const QString why = !read && link.Silent()
                                ? link.NoAnswer(QStringLiteral("for %1 s").arg(THeadlessLink::SilenceLimitMs / 1000))
                                : link.WithReason(reader.Failure());
        return Fail(2, QStringLiteral("the cabinet was not read: %1; nothing written").arg(why));
    }
    return -1;
}

// What differs, one line each, on standard output; answers the differences a window would
// write (not the elapsed counters, nor what no window writes).
std::vector<TBackupDifference> listDifferences(const TSettingsBackup& file, const TSettingsBackup& cabinet,
                                               const QString& fileName)
{
    const std::vector<TBackupDifference> differences = BackupDifferences(file, cabinet);
    std::vector<TBackupDifference> toWrite;
    for (const TBackupDifference& d : differences) {
        QString line = QStringLiteral("%1: cabinet %2, file %3").arg(registerLine(d.reg)).arg(d.cabinet).arg(d.file);
        if (!d.byDefault)
            line += IsElapsedCounter(d.reg) ? QStringLiteral(" (kept: an elapsed counter)")
                                            : QStringLiteral(" (kept: no window writes it)");
        else
            toWrite.push_back(d);
        std::printf("%s\n", qPrintable(line));
    }
    std::fflush(stdout);
    Say(QStringLiteral("%1 registers differ from %2").arg(differences.size()).arg(fileName));
    return toWrite;
}

// Whether the writes may go out: answers the exit status of a run that ends before them, or -1.
int refuseWrites(const TCmdLine& options, const TSettingsBackup& file, const TSettingsBackup& cabinet,
                 const std::vector<TBackupDifference>& toWrite)
{
    // Every value goes through the rule of the window that writes its register; one refused
    // value and nothing is written, --force or not.
    std::map<int, uint16_t> writes;
    for (const TBackupDifference& d : toWrite) writes[d.reg] = d.file;
    if (const QStringList refused = RestoreRefusals(writes, cabinet); !refused.isEmpty()) {
        for (const QString& line : refused) Say(QStringLiteral("refused: %1").arg(line));
        return Fail(1, QStringLiteral("%1 values are outside what their windows allow; nothing written").arg(refused.size()));
    }

    const QStringList other = OtherCabinetReasons(file, cabinet);
    if (!other.isEmpty()) {
        Say(QStringLiteral("the file comes from another cabinet: %1").arg(other.join(QStringLiteral("; "))));
        if (!options.Force) {
            return Fail(1, QStringLiteral("nothing written; --force writes it all the same"));
        }
    }
    if (options.DryRun) {
        Say(QStringLiteral("--dry-run: nothing written"));
        return 0;
    }
    if (toWrite.empty()) {
        Say(QStringLiteral("nothing to write"));
        return 0;
    }
    return -1;
}

// Writes the differences one register after the other, each read back, and tells each verdict
// on standard output. Answers the exit status.
int writeDifferences(THeadlessLink& link, const QString& source, const std::vector<TBackupDifference>& toWrite,
                     TServiceJournal& journal)
{
    std::vector<TRestoreWriter::TItem> items;
    for (const TBackupDifference& d : toWrite) items.push_back({d.reg, d.file});
    TRestoreWriter writer(link.Address(), source);
    bool allEqual = true;
    QObject::connect(&writer, &TRestoreWriter::Verdict, [&](int index, int verdict, int readBack) {
        const TBackupDifference& d = toWrite[size_t(index)];
        QString line = QStringLiteral("%1: %2").arg(registerLine(d.reg), WriteVerdictText(verdict));
        if (readBack >= 0) line += QStringLiteral(" (%1)").arg(readBack);
        if (verdict == int(TWriteVerdict::Refused))
            line += QStringLiteral(": ") + ModbusExceptionText(writer.RefusalCode(index));
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        allEqual = allEqual && verdict == int(TWriteVerdict::ReadBackEqual);
    });
    QEventLoop loop;
    QObject::connect(&writer, &TRestoreWriter::Finished, &loop, &QEventLoop::quit);
    // A signal ends the run between two registers; the one in flight ends as it will.
    if (TSignalWatch* watch = TSignalWatch::Active())
        QObject::connect(watch, &TSignalWatch::Interrupted, &writer, [&writer](int) { writer.Cancel(); });
    if (TSignalWatch::Caught() != 0) return TSignalWatch::ExitStatus(TSignalWatch::Caught());
    if (!writer.Start(std::move(items))) {
        return Fail(2, QStringLiteral("the port is closed; nothing written"));
    }
    loop.exec();

    switch (writer.End()) {
    case TRestoreWriter::TEnd::Done: break;
    case TRestoreWriter::TEnd::Cancelled: break;
    case TRestoreWriter::TEnd::PortLost: Say(QStringLiteral("the port was lost; the rest is not sent")); break;
    case TRestoreWriter::TEnd::NoAnswer: Say(QStringLiteral("the cabinet stopped answering; the rest is not sent")); break;
    }
    if (const int signal = TSignalWatch::Caught()) {
        return closeJournal(journal, Fail(TSignalWatch::ExitStatus(signal),
                                          QStringLiteral("%1; the rest is not sent").arg(TSignalWatch::Name(signal))));
    }
    return closeJournal(journal, allEqual && writer.End() == TRestoreWriter::TEnd::Done ? 0 : 2);
}
} // namespace

int RunRestoreCommand(const TCmdLine& options)
{
    TSettingsBackup file;
    if (!readFile(options.Restore, file)) return 1;

    THeadlessLink link(options);
    if (!link.Open(QStringLiteral("reading the settings of"))) return 1;
    // Every write is journalled as the windows' are, the command named as their source.
    TServiceJournal journal;
    journal.SetFailureHandler([](const QString& why) {
        Say(QStringLiteral("the service journal cannot be written (%1); writes go on without it").arg(why));
    });
    if (!options.DryRun) {
        QDir().mkpath(RecordDataFolder());
        journal.Open(RecordDataFolder() + QStringLiteral("journal.db"));
    }
    const QString source = QStringLiteral("--restore");

    TBackupReader reader(link.Address(), source);
    if (const int ended = readTheCabinet(link, reader); ended >= 0) return ended;
    const TSettingsBackup& cabinet = reader.Result();
    const std::vector<TBackupDifference> toWrite = listDifferences(file, cabinet, options.Restore);
    if (const int ended = refuseWrites(options, file, cabinet, toWrite); ended >= 0) return ended;
    return writeDifferences(link, source, toWrite, journal);
}
