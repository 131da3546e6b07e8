/*
 * Saves a cabinet's written settings to a JSON file and reads them back for a restore.
 * BackupBlocks names what a backup reads: function 3 register blocks plus two identification
 * objects. BackupJson writes the cabinet's identity, the time, each register value and its English
 * name. ReadBackupFile checks the file on disk before ParseBackupJson checks the text. Duplicate
 * keys, fields of the wrong JSON type, registers outside the function 3 blocks and values that are
 * not whole numbers from 0 to 65535 each refuse the file with one message.
 */
#include "model/uSettingsBackup.h"

#include "model/UShareData.h"
#include "model/uCabinetValues.h"
#include "model/uDataFunc.h"
#include "model/uFileWriter.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// Written into every file, and the version a file without "formatVersion" is taken to have.
constexpr int FormatVersion = 1;
// Written as the file's "format"; reading only requires that field to be a text.
const char* const FormatName = "zyrtool settings backup";

// One register's label in the two languages the windows use; BackupJson writes only the English
// one into the file.
struct TNameRow {
    int reg;
    const char* en;
    const char* zh;
};

// The names the windows show for the registers they write: the UPS parameters window and
// the data set window, the configuration editor, the alarm-mask window, the OPTION-port view
// and the runtime counters.
const TNameRow NameRows[] = {
    {RegParallelId, "Parallel ID", "并机系统ID"},
    {RegModuleCount, "Module Number", "内部模块个数"},
    {RegWorkMode, "Work Mode", "工作模式"},
    {RegVoltLevel, "System Voltage Level(V)", "系统电压等级(V)"},
    {RegFreqLevel, "System Frequency Level(Hz)", "系统频率等级(Hz)"},
    {RegParallelAmount, "System Parallel Amount", "系统并机台数"},
    {RegBpsFreqRange, "Bypass Frequency Range", "旁路频率跟踪范围"},
    {RegBpsVoltMax, "Bypass Volt Upper Limit", "旁路电压上限"},
    {RegBpsVoltMin, "Bypass Volt lower Limit", "旁路电压下限"},
    {RegInvVoltTrim, "Invert-Volt adjustment", "逆变电压微调"},
    {RegBattCount, "Battery Number", "电池节数"},
    {RegBattGroups, "Battery Group", "电池组数"},
    {RegBoostVoltMax, "Boost upper limit Volt.(V/Cell)", "均充电压上限(V/Cell)"},
    {RegFloatVolt, "Float base Volt.(V/Cell)", "浮充基准电压(V/Cell)"},
    {RegEodVolt, "EOD Volt(V/Cell)", "EOD电压(V/Cell)"},
    {RegBattCapacity, "Single Battery Capability(AH)", "单节电池容量(AH)"},
    {RegPreAlarmTime, "Shutdown PreAlarm Time(min)", "关机预报警时间(分钟)"},
    {RegMaxChgCurr, "Max Charge current(A)", "最大充电电流(A)"},
    {RegPowerWalkIn, "Power Walk In(Sec)", "Power Walk In(秒)"},
    {RegBoostTime, "Boost Last Time(min)", "均充持续时间(分钟)"},
    {RegStatusControl, "Staus Control", "状态控制位"},
    {RegChgTempComp, "Charge Volt. Revise(V/Cell)", "浮充电压温度补偿系数(V/Cell)"},
    {RegOperateMode, "Operate Mode", "操作模式"},
    {RegGridPower, "Grid-connected Power(%)", "并网功率(%)"},
    {RegPowerDist, "Power Distribution", "配电方式"},
    {RegPowerShiftDelay, "Power Shift Delay(Sec)", "供电切换延时(秒)"},
    {RegMaskFirst + 0, "UPS State1", "整机状态位信息1"},
    {RegMaskFirst + 1, "UPS State2", "整机状态位信息2"},
    {RegMaskFirst + 2, "UPS State3", "整机状态位信息3"},
    {RegMaskFirst + 3, "UPS State4", "整机状态位信息4"},
    {RegMaskFirst + 4, "UPS Alarm1", "整机告警位信息1"},
    {RegMaskFirst + 5, "UPS Alarm2", "整机告警位信息2"},
    {RegMaskFirst + 6, "UPS Alarm3", "整机告警位信息3"},
    {RegMaskFirst + 7, "UPS Alarm4", "整机告警位信息4"},
    {RegMaskFirst + 8, "Monitor System State", "监控系统状态位信息"},
    {RegMaskFirst + 9, "Monitor System Alarm", "监控系统告警位信息"},
    {RegOptBaud, "Baud Rate", "波特率"},
    {RegOptProtocol, "Protocol", "通讯协议"},
    {RegRectTimeLimit, "Rectifier Time limit(hour)", "运行时间报警上限(小时)"},
    {RegUpsRunTimeCfg, "Rectifier Elapsed time(hour)", "UPS已运行时间(小时)"},
    {RegBattTimeLimit, "Battery Time limit(hour)", "电池时间上限(小时)"},
    {RegBattRunTime, "Battery Elapsed time(hour)", "电池已运行时间(小时)"},
    {RegFanTimeLimit, "Fan Time limit(hour)", "风扇时间上限(小时)"},
    {RegFanRunTime, "Fan Elapsed time(hour)", "风扇已运行时间(小时)"},
    {RegBroadCast, "Type of Inside Common", "内部通讯方式"},
    {RegRemote, "Remote Control", "远程控制"},
    {RegPwrRat, "Power Rating Type", "额定功率模式"},
    {RegMdType, "Module Type", "模块类型"},
    {RegConfirm, "Count of Confirmation for Module Status", "模块状态确认计数"},
    {RegBtCalcBy, "The Data of Battery calculated by", "电池数据的计算者为"},
};

