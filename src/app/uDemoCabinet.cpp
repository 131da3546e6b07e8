#include "app/uDemoCabinet.h"

#include "model/uFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <csignal>

#include <sys/prctl.h>
#endif

namespace {
const char* const MarkerName = "pid";
} // namespace

TDemoCabinet::~TDemoCabinet() { Stop(); }

QString TDemoCabinet::ProcessMarker(qint64 pid)
{
    // Field 22 of /proc/PID/stat is the start time in clock ticks since boot; the fields are
    // counted after the command's name, which may itself hold blanks and parentheses.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const int close = int(text.lastIndexOf(')'));
    if (close < 0) return {};
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    constexpr int StartTimeAfterName = 22 - 3;
    if (fields.size() <= StartTimeAfterName) return {};
    return QStringLiteral("%1 %2").arg(pid).arg(QString::fromLatin1(fields[StartTimeAfterName]));
}

QStringList TDemoCabinet::RemoveAbandonedFolders(const QString& folder)
{
    QStringList removed;
    static const QRegularExpression name(QStringLiteral("^zyr-[A-Za-z0-9]{6}$"));
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& dir : entries) {
        if (!name.match(dir.fileName()).hasMatch() || dir.isSymLink() || dir.ownerId() != ::getuid()) continue;
        const QFileInfo marker(dir.absoluteFilePath() + QLatin1Char('/') + QLatin1String(MarkerName));
        if (!marker.isFile() || marker.isSymLink() || marker.size() > 64) continue;
        QFile f(marker.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString recorded = QString::fromLatin1(f.readAll()).trimmed();
        const QStringList parts = recorded.split(QLatin1Char(' '));
        bool ok = false;
        const qint64 pid = parts.size() == 2 ? parts[0].toLongLong(&ok) : 0;
        if (!ok || pid <= 0) continue;
        // Alive when a process of that pid started at the recorded moment.
        if (ProcessMarker(pid) == recorded) continue;
        // Without /proc nothing can be told: nothing is removed.
        if (!QFileInfo(QStringLiteral("/proc/self/stat")).exists()) continue;
        if (QDir(dir.absoluteFilePath()).removeRecursively()) removed << dir.absoluteFilePath();
    }
    return removed;
}

bool TDemoCabinet::Start(QString& error, const QString& simulator, bool network)
{
    network_ = network;
    const QString sim = simulator.isEmpty()
                            ? QCoreApplication::applicationDirPath() + QStringLiteral("/cabinet-sim")
                            : simulator;
    if (!QFileInfo(sim).isExecutable()) {
        error = QStringLiteral("The simulated cabinet %1 was not found beside the program.").arg(sim);
        return false;
    }
    // The folders of demonstrations that were killed outright go first.
    RemoveAbandonedFolders(QDir::tempPath());
    // A short folder name keeps the port name readable in the main window.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zyr-XXXXXX"));
    if (!dir_->isValid()) {
        error = QStringLiteral("No temporary folder for the simulated cabinet: %1").arg(dir_->errorString());
        dir_.reset();
        return false;
    }
    // The folder names its run, so that a later one can tell whether it is abandoned.
    const QString marker = ProcessMarker(QCoreApplication::applicationPid());
    QString why;
    if (!marker.isEmpty() &&
        !TFileWriter::WriteWhole(dir_->filePath(QLatin1String(MarkerName)), (marker + QLatin1Char('\n')).toLatin1(), &why)) {
        error = QStringLiteral("No temporary folder for the simulated cabinet: %1").arg(why);
        dir_.reset();
        return false;
    }
    portPath_ = dir_->filePath(QStringLiteral("ttyZYR"));
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Over the network the simulator tells on its standard output where it listens.
    if (!network) process_->setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // Should this program be killed outright, with no chance to stop it, the cabinet ends too.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // The runtime counters advance one hour a minute and the mains fails now and then, so the
    // demonstration shows them move; the cabinet hears only its own speed, so that the port
    // dialog's Find finds it there alone.
    // Over the network it listens on a free port of the loopback address only, which the
    // system chooses.
    const QStringList line = network ? QStringList{QStringLiteral("--tcp"), QStringLiteral("0"),
                                                   QStringLiteral("--bind"), QStringLiteral("127.0.0.1")}
                                     : QStringList{QStringLiteral("--pty"), portPath_, QStringLiteral("--baud"),
                                                   QString::number(DemoBaud), QStringLiteral("--strict-speed")};
    process_->start(sim, line + QStringList{QStringLiteral("--run-hours"), QStringLiteral("--mains-failures"),
                                            QStringLiteral("150")});
    if (!process_->waitForStarted(5000)) {
        error = QStringLiteral("The simulated cabinet did not start: %1").arg(process_->errorString());
        Stop();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    if (network) {
        // "listening on 127.0.0.1:PORT"
        QByteArray said;
        while (!said.contains('\n')) {
            if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) {
                error = QStringLiteral("The simulated cabinet did not say where it listens.");
                Stop();
                return false;
            }
            process_->waitForReadyRead(20);
            said += process_->readAllStandardOutput();
        }
        const QString first = QString::fromLatin1(said.left(said.indexOf('\n'))).trimmed();
        const QLatin1String prefix("listening on ");
        if (!first.startsWith(prefix)) {
            error = QStringLiteral("The simulated cabinet said \"%1\" instead of where it listens.").arg(first);
            Stop();
            return false;
        }
        portPath_ = QStringLiteral("tcp://") + first.mid(prefix.size());
        // Nothing more is read from it.
        process_->closeReadChannel(QProcess::StandardOutput);
        return true;
    }
    while (!QFileInfo::exists(portPath_)) {
        if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) {
            error = QStringLiteral("The simulated cabinet did not open its line %1.").arg(portPath_);
            Stop();
            return false;
        }
        process_->waitForFinished(20);
    }
    return true;
}

void TDemoCabinet::Stop()
{
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(3000)) {
                process_->kill();
                process_->waitForFinished(3000);
            }
        }
        process_.reset();
    }
    dir_.reset();
}
