// Every command's output is UTF-8, each character encoded once: the snapshot's JSON, the value
// log's header, the restore lines' captions, the backup file, the record CSV export and the
// metrics text. A text built from a UTF-8 literal through Latin-1 writes "°C" as "Â°C".
#include "cli/uMetricsSnapshot.h"
#include "cli/uMetricsText.h"
#include "model/UShareData.h"
#include "model/uCabinetValues.h"
#include "model/uSettingsBackup.h"
#include "model/uSnapshotJson.h"
#include "model/uValueColumns.h"
#include "store/uRecordDb.h"
#include "store/uRecordFiles.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct TOutputCase {
    const char* name;
    int language; // the operator's language flag while it is made
    std::function<QByteArray()> make;
    std::vector<const char*> holds; // UTF-8 texts it must hold, each encoded once
};

bool validUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder.decode(bytes));
    return !decoder.hasError();
}

// A UTF-8 text read as Latin-1 and written as UTF-8 again.
QByteArray twiceEncoded(const char* utf8) { return QString::fromLatin1(utf8).toUtf8(); }

// The record list exported with its texts (the analysis form).
QByteArray recordCsv()
{
    QTemporaryDir dir;
    TRecordDb db;
    db.SetFilePath(dir.filePath(QStringLiteral("record.mdb")));
    if (!db.OpenRecordDb()) return "database not opened";
    TRecordData r;
    r.DevID = 1;
    r.RecNo = 1;
    r.Year = 2024;
    r.Month = 3;
    r.Day = 4;
    r.UpsState = 4; // "Online" / "市电状态"
    r.EventNo = 5;  // "On Line" / "在线输出状态"
    r.AlarmNo = 22; // "Battery under voltage" / "电池电压低"
    r.Temperature = 25;
    if (!db.StoreRecord(r).stored) return "record not stored";
    QString error;
    const QString path = dir.filePath(QStringLiteral("UpsRecord.csv"));
    if (!ExportRecordsCsv(db, path, true, &error)) return error.toUtf8();
    db.Close();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("csv not read");
}

TEST(OutputEncoding, EveryCommandsOutputIsUtf8EncodedOnce)
{
    const std::vector<TOutputCase> cases = {
        {"--snapshot JSON",
         0,
         [] {
             TCabinetValues values;
             values.UpsData.BattTemp = 25.3;
             return SnapshotJson(values, TSnapshotContext{});
         },
         {"\"unit\": \"°C\""}},
        {"--snapshot JSON, Chinese",
         1,
         [] {
             TCabinetValues values;
             values.UpsData.Status.CmmStaL = 0x8000; // standby: "待机状态"
             values.UpsData.SysState = 1;
             return SnapshotJson(values, TSnapshotContext{});
         },
         {"°C", "待机状态"}},
        {"--log-values header",
         0,
         [] { return ValueLogHeader(AllValueColumns()).toUtf8(); },
         {"BattTemp (°C)", "InsideTemp (°C)"}},
        {"--restore line caption, Chinese",
         1,
         [] { return BackupRegisterCaption(51061).toUtf8(); },
         {"电池时间上限(小时)"}},
        {"--backup file",
         0,
         [] {
             TSettingsBackup backup;
             backup.type = QStringLiteral("ZYR");
             backup.version = QStringLiteral("V1.0 – β");
             return BackupJson(backup);
         },
         {"V1.0 – β"}},
        {"CSV export, Chinese", 1, [] { return recordCsv(); }, {"市电状态", "电池电压低"}},
        {"CSV export, English", 0, [] { return recordCsv(); }, {"Battery under voltage"}},
        {"metrics text",
         0,
         [] {
             TMetricsSnapshot s;
             TMetricsCabinet c = MetricsCabinet(1, TUpsData{}, TMetricsBlocks{});
             c.Up = true;
             c.Type = QStringLiteral("ZYR°");
             c.Version = QStringLiteral("版本 2");
             s.Cabinets.push_back(c);
             return MetricsText(s);
         },
         {"type=\"ZYR°\"", "version=\"版本 2\""}},
    };
    for (const TOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAll();
        LocalPara.Language = c.language;
        const QByteArray out = c.make();
        EXPECT_TRUE(validUtf8(out)) << out.toStdString();
        // "Ã" or "Â" before a second byte is the mark of a text encoded twice.
        EXPECT_FALSE(out.contains("\xC3\x82") || out.contains("\xC3\xA2") || out.contains("\xC3\xA6"))
            << out.toStdString();
        for (const char* text : c.holds) {
            EXPECT_TRUE(out.contains(text)) << text << " in " << out.toStdString();
            if (twiceEncoded(text) != QByteArray(text))
                EXPECT_FALSE(out.contains(twiceEncoded(text))) << text;
        }
    }
    ResetAll();
}

} // namespace