// The company name and the UPS model are one character per register.
constexpr int CompanyFirst = RegCompanyFirst, CompanyLast = RegCompanyFirst + CompanyLength - 1,
              ModelFirst = RegModelFirst, ModelLast = RegModelFirst + ModelLength - 1;

// The first key that appears twice in one object of the JSON text, empty when none does. The
// parser keeps the last of such keys in silence, so a file edited by hand could hold two
// values for one register and restore the one nobody looked at. The text parsed before, so
// the scan only has to tell keys from values.
QString firstDuplicateKey(const QByteArray& json)
{
    // One open object or array. expectKey is true right after an opening brace and after each
    // comma in an object, and false once its key is read, so a string value after the colon is
    // never taken for a key.
    struct TLevel {
        bool object;
        bool expectKey;
        QSet<QString> keys;
    };
    std::vector<TLevel> levels;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '{' || c == '[') {
            // Each nesting level keeps its own keys, so {"a":{"a":1}} holds no duplicate.
            levels.push_back({c == '{', c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!levels.empty()) levels.pop_back();
        } else if (c == ',') {
            // A comma inside an array leaves nothing to expect, since arrays hold no keys.
            if (!levels.empty() && levels.back().object) levels.back().expectKey = true;
        } else if (c == '"') {
            int end = i + 1;
            while (end < json.size() && json.at(end) != '"') end += json.at(end) == '\\' ? 2 : 1;
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                // The key as the parser reads it, escapes decoded.
                const QJsonArray one = QJsonDocument::fromJson("[" + json.mid(i, end - i + 1) + "]").array();
                // If that parse yields nothing, the raw bytes between the quotes are used as the
                // key.
                const QString key = one.isEmpty() ? QString::fromUtf8(json.mid(i + 1, end - i - 1)) : one.at(0).toString();
                if (levels.back().keys.contains(key)) return key;
                levels.back().keys.insert(key);
                levels.back().expectKey = false;
            }
            // Jumps to the closing quote; the loop's increment then steps past it.
            i = end;
        }
    }
    return {};
}

} // namespace

