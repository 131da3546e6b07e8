/*
 * Defines every value-log column and the CSV text built from them. The macros turn one TUpsData
 * field into one column per phase, per battery string or a single column, and each column has a
 * getter, a unit, a number of decimals and flags for the trend window. ValueColumns, TrendColumns
 * and AllValueColumns all give views of that one table, so its order sets the log's header and the
 * trend ring. ValueLogHeader, ValueLogTime, ValueText and ValueLogLine make the lines.
 * MatchValueLogHeader compares an existing file's first line with the header a run would write, to
 * decide whether to append to it.
 */
#include "model/uValueColumns.h"

#include "model/uUpsInfo.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {
// Makes three columns from the array field: suffixes _A, _B and _C read indices 0, 1 and 2, and "
// A", " B" and " C" are added to both labels. For example, InVolt gives InVolt_A, InVolt_B and
// InVolt_C.
#define PHASES(field, label_en, label_zh, unit, dec, trend, right)                                              \
    {#field "_A", unit, dec, [](const TUpsData& u) { return u.field[0]; }, trend, right, label_en " A", label_zh " A"}, \
    {#field "_B", unit, dec, [](const TUpsData& u) { return u.field[1]; }, trend, right, label_en " B", label_zh " B"}, \
    {#field "_C", unit, dec, [](const TUpsData& u) { return u.field[2]; }, trend, right, label_en " C", label_zh " C"}
// Makes two columns from a two-element field: _P reads index 0 with the label " +", and _N reads
// index 1 with " -".
#define STRINGS(field, label_en, label_zh, unit, dec, trend, right)                                             \
    {#field "_P", unit, dec, [](const TUpsData& u) { return u.field[0]; }, trend, right, label_en " +", label_zh " +"}, \
    {#field "_N", unit, dec, [](const TUpsData& u) { return u.field[1]; }, trend, right, label_en " -", label_zh " -"}
// The cast to double makes the lambda return exactly double, so it converts to the get pointer
// type like the array getters do.
#define SINGLE(field, label_en, label_zh, unit, dec, trend, right)                                              \
    {#field, unit, dec, [](const TUpsData& u) { return double(u.field); }, trend, right, label_en, label_zh}

// The order here is the order of the log's columns. Reordering or renaming a column changes the
// header text, so MatchValueLogHeader then reports existing logs as Other.
const std::vector<TValueColumn> columns = {
    PHASES(InVolt, "Input", "输入电压", "V", 1, true, false),
    SINGLE(InFreq, "Input", "输入频率", "Hz", 1, true, true),
    PHASES(InCurr, "Input current", "输入电流", "A", 1, false, true),
    PHASES(InPF, "Input PF", "输入功因", "", 2, false, true),
    PHASES(OutVolt, "Output", "输出电压", "V", 1, true, false),
    SINGLE(OutFreq, "Output", "输出频率", "Hz", 1, true, true),
    PHASES(OutCurr, "Output current", "输出电流", "A", 1, true, true),
    PHASES(OutPower, "Output power", "输出有功功率", "kW", 1, false, true),
    PHASES(LoadPct, "Load", "负载率", "%", 1, true, true),
    PHASES(LoadPeak, "Load peak", "负载峰值比", "", 2, false, true),
    PHASES(BpsVolt, "Bypass", "旁路电压", "V", 1, true, false),
    SINGLE(BpsFreq, "Bypass", "旁路频率", "Hz", 1, false, true),
    STRINGS(BattVolt, "Battery", "电池电压", "V", 1, true, false),
    STRINGS(BattChgCurr, "Battery charge", "电池充电电流", "A", 1, true, true),
    STRINGS(BattDisCurr, "Battery discharge", "电池放电电流", "A", 1, true, true),
    SINGLE(BattChgRate, "Charging rate", "电池充电率", "%", 0, false, true),
    SINGLE(BattSupport, "Battery support", "电池后备时间", "min", 0, false, true),
    SINGLE(BattTemp, "Battery temp.", "电池温度", "°C", 1, false, true),
    SINGLE(InsideTemp, "Inside temp.", "环境温度", "°C", 1, true, true),
    SINGLE(UpsRunTime, "Run time", "UPS已运行时间", "h", 0, false, true),
};
#undef PHASES
#undef STRINGS
#undef SINGLE
} // namespace

const std::vector<TValueColumn>& ValueColumns() { return columns; }

const std::vector<const TValueColumn*>& TrendColumns()
{
    // Built once on first call. The pointers stay valid because the vector they point into is
    // never changed after it is built.
    static const std::vector<const TValueColumn*> trend = [] {
        std::vector<const TValueColumn*> t;
        for (const TValueColumn& c : columns)
            if (c.trend) t.push_back(&c);
        // Ties the trend flags above to TrendChannelCount: 3+1+3+1+3+3+3+2+2+2+1 trend columns =
        // 24.
        Q_ASSERT(int(t.size()) == TrendChannelCount);
        return t;
    }();
    return trend;
}

std::vector<const TValueColumn*> AllValueColumns()
{
    std::vector<const TValueColumn*> all;
    // Builds a new vector on each call, in table order.
    for (const TValueColumn& c : columns) all.push_back(&c);
    return all;
}

QString ColumnHeading(const TValueColumn& c)
{
    const QString name = QString::fromLatin1(c.name);
    // Only the first character of unit is tested. Names are ASCII, but units can hold "°C", so
    // units are read as UTF-8. An empty unit gives the bare name, for example "InPF_A".
    return *c.unit ? name + QStringLiteral(" (") + QString::fromUtf8(c.unit) + QLatin1Char(')') : name;
}

QString ValueLogHeader(const std::vector<const TValueColumn*>& cols)
{
    QStringList h{QStringLiteral("Time")};
    for (const TValueColumn* c : cols) h << ColumnHeading(*c);
    h << QStringLiteral("State");
    return h.join(QLatin1Char(','));
}

QString ValueLogTime(const QDateTime& when)
{
    // The offset is always written out ("+00:00" rather than "Z"), so a reader sees local time.
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    // abs keeps the hours and minutes positive, and the sign is written separately. For example,
    // +28800 s gives 480 min and "+08:00", while -12600 s gives 210 min and "-03:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ValueText(const TValueColumn& c, double v) { return QString::number(v, 'f', c.decimals); }

QString ValueLogLine(const QString& time, const QStringList& values, const QString& state)
{
    QString s = state;
    // Only the state text is quoted here. Quotes inside it are doubled, so a"b becomes "a""b".
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')))
        s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return time + QLatin1Char(',') + values.join(QLatin1Char(',')) + QLatin1Char(',') + s;
}

THeaderMatch MatchValueLogHeader(const QString& path, const QString& header, bool* unterminated, QString* found)
{
    // Cleared first, so every early return leaves it defined.
    if (unterminated) *unterminated = false;
    QFile f(path);
    if (!f.exists()) return THeaderMatch::Absent;
    // A FIFO, a terminal or a device has no first line to compare, and opening one to read
    // would wait for a writer: it gets the header.
    if (!QFileInfo(path).isFile()) return THeaderMatch::Absent;
    // A file that exists but cannot be read is refused rather than overwritten.
    if (!f.open(QIODevice::ReadOnly)) return THeaderMatch::Other;
    // An empty file is handled like a missing one. This also ensures that size() - 1 below is at
    // least 0.
    if (f.size() == 0) return THeaderMatch::Absent;
    // At most 64 KiB is read, so a file without any line end cannot make this read the whole file.
    QByteArray first = f.readLine(64 * 1024);
    if (first.startsWith(QByteArray(ValueLogBom, 3))) first.remove(0, 3);
    while (first.endsWith('\n') || first.endsWith('\r')) first.chop(1);
    const QString text = QString::fromUtf8(first);
    if (found) *found = text;
    if (text != header) return THeaderMatch::Other;
    // Checked only when the caller asks and the header matches, by reading the file's last byte.
    if (unterminated && f.seek(f.size() - 1)) {
        char last = 0;
        *unterminated = f.getChar(&last) && last != '\n';
    }
    return THeaderMatch::Same;
}
