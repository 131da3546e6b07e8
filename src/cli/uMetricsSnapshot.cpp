/*
 * Turns what the link stored for one cabinet into the metrics' structures. MetricsCabinet copies
 * the UPS record and fills the state and alarms only once the status block has been read, and the
 * configured module count only once the parameters have. MetricsConditions derives yes/no
 * conditions from that state and those alarms. AddMetricsModule keeps a cabinet's modules sorted
 * by number, one entry each. SetMetricsIdentification takes type, rating and version from the
 * configuration bytes function 43 returns.
 */
#include "cli/uMetricsSnapshot.h"

#include "model/uActiveAlarms.h"
#include "model/uDataFunc.h"

#include <algorithm>

namespace {

// Where function 43 puts the identification among the configuration bytes.
constexpr int VersionAt = 25, VersionWidth = 10;
constexpr int TypeAt = 41, TypeWidth = 3;
constexpr int RatingHighAt = 45, RatingLowAt = 46;

// Running-state codes as the status words give them.
constexpr int StateBypass = 3, StateOnline = 4, StateBattery = 5, StateSelfTest = 6, StateEco = 8,
              StateMaintainBypass = 10, StateNoLink = 15;
// Alarm codes of a battery near its end.
constexpr int AlarmBatteryUnderVoltage = 22, AlarmBatteryLowWarning = 24;
// CmmStaL bit 15: the block holds data.
constexpr uint16_t BlockValidBit = 0x8000;

} // namespace

TMetricsCabinet MetricsCabinet(int address, const TUpsData& data, const TMetricsBlocks& read)
{
    TMetricsCabinet c;
    c.Address = address;
    c.Read = read;
    c.Data = data;
    if (read.Status) {
        c.State = DecodeState(data.Status);
        // A condition both the rectifier's and the monitor's words report is one alarm.
        QList<int> codes = ActiveAlarmCodes(data.Status) + SystemAlarmCodes(data.Status);
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        for (int code : codes) c.Alarms.push_back({code, AlarmTextEnglish(code)});
    }
    if (read.Parameters) c.ModulesConfigured = data.Para40003;
    return c;
}

std::optional<TMetricsConditions> MetricsConditions(const TMetricsCabinet& c)
{
    // Without a status read, or with state 15, there is no condition at all rather than every
    // condition false.
    if (!c.Read.Status || c.State == StateNoLink) return std::nullopt;
    TMetricsConditions k;
    k.OnBattery = c.State == StateBattery;
    k.OnBypass = c.State == StateBypass || c.State == StateMaintainBypass;
    // Any of these six states counts as the load powered.
    k.LoadPowered = c.State == StateOnline || c.State == StateBattery || c.State == StateSelfTest ||
                    c.State == StateBypass || c.State == StateMaintainBypass || c.State == StateEco;
    for (const TMetricsAlarm& a : c.Alarms)
        if (a.Code == AlarmBatteryUnderVoltage || a.Code == AlarmBatteryLowWarning) k.BatteryLow = true;
    return k;
}

int PresentModuleCount(const TMetricsCabinet& c)
{
    int n = 0;
    for (const TMetricsModule& m : c.Modules)
        if (m.Data.Status.CmmStaL & BlockValidBit) ++n;
    return n;
}

void AddMetricsModule(TMetricsCabinet& cabinet, int number, const TModuleData& data)
{
    // Numbers outside 1..ModuleCount are ignored.
    if (number < 1 || number > ModuleCount) return;
    // A module read again replaces its entry; with {1, 4} present, module 3 is inserted between
    // them.
    auto at = std::lower_bound(cabinet.Modules.begin(), cabinet.Modules.end(), number,
                               [](const TMetricsModule& m, int n) { return m.Number < n; });
    if (at != cabinet.Modules.end() && at->Number == number)
        at->Data = data;
    else
        cabinet.Modules.insert(at, TMetricsModule{number, data});
}

void SetMetricsIdentification(TMetricsCabinet& cabinet, const uint8_t* cfg, bool typeRead, bool versionRead)
{
    if (typeRead) {
        cabinet.Type = FieldText(cfg + TypeAt, TypeWidth).trimmed();
        // The rating is two bytes, high first: 0x01 and 0x2C give 256 + 44 = 300.
        cabinet.Rating = 256 * cfg[RatingHighAt] + cfg[RatingLowAt];
    }
    if (versionRead) cabinet.Version = FieldText(cfg + VersionAt, VersionWidth).trimmed();
}

const std::vector<int>& MetricsStateCodes()
{
    // Built once on first call; the same vector is returned each time.
    static const std::vector<int> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15};
    return codes;
}