const std::vector<TBackupBlock>& BackupBlocks()
{
    // Built once, on the first call. A function 3 entry is a holding-register block with its start
    // and count; a FuncIdentification entry carries the object number in the start field and a
    // count of 0.
    static const std::vector<TBackupBlock> blocks = {
        {3, RegParaFirst, ParaBlockCount, "UPS parameters 40001-40035"},
        {3, RegTextFirst, TextBlockCount, "cabinet configuration 53000-53029"},
        {3, RegCfgRegsFirst, CfgRegsBlockCount, "cabinet configuration 51201-51208"},
        {3, RegMaskFirst, MaskWordCount, "alarm masks 40082-40091"},
        {3, RegOptFirst, OptBlockCount, "OPTION port 51021-51030"},
        {3, RegRunTimeFirst, RunTimeBlockCount, "runtime counters 51051-51066"},
        {FuncIdentification, 1, 0, "identification object 1"},
        {FuncIdentification, 2, 0, "identification object 2"},
    };
    return blocks;
}

void ReadIdentification(const TCabinetValues& values, TSettingsBackup& backup)
{
    // Copies the identification held in the cabinet values into the backup; its registers are not
    // touched.
    backup.type = values.TypeText();
    backup.rating = values.Rating();
    backup.version = values.VersionText();
}

TRegisterName BackupRegisterName(int reg)
{
    // NameRows is checked before the numbered text ranges; a register in neither, such as 51205,
    // gets two empty names.
    for (const TNameRow& r : NameRows)
        if (r.reg == reg) return {QString::fromUtf8(r.en), QString::fromUtf8(r.zh)};
    // Characters count from 1: 53000 is "Company Name 1", 53014 is "Company Name 15", and 53020 is
    // "UPS Model 1".
    if (reg >= CompanyFirst && reg <= CompanyLast)
        return {QStringLiteral("Company Name %1").arg(reg - CompanyFirst + 1),
                QStringLiteral("公司名称 %1").arg(reg - CompanyFirst + 1)};
    if (reg >= ModelFirst && reg <= ModelLast)
        return {QStringLiteral("UPS Model %1").arg(reg - ModelFirst + 1),
                QStringLiteral("UPS型号 %1").arg(reg - ModelFirst + 1)};
    return {};
}

QString BackupRegisterCaption(int reg)
{
    const TRegisterName n = BackupRegisterName(reg);
    // IsChinese chooses the language; a register without a name shows its number, so 51205 is
    // captioned "51205".
    const QString& text = IsChinese() ? n.zh : n.en;
    return text.isEmpty() ? QString::number(reg) : text;
}

bool IsElapsedCounter(int reg)
{
    // Only the three elapsed-time counters of the runtime block; their time limits are not among
    // them.
    return reg == RegUpsRunTimeCfg || reg == RegBattRunTime || reg == RegFanRunTime;
}

bool IsBackupRegister(int reg)
{
    // Only function 3 blocks count, each a half-open range: the parameter block covers 40001 to
    // 40035, so 40036 is refused. The text block is one range from 53000 to 53029, which includes
    // the registers between the company name and the model.
    for (const TBackupBlock& b : BackupBlocks())
        if (b.func == 3 && reg >= b.startReg && reg < b.startReg + b.count) return true;
    return false;
}

