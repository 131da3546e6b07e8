/*
 * Reads the serving process's own figures from /proc on Linux. ParseProcessMetrics turns the texts
 * of /proc/self/stat, /proc/self/limits and /proc/stat into CPU seconds, memory, start time and
 * the soft open-file limit. ReadProcessMetrics feeds it those files and adds the count of entries
 * in /proc/self/fd. On other systems no figures are given.
 */
#include "cli/uProcessMetrics.h"

#include <QDir>
#include <QFile>
#include <QList>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

QByteArray readAll(const char* path)
{
    QFile f(QString::fromLatin1(path));
    // /proc files have no size: read until the end.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

std::optional<TProcessMetrics> ParseProcessMetrics(const QByteArray& stat, const QByteArray& limits,
                                                   const QByteArray& systemStat, long ticksPerSecond,
                                                   long pageSize)
{
    // The command name (field 2) is in parentheses and may hold spaces: the fields after it
    // start behind the last ')'. Field 3 (state) is then index 0.
    const int close = stat.lastIndexOf(')');
    // A clock rate of zero or less, which sysconf gives on failure, would make every division
    // below meaningless.
    if (close < 0 || ticksPerSecond <= 0) return std::nullopt;
    const QList<QByteArray> f = stat.mid(close + 1).simplified().split(' ');
    // utime 14, stime 15, starttime 22, vsize 23, rss 24 (counted from field 1).
    constexpr int first = 3;
    // Fields 3 to 24 must all be present, which is 22 words after the ')'.
    if (f.size() < 24 - first + 1) return std::nullopt;
    auto field = [&f](int n) { return f[n - first].toDouble(); };
    TProcessMetrics m;
    // Ticks become seconds: 250 user and 50 system ticks at 100 per second give 3.
    m.CpuSeconds = (field(14) + field(15)) / double(ticksPerSecond);
    m.VirtualBytes = field(23);
    m.ResidentBytes = field(24) * double(pageSize);

    double bootTime = 0;
    for (const QByteArray& line : systemStat.split('\n'))
        if (line.startsWith("btime ")) bootTime = line.mid(6).trimmed().toDouble();
    // starttime counts ticks since boot; without a btime line the result is seconds since boot.
    m.StartTimeSeconds = bootTime + field(22) / double(ticksPerSecond);

    for (const QByteArray& line : limits.split('\n')) {
        if (!line.startsWith("Max open files")) continue;
        const QList<QByteArray> words = line.mid(14).simplified().split(' ');
        bool ok = false;
        // A value such as "unlimited" fails to convert, so MaxFds stays absent.
        const double soft = words.isEmpty() ? 0 : words[0].toDouble(&ok);
        if (ok) m.MaxFds = soft;
    }
    return m;
}

std::optional<TProcessMetrics> ReadProcessMetrics()
{
#ifdef Q_OS_LINUX
    std::optional<TProcessMetrics> m =
        ParseProcessMetrics(readAll("/proc/self/stat"), readAll("/proc/self/limits"), readAll("/proc/stat"),
                            sysconf(_SC_CLK_TCK), sysconf(_SC_PAGESIZE));
    if (m)
        m->OpenFds = int(QDir(QStringLiteral("/proc/self/fd"))
                             .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                             .size());
    return m;
#else
    return std::nullopt;
#endif
}