QByteArray BackupJson(const TSettingsBackup& b)
{
    QJsonObject cabinet;
    cabinet.insert(QStringLiteral("address"), b.address);
    cabinet.insert(QStringLiteral("type"), b.type);
    cabinet.insert(QStringLiteral("rating"), b.rating);
    cabinet.insert(QStringLiteral("version"), b.version);
    QJsonObject registers;
    QJsonObject names;
    // Each register is keyed by its decimal number as text; a register with no English name gets a
    // value but no entry in "names".
    for (const auto& [reg, value] : b.registers) {
        const QString key = QString::number(reg);
        // The 16-bit value widens to int, so it is written as a whole number from 0 to 65535.
        registers.insert(key, int(value));
        const TRegisterName n = BackupRegisterName(reg);
        if (!n.en.isEmpty()) names.insert(key, n.en);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), QString::fromLatin1(FormatName));
    root.insert(QStringLiteral("formatVersion"), FormatVersion);
    root.insert(QStringLiteral("cabinet"), cabinet);
    // Local time with its offset from UTC, so the file tells the moment unambiguously.
    const QDateTime t = b.takenAt.toOffsetFromUtc(b.takenAt.offsetFromUtc());
    root.insert(QStringLiteral("time"), t.toString(Qt::ISODate));
    root.insert(QStringLiteral("registers"), registers);
    root.insert(QStringLiteral("names"), names);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {
// The fields of the file, each read only when it is of its own JSON type: a number where a
// number belongs (an integer in its range), a text where a text belongs. A wrong type is never
// read as a default ("7" is not address 1).
class TFieldReader {
public:
    // error may be null; a failure then still returns false but keeps no message.
    explicit TFieldReader(QString* error) : error_(error) {}
    // Always false, so each check can end a chain of || with the first failure's message.
    bool fail(const QString& why)
    {
        if (error_) *error_ = why;
        return false;
    }
    // An absent field keeps out as it is.
    bool integer(const QJsonObject& o, const char* key, const QString& name, int min, int max, int& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        const double d = v.toDouble();
        // Fails for any non-number, for a fraction such as 2.5 and for anything outside min to
        // max; 3.0 is read as 3.
        if (!v.isDouble() || d != double(qint64(d)) || d < min || d > max)
            return fail(QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(name).arg(min).arg(max));
        out = int(d);
        return true;
    }
    bool text(const QJsonObject& o, const char* key, const QString& name, QString& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        if (!v.isString()) return fail(QStringLiteral("\"%1\" is not a text").arg(name));
        out = v.toString();
        return true;
    }
    bool object(const QJsonObject& o, const char* key, const QString& name, QJsonObject& out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        if (!v.isObject()) return fail(QStringLiteral("\"%1\" is not an object").arg(name));
        out = v.toObject();
        return true;
    }

private:
    QString* error_;
};
} // namespace

// Checks run in order and stop at the first failure with one message. out is assigned only after
// every check has passed, so a refused file leaves out as it was.
bool ParseBackupJson(const QByteArray& json, TSettingsBackup& out, QString* error)
{
    TFieldReader read(error);
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
    // A syntax error reports the parser's reason and the byte offset where it stopped.
    if (e.error != QJsonParseError::NoError)
        return read.fail(QStringLiteral("not a JSON object (%1 at byte %2)").arg(e.errorString()).arg(e.offset));
    if (!doc.isObject()) return read.fail(QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    // The duplicate scan runs only after the text has parsed, since it relies on well-formed JSON
    // to tell keys from values.
    if (const QString twice = firstDuplicateKey(json); !twice.isEmpty())
        return read.fail(QStringLiteral("the key \"%1\" appears twice").arg(twice));
    const QJsonValue regsValue = root.value(QStringLiteral("registers"));
    // A "registers" field of another type is refused with a different message from one that is
    // absent or empty.
    if (!regsValue.isUndefined() && !regsValue.isObject())
        return read.fail(QStringLiteral("\"registers\" is not an object"));
    if (!regsValue.isObject() || regsValue.toObject().isEmpty())
        return read.fail(QStringLiteral("no \"registers\" object"));
    TSettingsBackup b;
    QString format, time;
    // An absent field leaves these defaults. An absent cabinet leaves an empty object, so address,
    // type, rating and version keep the values of a fresh TSettingsBackup.
    int formatVersion = FormatVersion;
    QJsonObject cabinet, names;
    if (!read.text(root, "format", QStringLiteral("format"), format) ||
        !read.integer(root, "formatVersion", QStringLiteral("formatVersion"), 1, 65535, formatVersion) ||
        !read.text(root, "time", QStringLiteral("time"), time) ||
        !read.object(root, "names", QStringLiteral("names"), names) ||
        !read.object(root, "cabinet", QStringLiteral("cabinet"), cabinet) ||
        !read.integer(cabinet, "address", QStringLiteral("cabinet.address"), 1, MaxDevAddr, b.address) ||
        !read.text(cabinet, "type", QStringLiteral("cabinet.type"), b.type) ||
        !read.integer(cabinet, "rating", QStringLiteral("cabinet.rating"), 0, 65535, b.rating) ||
        !read.text(cabinet, "version", QStringLiteral("cabinet.version"), b.version))
        return false;
    // The names are not kept in the result, but each one must still be a text.
    for (auto it = names.begin(); it != names.end(); ++it)
        if (!it.value().isString())
            return read.fail(QStringLiteral("\"names.%1\" is not a text").arg(it.key()));
    // An absent or unreadable time gives an invalid date-time rather than a refusal.
    b.takenAt = QDateTime::fromString(time, Qt::ISODate);
    const QJsonObject regs = regsValue.toObject();
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        bool ok = false;
        const int reg = it.key().toInt(&ok);
        // A key such as "040001" converts to 40001 but is not that number's own text, so it is
        // refused; "0" is refused as below 1.
        if (!ok || reg < 1 || reg > 65535 || it.key() != QString::number(reg))
            return read.fail(QStringLiteral("\"%1\" is not a register number").arg(it.key()));
        // A backup holds the blocks the tool reads and nothing else; any other register was put
        // there by hand or by another program, and what it means on this cabinet is not known.
        if (!IsBackupRegister(reg))
            return read.fail(QStringLiteral("register %1 is not one of the settings a backup holds").arg(reg));
        // A non-number reads as -1 and is refused; 65535 passes, while 65536 and 1.5 do not.
        const double v = it.value().toDouble(-1);
        if (!it.value().isDouble() || v < 0 || v > 65535 || v != double(int(v)))
            return read.fail(QStringLiteral("register %1 holds no value from 0 to 65535").arg(reg));
        b.registers[reg] = static_cast<uint16_t>(v);
    }
    out = b;
    return true;
}

// Checks the path before opening it. A missing file, a link whose target is missing, a folder and
// any other non-regular file each get their own message, and every message starts with the quoted
// path.
bool ReadBackupFile(const QString& path, TSettingsBackup& backup, QString* error)
{
    // A backup file is a few kilobytes; anything far larger is not one.
    constexpr qint64 MaxBackupBytes = 4 * 1024 * 1024;
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("\"%1\": %2").arg(path, why);
        return false;
    };
    const QFileInfo info(path);
    // A link to nothing fails exists() but is still a link, which tells it apart from a path with
    // nothing at all.
    if (!info.exists() && !info.isSymLink()) return fail(QStringLiteral("no such file"));
    if (!info.exists()) return fail(QStringLiteral("no such file (a link to nothing)"));
    if (info.isDir()) return fail(QStringLiteral("is a folder"));
    if (!info.isFile()) return fail(QStringLiteral("is not a regular file"));
    if (info.size() > MaxBackupBytes) return fail(QStringLiteral("too large for a settings backup"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
    // Reads at most one byte past the limit, so a file that grew after the size check is still
    // refused without being read whole.
    const QByteArray bytes = f.read(MaxBackupBytes + 1);
    if (f.error() != QFileDevice::NoError) return fail(f.errorString());
    if (bytes.size() > MaxBackupBytes) return fail(QStringLiteral("too large for a settings backup"));
    QString why;
    if (!ParseBackupJson(bytes, backup, &why)) {
        // A parse failure gets its own wording, with the parser's reason after the path.
        if (error) *error = QStringLiteral("\"%1\" is not a settings backup: %2").arg(path, why);
        return false;
    }
    return true;
}

// Passes everything to TFileWriter::WriteWhole; its result and any message in error come from that
// writer.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    return TFileWriter::WriteWhole(path, bytes, error);
}
