// Metrics for Prometheus: the snapshot built from the records the poll stores, its text in the
// exposition format (judged by promtool), the HTTP server's routes and its behaviour under many
// scrapes at once, and the shipped Prometheus and systemd files.
#include "cli/uCmdLine.h"
#include "cli/uMetricsServer.h"
#include "cli/uMetricsSnapshot.h"
#include "cli/uMetricsText.h"
#include "cli/uProcessMetrics.h"
#include "model/UShareData.h"
#include "model/uCabinetValues.h"
#include "model/uDataFunc.h"
#include "model/uUpsInfo.h"
#include "support/HttpProbe.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Builds metric snapshots from cabinet records filled through TCabinetValues register stores,
// renders them with MetricsText, and checks the exact sample lines, which families appear or
// vanish, label escaping and the one-hot state series. Where promtool and systemd-analyze are
// installed, they judge the text, the alert rules, the scrape configuration and the shipped unit
// templates. MetricsServerTest starts a TMetricsServer on a free local port whose providers read
// the fixture's snapshot and linkRuns at request time, so a test can change them between requests.
// fullSnapshot, samplesWith and runTool serve most tests, and MetricsTest calls ResetAll around
// each test because several tests change LocalPara.Language.
const QString sourceDir = QStringLiteral(ZYR_SOURCE_DIR);
// Both promtool's rule check and the textual checks of
// AlertRulesMatchOnlyStateCodesTheTextWritesAndNeverItsWords read this one file, so the two always
// judge the same rules.
const QString alertRules = sourceDir + QStringLiteral("/packaging/prometheus/zyrtool-alerts.yml");

// Raw register values of a cabinet on battery, stored through the register map as the codec
// stores a reply, so that every value is scaled as it is in the running tool.
const std::vector<std::pair<int, uint16_t>> cabinetRegisters = {
    {30001, 2301},
    {30002, 2298},
    {30003, 2305},
    {30004, 500},
    {30005, 125},
    {30006, 126},
    {30007, 127},
    {30008, 98},
    {30009, 97},
    {30010, 99},
    {30011, 2200},
    {30012, 2201},
    {30013, 2202},
    {30014, 499},
    {30015, 101},
    {30016, 102},
    {30017, 103},
    {30018, 123},
    {30019, 124},
    {30020, 125},
    {30021, 563},
    {30022, 570},
    {30023, 0},
    {30027, 2297},
    {30028, 2298},
    {30029, 2299},
    {30030, 501},
    {30031, 2701},
    {30032, 2702},
    {30033, 34},
    {30034, 35},
    {30035, 0},
    {30036, 1},
    {30037, 87},
    {30038, 45},
    {30039, 253},
    {30040, 315},
    {30043, 1234},
    // Status words: data valid, inverter supplying from the battery (state 5), and two alarms
    // that do not make it a fault: battery reverse (code 18) and feedback protection (code 50).
    {30082, 0x4000},
    {30083, 0x8000},
    {30084, 0x0700},
    {30087, 0x4000},
    {30089, 0x0100},
    {30090, 0x1234},
    {40003, 4}};

// Module m's place (1..50) as a register number.
int moduleRegister(int m, int place) { return 30101 + 50 * (m - 1) + place - 1; }

// Returns a copy of the UpsData record inside a local TCabinetValues, after every pair in
// cabinetRegisters has gone through StoreRegister, so scaling and status decoding match the
// running tool. For example, 30001 holding 2301 becomes an input voltage of 230.1.
TUpsData storedCabinet()
{
    TCabinetValues values;
    TUpsData& record = values.UpsData;
    // The pairs are stored in table order. The record is read only after the whole table is in, so
    // the order of the entries does not change the result.
    for (const auto& r : cabinetRegisters) values.StoreRegister(r.first, r.second);
    return record;
}

// Fills the identification area of a zeroed cfg buffer the way SetMetricsIdentification reads it:
// the type text at offset 41, the version text at offset 25, and the rating as a big-endian 16-bit
// value in bytes 45 and 46.
void putIdentification(uint8_t* cfg, const char* type, int rating, const char* version)
{
    // No terminator is copied. The caller's buffer must already be zeroed (both callers use = {})
    // so the text ends where it should. Type and version must also be short enough not to overrun
    // the next field.
    std::memcpy(cfg + 41, type, std::strlen(type));
    // Rating 0x0190 puts 0x01 in byte 45 and 0x90 in byte 46, which reads back as 400. Rating 200
    // puts 0 and 200.
    cfg[45] = static_cast<uint8_t>(rating >> 8);
    cfg[46] = static_cast<uint8_t>(rating & 0xFF);
    std::memcpy(cfg + 25, version, std::strlen(version));
}

// Address 1 answered everything, address 2 never answered, address 3 answered only the
// identification and lost the line since.
TMetricsSnapshot fullSnapshot()
{
    // Cabinet 1 is up with all three blocks read, cabinet 2 is left as MetricsCabinet makes it
    // with nothing read, and cabinet 3 has only type and rating plus an old last reply.
    // TextNamesLabelsAndBaseUnits expects this mix line by line.
    TMetricsSnapshot s;
    TMetricsCabinet one = MetricsCabinet(1, storedCabinet(), TMetricsBlocks{true, true, true});
    one.Up = true;
    // The text shows times in seconds: 1765450000250 ms is written as 1765450000.25, and
    // LastPollMs below as 1765450001.5.
    one.LastReplyMs = int64_t(1765450000250);
    one.LastPollMs = int64_t(1765450001500);
    one.Requests = 120;
    one.Errors = 7;
    // Rating 200 and version V1.02 appear in the expected zyr_info line for address 1.
    uint8_t cfg[CfgSize] = {};
    putIdentification(cfg, "ZYR", 200, "V1.02");
    SetMetricsIdentification(one, cfg, true, true);
    TCabinetValues values;
    // Module 3 is added before module 1 so the text test can show that AddMetricsModule sorts by
    // number and does not keep arrival order.
    for (int m : {3, 1}) {
        for (int p = 0; p < 3; ++p)
            values.StoreRegister(moduleRegister(m, 6 + p), uint16_t(10 * m + 46 + p));
        // Module 1 is there and online; module 3's place is empty (its data-valid bit is clear).
        if (m == 1) {
            // 0x8000 in CmmStaL is the data-valid bit, so module 1 counts as present. Module 3,
            // which gets no status words, shows state code 15 ("no link") and leaves
            // zyr_modules_present at 1.
            values.StoreRegister(moduleRegister(m, 12), 0x4400); // CmmStaH
            values.StoreRegister(moduleRegister(m, 13), 0x8000); // CmmStaL
            values.StoreRegister(moduleRegister(m, 14), 0x0700); // InvStaH
        }
        // values.ModuleData is indexed by module number, and one TCabinetValues holds both
        // modules. Places 6 to 8 get 10*m+46+p: module 1 gets 56, 57 and 58, which read as 5.6,
        // 5.7 and 5.8 A; module 3 gets 76, 77 and 78.
        AddMetricsModule(one, m, values.ModuleData[m]);
    }
    s.Cabinets.push_back(one);

    // The tests expect zyr_up of 0 for this cabinet and no value families, so nothing here sets
    // Up.
    TMetricsCabinet two = MetricsCabinet(2, TUpsData{}, TMetricsBlocks{});
    s.Cabinets.push_back(two);

    TMetricsCabinet three = MetricsCabinet(3, TUpsData{}, TMetricsBlocks{});
    uint8_t cfg3[CfgSize] = {};
    putIdentification(cfg3, "ZYR", 60, "V2.0");
    // Only type and rating are marked as read, not version. Since Up stays false, no zyr_info line
    // is expected for address 3 even though some identification is known.
    SetMetricsIdentification(three, cfg3, true, false);
    // The last reply still shows for a cabinet that is down, as 1765449000 seconds.
    three.LastReplyMs = int64_t(1765449000000);
    s.Cabinets.push_back(three);

    // The four fields come out as zyr_link_requests_total, replies, errors and reopens: 1000, 950,
    // 50 and 2.
    s.Link = TMetricsLink{1000, 950, 50, 2};
    TProcessMetrics process;
    process.CpuSeconds = 1.25;
    // The text must write 5.0e7 as 50000000 without an exponent, as the expected
    // process_resident_memory_bytes line shows.
    process.ResidentBytes = 5.0e7;
    process.VirtualBytes = 3.0e8;
    process.OpenFds = 11;
    process.MaxFds = 1024;
    process.StartTimeSeconds = 1765440000.5;
    s.Process = process;
    return s;
}

QStringList lines(const QByteArray& text)
{
    // SkipEmptyParts drops the empty piece after the final newline, so a list comparison never
    // trips on it.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The sample lines of a text whose labels include every given label (name="value" as written).
QStringList samplesWith(const QByteArray& text, const QString& family, const QStringList& labels)
{
    // A line counts only if the family name is followed by '{' or a space. That keeps zyr_up from
    // matching zyr_up_other, and HELP or TYPE comments from matching at all.
    QStringList found;
    for (const QString& line : lines(text)) {
        if (!line.startsWith(family + QLatin1Char('{')) && !line.startsWith(family + QLatin1Char(' ')))
            continue;
        bool all = true;
        // Labels are matched as substrings of the whole line. Writing them with both quotes, as
        // address="1", keeps address="10" from matching. An empty list returns every sample of the
        // family.
        for (const QString& label : labels) all = all && line.contains(label);
        if (all) found << line;
    }
    return found;
}

// started is false when the program never launched. exitCode stays -1 unless the process ended
// normally, so a crash cannot pass as status 0.
struct TToolRun {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

TToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    TToolRun run;
    QProcess p;
    p.start(program, args);
    // A tool that fails to start within 10 s gives started false and exitCode -1, so callers
    // assert on started before reading the status.
    if (!p.waitForStarted(10000)) return run;
    run.started = true;
    // The input goes to the tool's standard input, and closing the write channel gives it end of
    // file. promtool check metrics reads the text this way.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // exitCode() means nothing after a crash, so a crashed run gets -1 and any EXPECT_EQ against 0
    // fails.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Returns an empty string when promtool is not on PATH. The promtool tests assert on that with a
// hint instead of skipping.
QString promtool() { return QStandardPaths::findExecutable(QStringLiteral("promtool")); }

class MetricsTest : public ::testing::Test {
protected:
    // ResetAll runs before and after each test. The tests change LocalPara.Language and read
    // TestSlots and TestCommDebug, which outlive a single test.
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
};

// ---- the snapshot --------------------------------------------------------------------------

TEST_F(MetricsTest, SnapshotDecodesStateAlarmsInEnglishAndTheModuleNumber)
{
    // State and alarm names are checked in English with the language set to 1, so decoding must
    // not follow the operator's language.
    LocalPara.Language = 1; // the operator reads Chinese; labels stay English
    // The three flags say which blocks were read: values, status and parameters.
    const TMetricsCabinet c = MetricsCabinet(1, storedCabinet(), TMetricsBlocks{true, true, true});
    EXPECT_EQ(c.State, 5);
    ASSERT_EQ(c.Alarms.size(), 2u);
    EXPECT_EQ(c.Alarms[0].Code, 18);
    EXPECT_EQ(c.Alarms[0].Name, QStringLiteral("Battery reverse"));
    EXPECT_EQ(c.Alarms[1].Code, 50);
    EXPECT_EQ(c.Alarms[1].Name, QStringLiteral("Feedback protection"));
    ASSERT_TRUE(c.ModulesConfigured.has_value());
    // Register 40003 is 4 in cabinetRegisters, and MetricsCabinet takes the configured module
    // count from it when the parameter block has been read.
    EXPECT_EQ(*c.ModulesConfigured, 4);
    // Values are scaled on store: the raw 2301 at 30001 reads back as 230.1 V.
    EXPECT_DOUBLE_EQ(c.Data.InVolt[0], 2301 * 0.1);

    // The same record with its status and parameter blocks never answered.
    const TMetricsCabinet v = MetricsCabinet(1, storedCabinet(), TMetricsBlocks{true, false, false});
    EXPECT_TRUE(v.Alarms.empty());
    EXPECT_FALSE(v.ModulesConfigured.has_value());
}

TEST_F(MetricsTest, SnapshotKeepsEachModuleOnceInNumberOrderAndTheIdentificationReadSoFar)
{
    // A cabinet with nothing read serves as an empty holder to test AddMetricsModule and
    // SetMetricsIdentification on their own.
    TMetricsCabinet c = MetricsCabinet(1, TUpsData{}, TMetricsBlocks{});
    TModuleData a, b;
    a.InvCurr[0] = 1.5;
    b.InvCurr[0] = 2.5;
    AddMetricsModule(c, 7, a);
    AddMetricsModule(c, 2, a);
    // A module number added a second time replaces the earlier entry rather than adding one:
    // module 7 ends with b's 2.5, not a's 1.5.
    AddMetricsModule(c, 7, b); // read again: replaces
    // Module numbers 0 and 33 are both dropped, leaving only modules 2 and 7.
    AddMetricsModule(c, 0, a); // no such module
    AddMetricsModule(c, 33, a);
    ASSERT_EQ(c.Modules.size(), 2u);
    EXPECT_EQ(c.Modules[0].Number, 2);
    EXPECT_EQ(c.Modules[1].Number, 7);
    EXPECT_DOUBLE_EQ(c.Modules[1].Data.InvCurr[0], 2.5);

    uint8_t cfg[CfgSize] = {};
    putIdentification(cfg, "ZYR", 0x0190, "V3.10");
    // With the type flag false and the version flag true, only Version is set. Type and Rating
    // stay empty rather than zero or blank.
    SetMetricsIdentification(c, cfg, false, true);
    EXPECT_FALSE(c.Type.has_value());
    EXPECT_FALSE(c.Rating.has_value());
    EXPECT_EQ(c.Version.value_or(QString()), QStringLiteral("V3.10"));
    // The second call sets type and rating from the same buffer: 0x0190 reads back as 400.
    SetMetricsIdentification(c, cfg, true, false);
    EXPECT_EQ(c.Type.value_or(QString()), QStringLiteral("ZYR"));
    EXPECT_EQ(c.Rating.value_or(-1), 400);
}

// ---- the text ------------------------------------------------------------------------------

TEST_F(MetricsTest, TextNamesLabelsAndBaseUnits)
{
    // Even with language 1, the expected state and alarm labels are the English texts.
    LocalPara.Language = 1; // states and alarms are named in English whatever the operator reads
    const QByteArray text = MetricsText(fullSnapshot());
    const QStringList all = lines(text);
    // Each entry must appear as a whole line somewhere in the text. Order is not checked here,
    // except for modules below. Phase, pole, direction and sensor labels split the multi-value
    // fields into one series each.
    const char* const expected[] = {
        "zyr_up{address=\"1\"} 1",
        "zyr_up{address=\"2\"} 0",
        "zyr_up{address=\"3\"} 0",
        "zyr_info{address=\"1\",type=\"ZYR\",rating=\"200\",version=\"V1.02\"} 1",
        "zyr_last_reply_timestamp_seconds{address=\"1\"} 1765450000.25",
        "zyr_last_reply_timestamp_seconds{address=\"3\"} 1765449000",
        "zyr_input_voltage_volts{address=\"1\",phase=\"A\"} 230.1",
        "zyr_input_voltage_volts{address=\"1\",phase=\"C\"} 230.5",
        "zyr_input_current_amperes{address=\"1\",phase=\"B\"} 12.6",
        "zyr_input_power_factor{address=\"1\",phase=\"A\"} 0.98",
        "zyr_input_power_factor{address=\"1\",phase=\"B\"} 0.97",
        "zyr_battery_charge_ratio{address=\"1\"} 0.87",
        "zyr_running_seconds_total{address=\"1\"} 4442400",
        "zyr_on_battery{address=\"1\"} 1",
        "zyr_on_bypass{address=\"1\"} 0",
        "zyr_load_powered{address=\"1\"} 1",
        "zyr_battery_low{address=\"1\"} 0",
        "zyr_module_state{address=\"1\",module=\"1\",state=\"Online\",code=\"4\"} 1",
        "zyr_module_state{address=\"1\",module=\"3\",state=\"no link\",code=\"15\"} 1",
        "zyr_module_state{address=\"1\",module=\"3\",state=\"Online\",code=\"4\"} 0",
        "zyr_last_poll_timestamp_seconds{address=\"1\"} 1765450001.5",
        "zyr_requests_total{address=\"1\"} 120",
        "zyr_request_errors_total{address=\"1\"} 7",
        "zyr_requests_total{address=\"2\"} 0",
        "# TYPE zyr_requests_total counter",
        "# TYPE zyr_running_seconds_total counter",
        "process_cpu_seconds_total 1.25",
        "process_resident_memory_bytes 50000000",
        "process_virtual_memory_bytes 300000000",
        "process_open_fds 11",
        "process_max_fds 1024",
        "process_start_time_seconds 1765440000.5",
        "# TYPE process_cpu_seconds_total counter",
        "zyr_input_frequency_hertz{address=\"1\"} 50",
        "zyr_output_voltage_volts{address=\"1\",phase=\"B\"} 220.1",
        "zyr_output_current_amperes{address=\"1\",phase=\"C\"} 10.3",
        "zyr_output_frequency_hertz{address=\"1\"} 49.9",
        "zyr_output_active_power_watts{address=\"1\",phase=\"A\"} 12300",
        "zyr_output_active_power_watts{address=\"1\",phase=\"C\"} 12500",
        "zyr_load_ratio{address=\"1\",phase=\"A\"} 0.563",
        "zyr_load_ratio{address=\"1\",phase=\"B\"} 0.57",
        "zyr_load_ratio{address=\"1\",phase=\"C\"} 0",
        "zyr_bypass_voltage_volts{address=\"1\",phase=\"C\"} 229.9",
        "zyr_bypass_frequency_hertz{address=\"1\"} 50.1",
        "zyr_battery_voltage_volts{address=\"1\",pole=\"positive\"} 270.1",
        "zyr_battery_voltage_volts{address=\"1\",pole=\"negative\"} 270.2",
        "zyr_battery_current_amperes{address=\"1\",pole=\"positive\",direction=\"discharge\"} 3.4",
        "zyr_battery_current_amperes{address=\"1\",pole=\"negative\",direction=\"discharge\"} 3.5",
        "zyr_battery_current_amperes{address=\"1\",pole=\"negative\",direction=\"charge\"} 0.1",
        "zyr_battery_remaining_seconds{address=\"1\"} 2700",
        "zyr_temperature_celsius{address=\"1\",sensor=\"battery\"} 25.3",
        "zyr_temperature_celsius{address=\"1\",sensor=\"inside\"} 31.5",
        "zyr_state{address=\"1\",state=\"Battery Status\",code=\"5\"} 1",
        "zyr_state{address=\"1\",state=\"Online\",code=\"4\"} 0",
        "zyr_status_word{address=\"1\",word=\"1\"} 16384",
        "zyr_status_word{address=\"1\",word=\"2\"} 32768",
        "zyr_status_word{address=\"1\",word=\"4\"} 16384",
        "zyr_status_word{address=\"1\",word=\"5\"} 1792",
        "zyr_status_word{address=\"1\",word=\"8\"} 256",
        "zyr_status_word{address=\"1\",word=\"9\"} 4660",
        "zyr_status_word{address=\"1\",word=\"10\"} 0",
        "zyr_alarm_active{address=\"1\",code=\"18\",name=\"Battery reverse\"} 1",
        "zyr_alarm_active{address=\"1\",code=\"50\",name=\"Feedback protection\"} 1",
        "zyr_modules_configured{address=\"1\"} 4",
        "zyr_modules_present{address=\"1\"} 1",
        "zyr_module_output_current_amperes{address=\"1\",module=\"1\",phase=\"A\"} 5.6",
        "zyr_module_output_current_amperes{address=\"1\",module=\"3\",phase=\"B\"} 7.7",
        "zyr_link_requests_total 1000",
        "zyr_link_replies_total 950",
        "zyr_link_errors_total 50",
        "zyr_link_reopens_total 2",
        "# TYPE zyr_link_errors_total counter",
        "# TYPE zyr_input_voltage_volts gauge",
    };
    // contains() compares whole lines, so a value written with more digits, as 230.10 instead of
    // 230.1, fails.
    for (const char* line : expected) EXPECT_TRUE(all.contains(QString::fromUtf8(line))) << line;

    // Exactly the series of the snapshot, no more: ten status words, two alarms, two modules.
    EXPECT_EQ(samplesWith(text, "zyr_status_word", {}).size(), 10);
    EXPECT_EQ(samplesWith(text, "zyr_alarm_active", {}).size(), 2);
    EXPECT_EQ(samplesWith(text, "zyr_module_output_current_amperes", {}).size(), 6);
    // Modules come in number order, each with its own values.
    const QStringList modules = samplesWith(text, "zyr_module_output_current_amperes", {"phase=\"A\""});
    ASSERT_EQ(modules.size(), 2);
    EXPECT_TRUE(modules[0].contains("module=\"1\""));
    // Module 3's phase A current is (10*3+46+0)*0.1 = 7.6, so each module carries its own values.
    EXPECT_TRUE(modules[1].endsWith(" 7.6"));
}

TEST_F(MetricsTest, TextLeavesOutEveryValueNeverRead)
{
    // Which families one address that answers shows after answering only some blocks.
    struct Case {
        const char* name;
        TMetricsBlocks read;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // With no block read, only zyr_up is left. With the status block alone, the condition gauges
    // show but nothing that needs values or parameters does, and the reverse holds for the other
    // cases.
    const std::vector<Case> cases = {
        {"nothing",
         {},
         {"zyr_up"},
         {"zyr_input_voltage_volts", "zyr_state", "zyr_status_word", "zyr_modules_configured", "zyr_info",
          "zyr_last_reply_timestamp_seconds", "zyr_battery_remaining_seconds", "zyr_on_battery",
          "zyr_battery_charge_ratio", "zyr_modules_present"}},
        {"values only",
         {true, false, false},
         {"zyr_up", "zyr_input_voltage_volts", "zyr_temperature_celsius", "zyr_battery_remaining_seconds",
          "zyr_battery_charge_ratio", "zyr_input_power_factor", "zyr_running_seconds_total"},
         {"zyr_state", "zyr_status_word", "zyr_alarm_active", "zyr_modules_configured", "zyr_on_battery",
          "zyr_load_powered"}},
        {"status only",
         {false, true, false},
         {"zyr_state", "zyr_status_word", "zyr_alarm_active", "zyr_on_battery", "zyr_on_bypass",
          "zyr_load_powered", "zyr_battery_low"},
         {"zyr_input_voltage_volts", "zyr_load_ratio", "zyr_temperature_celsius", "zyr_modules_configured",
          "zyr_battery_charge_ratio"}},
        {"parameters only",
         {false, false, true},
         {"zyr_modules_configured"},
         {"zyr_input_voltage_volts", "zyr_state", "zyr_status_word", "zyr_on_battery"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetricsSnapshot s;
        // Every case uses the same fully stored record, so a family that vanishes does so because
        // of the read flags, not because its data is missing.
        s.Cabinets.push_back(MetricsCabinet(5, storedCabinet(), c.read));
        s.Cabinets.back().Up = true;
        const QByteArray text = MetricsText(s);
        for (const char* family : c.present)
            EXPECT_FALSE(samplesWith(text, family, {"address=\"5\""}).isEmpty()) << family;
        for (const char* family : c.absent) {
            // Absent families are checked without a label filter, so no series of that family may
            // appear at all.
            EXPECT_TRUE(samplesWith(text, family, {}).isEmpty()) << family;
            // A family with no sample has no HELP or TYPE either.
            EXPECT_FALSE(text.contains(QByteArray("# TYPE ") + family + ' ')) << family;
        }
        // The link's counters are always there.
        EXPECT_TRUE(lines(text).contains("zyr_link_requests_total 0"));
    }
}

TEST_F(MetricsTest, TextEscapesLabelValues)
{
    // Each value is paired with its expected text in the exposition format. Backslash, double
    // quote and newline are escaped; other characters, including non-ASCII ones, pass unchanged.
    const struct {
        const char* value;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"\\\"", "\\\\\\\""},
        {"中文", "中文"},
    };
    // The case "\\\"" shows the order: the backslash is doubled and the quote escaped, so \"
    // becomes \\\" rather than having a new backslash escaped again.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeLabelValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.escaped)) << c.value;

    TMetricsSnapshot s;
    // Only the status block is read, so the alarm list set below is written while no value
    // families appear.
    TMetricsCabinet cab = MetricsCabinet(1, TUpsData{}, TMetricsBlocks{false, true, false});
    cab.Up = true;
    // Setting Alarms by hand puts all three special characters into a real alarm name, which
    // checks that MetricsText applies the escaping to the name label.
    cab.Alarms = {{7, QStringLiteral("Fan \"A\" \\ fault\nnow")}};
    s.Cabinets.push_back(cab);
    EXPECT_TRUE(
        lines(MetricsText(s))
            .contains(QStringLiteral(
                "zyr_alarm_active{address=\"1\",code=\"7\",name=\"Fan \\\"A\\\" \\\\ fault\\nnow\"} 1")));
}

TEST_F(MetricsTest, StateIsOneHotOverTheNamedStates)
{
    // Every state code gives one English name, and the number of distinct names is the number of
    // zyr_state series expected for any state.
    std::set<QString> names;
    for (int code : MetricsStateCodes()) names.insert(StateTextEnglish(code));
    // For every code, the cabinet's State is set directly so each code can be rendered without the
    // status words that would produce it.
    for (int code : MetricsStateCodes()) {
        SCOPED_TRACE(code);
        TMetricsSnapshot s;
        TMetricsCabinet cab = MetricsCabinet(1, TUpsData{}, TMetricsBlocks{false, true, false});
        cab.Up = true;
        cab.State = code;
        s.Cabinets.push_back(cab);
        const QStringList states = samplesWith(MetricsText(s), "zyr_state", {});
        EXPECT_EQ(size_t(states.size()), names.size());
        // One-hot: exactly one zyr_state line has value 1, it names this code's text and code, and
        // every other line is 0.
        const QStringList on = states.filter(QRegularExpression(QStringLiteral(" 1$")));
        ASSERT_EQ(on.size(), 1);
        EXPECT_TRUE(on[0].contains(QStringLiteral("state=\"%1\"").arg(StateTextEnglish(code))))
            << on[0].toStdString();
        // The code beside the text, so that a rule never matches words.
        EXPECT_TRUE(on[0].contains(QStringLiteral("code=\"%1\"").arg(code))) << on[0].toStdString();
        EXPECT_EQ(states.filter(QRegularExpression(QStringLiteral(" 0$"))).size(), states.size() - 1);
    }
}

TEST_F(MetricsTest, ASilentCabinetShowsOnlyItsUpItsLastReplyAndTheToolsOwnCounts)
{
    // Cabinet 1 of the full snapshot has answered everything; now its last cycle went unanswered.
    TMetricsSnapshot s = fullSnapshot();
    // Up false on a cabinet whose record is still full: the record is unchanged, so any
    // suppression comes from the flag alone.
    s.Cabinets[0].Up = false;
    const QByteArray text = MetricsText(s);
    const QStringList all = lines(text);
    // zyr_up, the last reply time, the request counters and the last poll time are the tool's own
    // counts and stay while the cabinet is silent.
    EXPECT_TRUE(all.contains("zyr_up{address=\"1\"} 0"));
    EXPECT_TRUE(all.contains("zyr_last_reply_timestamp_seconds{address=\"1\"} 1765450000.25"));
    EXPECT_TRUE(all.contains("zyr_requests_total{address=\"1\"} 120"));
    EXPECT_TRUE(all.contains("zyr_last_poll_timestamp_seconds{address=\"1\"} 1765450001.5"));
    // Nothing the cabinet said: its last "Online" or "Battery Status" would look current.
    for (const char* family :
         {"zyr_info", "zyr_input_voltage_volts", "zyr_battery_remaining_seconds", "zyr_state",
          "zyr_on_battery", "zyr_on_bypass", "zyr_load_powered", "zyr_battery_low", "zyr_status_word",
          "zyr_alarm_active", "zyr_modules_present", "zyr_modules_configured", "zyr_module_state",
          "zyr_module_output_current_amperes", "zyr_battery_charge_ratio", "zyr_temperature_celsius"}) {
        // The address label limits the check to cabinet 1. Cabinets 2 and 3 of the snapshot are
        // down anyway.
        EXPECT_TRUE(samplesWith(text, family, {"address=\"1\""}).isEmpty()) << family;
    }
    // It answers again: everything is back.
    s.Cabinets[0].Up = true;
    // Setting Up back to true is enough to bring the families back, because the record was never
    // cleared.
    const QByteArray back = MetricsText(s);
    EXPECT_FALSE(samplesWith(back, "zyr_on_battery", {"address=\"1\""}).isEmpty());
    EXPECT_FALSE(samplesWith(back, "zyr_info", {"address=\"1\""}).isEmpty());
}

TEST_F(MetricsTest, ConditionGaugesFollowTheStatusWordsWhateverTheLanguage)
{
    // Status words (CmmStaH, CmmStaL, CmmAlmL, InvStaH, InvAlmH, SysAlm) and what they say.
    struct Case {
        const char* name;
        uint16_t cmmStaH, cmmStaL, cmmAlmL, invStaH, invAlmH, sysAlm;
        int state;
        int onBattery, onBypass, loadPowered, batteryLow; // -1: no gauge
    };
    // Each row sets six status words and expects the state MetricsCabinet decodes from them and
    // the four condition gauges. In the rows, 0x8000 in CmmStaL is the data-valid bit, and battery
    // low comes from CmmAlmL bit 0x0100 or 0x0400 or from SysAlm bit 0x1000. The last row clears
    // the data-valid bit, which gives state 15 and no gauges at all.
    const Case cases[] = {
        {"online", 0x4400, 0x8000, 0, 0x0700, 0, 0, 4, 0, 0, 1, 0},
        {"battery", 0x4000, 0x8000, 0, 0x0700, 0, 0, 5, 1, 0, 1, 0},
        {"battery, pre-warning", 0x4000, 0x8000, 0x0100, 0x0700, 0, 0, 5, 1, 0, 1, 1},
        {"battery, under voltage", 0x4000, 0x8000, 0x0400, 0x0700, 0, 0, 5, 1, 0, 1, 1},
        {"battery, monitor's under voltage", 0x4000, 0x8000, 0, 0x0700, 0, 0x1000, 5, 1, 0, 1, 1},
        {"self-test", 0x4200, 0x8000, 0, 0x0700, 0, 0, 6, 0, 0, 1, 0},
        {"bypass", 0, 0x8000, 0, 0x0080, 0, 0, 3, 0, 1, 1, 0},
        {"maintenance bypass", 0, 0x8000, 0, 0x2000, 0, 0, 10, 0, 1, 1, 0},
        {"standby", 0, 0x8000, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"non-output", 0, 0x8000, 0, 0x0400, 0, 0, 2, 0, 0, 0, 0},
        {"EPO", 0x2000, 0x8000, 0, 0x0700, 0, 0, 9, 0, 0, 0, 0},
        {"fault", 0x4400, 0x8000, 0, 0x0700, 0x0004, 0, 11, 0, 0, 0, 0},
        {"block not valid", 0x4000, 0, 0, 0x0700, 0, 0, 15, -1, -1, -1, -1},
    };
    // Both languages must give the same state and gauges, so the decoding must not depend on the
    // display language.
    for (int language : {0, 1}) {
        LocalPara.Language = language;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language ? " (Chinese)" : ""));
            TUpsData d;
            d.Status.CmmStaH = c.cmmStaH;
            d.Status.CmmStaL = c.cmmStaL;
            d.Status.CmmAlmL = c.cmmAlmL;
            d.Status.InvStaH = c.invStaH;
            d.Status.InvAlmH = c.invAlmH;
            d.Status.SysAlm = c.sysAlm;
            TMetricsSnapshot s;
            s.Cabinets.push_back(MetricsCabinet(2, d, TMetricsBlocks{false, true, false}));
            s.Cabinets.back().Up = true;
            // The decoded state is asserted first, so a gauge failure below is not really a state
            // failure.
            ASSERT_EQ(s.Cabinets.back().State, c.state);
            const QStringList all = lines(MetricsText(s));
            const std::pair<const char*, int> gauges[] = {{"zyr_on_battery", c.onBattery},
                                                          {"zyr_on_bypass", c.onBypass},
                                                          {"zyr_load_powered", c.loadPowered},
                                                          {"zyr_battery_low", c.batteryLow}};
            for (const auto& g : gauges) {
                // The series text is built without its value. In the -1 case, filter() then finds
                // any zyr_*{address="2"} line whatever its value.
                const QString series = QStringLiteral("%1{address=\"2\"}").arg(QLatin1String(g.first));
                if (g.second < 0)
                    EXPECT_TRUE(all.filter(series).isEmpty()) << g.first;
                else
                    EXPECT_TRUE(all.contains(QStringLiteral("%1 %2").arg(series).arg(g.second))) << g.first;
            }
        }
    }
}

TEST_F(MetricsTest, TheMonitorsAlarmWordGivesAlarmSeriesOnceEach)
{
    // codes lists the alarm codes expected, in the order the lines must appear in the text.
    struct Case {
        const char* name;
        uint16_t cmmAlmL, sysAlm;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"none", 0, 0, {}},
        {"battery fault and fire", 0, 0x8800, {51, 53}},
        {"over temperature, smoke, machine type", 0, 0x4600, {52, 54, 56}},
        // Both words report the battery's over voltage: one alarm.
        {"over voltage twice", 0x0200, 0x2000, {23}},
        {"under voltage from the monitor", 0, 0x1000, {22}},
        // Bits without an alarm code (maintenance due, 7..0) give no series.
        {"no code", 0, 0x01FF, {}},
    };
    // In each case CmmStaL has the data-valid bit and only the two alarm words change. The
    // expected codes are in ascending order, and a condition reported by both words must give a
    // single line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUpsData d;
        d.Status.CmmStaL = 0x8000;
        d.Status.CmmAlmL = c.cmmAlmL;
        d.Status.SysAlm = c.sysAlm;
        TMetricsSnapshot s;
        s.Cabinets.push_back(MetricsCabinet(1, d, TMetricsBlocks{false, true, false}));
        s.Cabinets.back().Up = true;
        const QStringList alarms = samplesWith(MetricsText(s), "zyr_alarm_active", {});
        // Comparing the count first means a missing or doubled alarm fails with the whole list
        // printed rather than an index error.
        ASSERT_EQ(size_t(alarms.size()), c.codes.size()) << alarms.join('\n').toStdString();
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(alarms[int(i)],
                      QStringLiteral("zyr_alarm_active{address=\"1\",code=\"%1\",name=\"%2\"} 1")
                          .arg(c.codes[i])
                          .arg(AlarmTextEnglish(c.codes[i])));
    }
}

TEST_F(MetricsTest, ModulesPresentCountsTheModulesThatReportValidDataNotTheSetNumber)
{
    // Para40003 holds the configured module count, which the parameter block reports as
    // zyr_modules_configured.
    TUpsData d;
    d.Para40003 = 6; // set for six modules
    TMetricsCabinet c = MetricsCabinet(1, d, TMetricsBlocks{false, false, true});
    c.Up = true;
    // Four modules are added and three have the data-valid bit: the configured 6, the 4 added and
    // the 3 present are all different, so each figure can be told apart.
    for (int m : {1, 2, 3, 4}) {
        TModuleData module;
        // Modules 1, 2 and 4 are there; place 3 is empty (the data-valid bit is clear).
        module.Status.CmmStaL = m == 3 ? 0 : 0x8000;
        AddMetricsModule(c, m, module);
    }
    // PresentModuleCount counts data-valid modules, not modules added and not Para40003.
    EXPECT_EQ(PresentModuleCount(c), 3);
    TMetricsSnapshot s;
    s.Cabinets.push_back(c);
    const QStringList all = lines(MetricsText(s));
    EXPECT_TRUE(all.contains("zyr_modules_present{address=\"1\"} 3"));
    EXPECT_TRUE(all.contains("zyr_modules_configured{address=\"1\"} 6"));
}

TEST(MetricsProcess, FiguresAreReadFromProcSelfAsClientLibrariesDo)
{
    // A stat line whose command name holds a space and a parenthesis.
    const QByteArray stat = "4242 (zyr tool) S 1 4242 4242 0 -1 4194560 900 0 0 0 150 50 0 0 20 0 3 0 "
                            "360000 123456789 2500 18446744073709551615\n";
    // The soft limit, 1024, becomes MaxFds. The hard limit, 524288, is not used.
    const QByteArray limits = "Limit                     Soft Limit           Hard Limit           Units\n"
                              "Max open files            1024                 524288               files\n";
    const QByteArray system = "cpu  1 2 3\nbtime 1765400000\nprocesses 10\n";
    // The last two arguments are clock ticks per second (100) and page size in bytes (4096). The
    // stat figures are scaled by them: utime and stime by ticks, rss by pages.
    const std::optional<TProcessMetrics> m = ParseProcessMetrics(stat, limits, system, 100, 4096);
    ASSERT_TRUE(m.has_value());
    EXPECT_DOUBLE_EQ(m->CpuSeconds, 2.0); // (150 + 50) ticks at 100 a second
    EXPECT_DOUBLE_EQ(m->VirtualBytes, 123456789.0);
    EXPECT_DOUBLE_EQ(m->ResidentBytes, 2500.0 * 4096);
    // The start time is btime plus starttime in ticks over the tick rate: 1765400000 + 360000/100
    // = 1765403600.
    EXPECT_DOUBLE_EQ(m->StartTimeSeconds, 1765400000.0 + 3600.0); // boot + 360000 ticks
    EXPECT_EQ(m->MaxFds.value_or(-1), 1024.0);
    // An unlimited soft limit has no figure.
    const QByteArray unlimited =
        "Max open files            unlimited            unlimited            files\n";
    // The dereference relies on the parse succeeding, which it does for the same stat and system
    // input as above. Only the limits text differs.
    EXPECT_FALSE(ParseProcessMetrics(stat, unlimited, system, 100, 4096)->MaxFds.has_value());
    // stat text that cannot be parsed gives no metrics at all rather than partial ones.
    EXPECT_FALSE(ParseProcessMetrics("garbage", limits, system, 100, 4096).has_value());

#ifdef Q_OS_LINUX
    // This process: it runs, holds memory and some descriptors, and started before now.
    const std::optional<TProcessMetrics> self = ReadProcessMetrics();
    ASSERT_TRUE(self.has_value());
    EXPECT_GT(self->ResidentBytes, 1e6);
    EXPECT_GT(self->VirtualBytes, self->ResidentBytes);
    // At least three descriptors, standard input, output and error, are open in any normal
    // process.
    EXPECT_GE(self->OpenFds, 3);
    // The start time must lie within the last day and no more than a second ahead, which allows
    // for rounding.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_LE(self->StartTimeSeconds, now + 1);
    EXPECT_GT(self->StartTimeSeconds, now - 24 * 3600);
#endif
}

// ---- promtool as the judge -----------------------------------------------------------------

TEST_F(MetricsTest, PromtoolFindsNoFaultInTheTextOfAFullSnapshot)
{
    // A missing promtool fails the test with a hint rather than skipping it.
    const QString tool = promtool();
    ASSERT_FALSE(tool.isEmpty()) << "promtool not found; scripts/deps.sh installs prometheus";
    // The text of fullSnapshot covers every family, so promtool sees every HELP, TYPE and label
    // set the code writes.
    const TToolRun run = runTool(tool, {"check", "metrics"}, MetricsText(fullSnapshot()));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    // The judge does judge: a counter without "_total" and a sample before its TYPE are found.
    const TToolRun bad = runTool(tool, {"check", "metrics"},
                                 "# HELP zyr_link_requests requests\n# TYPE zyr_link_requests counter\n"
                                 "zyr_link_requests 3\n");
    // The bad input has a counter named without the _total suffix. A nonzero status shows that
    // promtool rejects such input, so the pass above means something.
    EXPECT_NE(bad.exitCode, 0);
}

TEST_F(MetricsTest, PromtoolAcceptsTheAlertRulesAndTheScrapeConfiguration)
{
    const QString tool = promtool();
    ASSERT_FALSE(tool.isEmpty()) << "promtool not found; scripts/deps.sh installs prometheus";
    // check rules and check config only parse and validate the files. test rules runs the
    // unit-test cases stored next to the tests.
    const TToolRun rules = runTool(tool, {"check", "rules", alertRules});
    EXPECT_EQ(rules.exitCode, 0) << rules.out.toStdString() << rules.err.toStdString();
    const TToolRun config = runTool(
        tool, {"check", "config", sourceDir + QStringLiteral("/packaging/prometheus/zyrtool-scrape.yml")});
    EXPECT_EQ(config.exitCode, 0) << config.out.toStdString() << config.err.toStdString();
    // Each alert fires on the series it watches, and only then (tests/prometheus holds the cases).
    const TToolRun cases = runTool(
        tool, {"test", "rules", sourceDir + QStringLiteral("/tests/prometheus/zyrtool-alerts-test.yml")});
    EXPECT_EQ(cases.exitCode, 0) << cases.out.toStdString() << cases.err.toStdString();
}

TEST_F(MetricsTest, AlertRulesMatchOnlyStateCodesTheTextWritesAndNeverItsWords)
{
    // The rules are read as plain text, not as YAML, so the checks below depend on the file's
    // layout.
    QFile file(alertRules);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString rules = QString::fromUtf8(file.readAll());
    QStringList written;
    for (int code : MetricsStateCodes()) written << QString::number(code);
    int named = 0;
    // Captures the value of every code="…" or code=~"…" matcher. A regex alternation such as
    // "3|10" is split on '|' so each code is checked on its own.
    const QRegularExpression code(QStringLiteral("code=~?\"([^\"]+)\""));
    for (auto m = code.globalMatch(rules); m.hasNext();)
        for (const QString& number : m.next().captured(1).split(QLatin1Char('|'))) {
            // Every code a rule names must be one MetricsStateCodes gives, or the rule could never
            // match a series.
            EXPECT_TRUE(written.contains(number)) << number.toStdString();
            ++named;
        }
    EXPECT_GE(named, 2); // bypass, maintenance bypass
    // A text may change with a translation or a firmware; a rule that matched it would go quiet.
    EXPECT_FALSE(rules.contains(QRegularExpression(QStringLiteral("state=~?\""))))
        << "a rule matches a state text";
    // Every cabinet rule acts only on a cabinet that answers.
    for (const char* alert : {"ZyrOnBattery", "ZyrBatteryLow", "ZyrBatteryRuntimeLow", "ZyrLoadNotPowered",
                              "ZyrOnBypass", "ZyrAlarmActive", "ZyrValuesStale"}) {
        // Each alert's text runs from "alert: Name" up to the next "labels:". This assumes the
        // expression comes before labels in each rule, and that each alert name is followed
        // directly by a newline.
        const int at = rules.indexOf(QStringLiteral("alert: %1\n").arg(QLatin1String(alert)));
        ASSERT_GE(at, 0) << alert;
        const QString rule = rules.mid(at, rules.indexOf(QStringLiteral("labels:"), at) - at);
        // Requiring zyr_up == 1 inside the rule keeps it from firing on a cabinet that is down,
        // whose value families MetricsText leaves out.
        EXPECT_TRUE(rule.contains(QStringLiteral("zyr_up == 1"))) << alert;
    }
}

// ---- the HTTP server -----------------------------------------------------------------------

class MetricsServerTest : public MetricsTest {
protected:
    void SetUp() override
    {
        MetricsTest::SetUp();
        snapshot = fullSnapshot();
        // The snapshot provider is called once per /metrics request and returns a copy of the
        // fixture's snapshot as it is then. It counts calls in scrapes. The second provider
        // reports linkRuns for /healthz.
        server = std::make_unique<TMetricsServer>(
            [this] {
                ++scrapes;
                return snapshot;
            },
            [this] { return linkRuns; });
        QString error;
        // Port 0 lets the system choose a free port. Port() then gives the one actually bound, so
        // parallel test runs do not collide.
        ASSERT_TRUE(server->Listen(TListenAddress{QHostAddress(QHostAddress::LocalHost), 0}, error))
            << error.toStdString();
        port = server->Port();
        ASSERT_NE(port, 0);
    }

    TMetricsSnapshot snapshot;
    int scrapes = 0;
    bool linkRuns = true;
    std::unique_ptr<TMetricsServer> server;
    quint16 port = 0;
};

TEST_F(MetricsServerTest, RoutesAnswerWithTheirStatusAndContentType)
{
    // contentType nullptr skips the header check for that route.
    struct Case {
        const char* request;
        int status;
        const char* contentType; // nullptr: not checked
    };
    // Paths must match exactly: /metricsx, /metrics/more and /index.html get 404. The listed
    // methods other than GET get 405, and the test also expects an Allow header of "GET, HEAD"
    // with them.
    const Case cases[] = {
        {"GET /metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"GET /", 200, "text/html; charset=utf-8"},
        {"GET /healthz", 200, nullptr},
        {"GET /nothing", 404, nullptr},
        {"GET /metricsx", 404, nullptr},
        {"GET /metrics/more", 404, nullptr},
        {"GET /index.html", 404, nullptr},
        {"POST /metrics", 405, nullptr},
        {"PUT /", 405, nullptr},
        {"DELETE /healthz", 405, nullptr},
        {"PATCH /metrics", 405, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const THttpReply reply = HttpRequest(port, c.request);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        if (c.contentType) EXPECT_EQ(reply.headers.value("content-type"), QByteArray(c.contentType));
        if (c.status == 405) EXPECT_EQ(reply.headers.value("allow"), QByteArray("GET, HEAD"));
    }
}

TEST_F(MetricsServerTest, ScrapesServeTheProvidersSnapshotAndSendNothingToACabinet)
{
    // TxCount before and after shows whether serving a scrape sends any frame on the line.
    const int sentBefore = TestCommDebug().TxCount;
    THttpReply reply = HttpRequest(port, "GET /metrics");
    ASSERT_TRUE(reply.complete);
    // The body must equal MetricsText of the same snapshot byte for byte, so the server must add
    // nothing to the text.
    EXPECT_EQ(reply.body, MetricsText(snapshot));
    EXPECT_EQ(scrapes, 1);

    // The next scrape shows what the provider holds then.
    snapshot.Cabinets[0].Up = false;
    snapshot.Link.Requests = 1234;
    reply = HttpRequest(port, "GET /metrics");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.body, MetricsText(snapshot));
    EXPECT_TRUE(lines(reply.body).contains("zyr_up{address=\"1\"} 0"));
    EXPECT_TRUE(lines(reply.body).contains("zyr_link_requests_total 1234"));
    EXPECT_EQ(scrapes, 2);

    // Neither the page nor the health check asks for a snapshot; no slot was filled, no frame sent.
    HttpRequest(port, "GET /");
    HttpRequest(port, "GET /healthz");
    EXPECT_EQ(scrapes, 2);
    EXPECT_EQ(TestCommDebug().TxCount, sentBefore);
    // Slots are indexed from 1 to ReqSlotCount inclusive. A nonzero Pending would mean a scrape
    // queued a request to a cabinet.
    for (int i = 1; i <= ReqSlotCount; ++i) EXPECT_EQ(TestSlots()[i].Pending, 0) << i;
}

TEST_F(MetricsServerTest, PageLinksToTheMetricsAndHealthFollowsTheLink)
{
    // The index page must link to /metrics with a relative href.
    const THttpReply page = HttpRequest(port, "GET /");
    ASSERT_TRUE(page.complete);
    EXPECT_TRUE(page.body.contains("href=\"/metrics\"")) << page.body.toStdString();

    THttpReply health = HttpRequest(port, "GET /healthz");
    EXPECT_EQ(health.status, 200);
    // /healthz follows linkRuns on every request: 503 while it is false, 200 again once it is back
    // to true.
    linkRuns = false;
    health = HttpRequest(port, "GET /healthz");
    EXPECT_EQ(health.status, 503);
    linkRuns = true;
    health = HttpRequest(port, "GET /healthz");
    EXPECT_EQ(health.status, 200);
}

TEST_F(MetricsServerTest, TwoHundredScrapesAtOnceAreAllAnswered)
{
    // HttpRequests sends all 200 requests on the port, and each reply must be complete, status 200
    // and byte-equal to the text.
    const std::vector<QByteArray> requests(200, QByteArray("GET /metrics"));
    const std::vector<THttpReply> replies = HttpRequests(port, requests);
    const QByteArray expected = MetricsText(snapshot);
    int answered = 0;
    for (const THttpReply& r : replies)
        if (r.complete && r.status == 200 && r.body == expected) ++answered;
    // scrapes equal to 200 means each request got its own snapshot call and no reply was shared.
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(scrapes, 200);
}

TEST_F(MetricsServerTest, AClientThatStopsHalfWayHoldsNoOtherScrape)
{
    QTcpSocket slow;
    slow.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(slow.waitForConnected(10000));
    // "GET /metr" is an unfinished request line, and the socket is left open after it.
    slow.write("GET /metr");
    slow.flush();
    // The second request must finish while the first client still holds its connection with half a
    // request line. The server must therefore not block reading one connection.
    const THttpReply reply = HttpRequest(port, "GET /metrics");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    // The slow client is still connected after the other request finishes.
    EXPECT_EQ(slow.state(), QAbstractSocket::ConnectedState);
}

TEST_F(MetricsServerTest, APortInUseIsRefusedWithAMessage)
{
    // Both providers are trivial because the server only has to fail to bind.
    TMetricsServer second([] { return TMetricsSnapshot{}; }, [] { return true; });
    QString error;
    EXPECT_FALSE(second.Listen(TListenAddress{QHostAddress(QHostAddress::LocalHost), port}, error));
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << error.toStdString();
    // A failed Listen leaves Port() at 0, the same as a server that never listened.
    EXPECT_EQ(second.Port(), 0);
}

// ---- the listening address -----------------------------------------------------------------

TEST(MetricsListenAddress, HostAndPortAreParsedOrRefusedWithTheReason)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host; // as QHostAddress writes it
        quint16 port;
    };
    const Case cases[] = {
        {"9100", true, "127.0.0.1", 9100},
        {":9100", true, "127.0.0.1", 9100},
        {"1", true, "127.0.0.1", 1},
        {"65535", true, "127.0.0.1", 65535},
        {"0.0.0.0:9100", true, "0.0.0.0", 9100},
        {"192.168.10.5:80", true, "192.168.10.5", 80},
        {"localhost:9100", true, "127.0.0.1", 9100},
        {"[::1]:9100", true, "::1", 9100},
        {"[::]:9100", true, "::", 9100},
        {"[fe80::1:2]:9100", true, "fe80::1:2", 9100},
        {"", false, nullptr, 0},
        {"abc", false, nullptr, 0},
        {"0", false, nullptr, 0},
        {"65536", false, nullptr, 0},
        {"-1", false, nullptr, 0},
        {"+80", false, nullptr, 0},
        {" 80", false, nullptr, 0},
        {"127.0.0.1:", false, nullptr, 0},
        {"127.0.0.1", false, nullptr, 0},
        {"300.1.1.1:80", false, nullptr, 0},
        {"metrics.example:80", false, nullptr, 0},
        {"::1:9100", false, nullptr, 0},
        {"[::1]9100", false, nullptr, 0},
        {"[::1]:", false, nullptr, 0},
        {"[::1:9100", false, nullptr, 0},
        {"[127.0.0.1]:80", false, nullptr, 0},
        {"::1", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TListenAddress address;
        // The preset 7 shows whether a failed parse changes the address passed in. It must not.
        address.Port = 7;
        QString error;
        const bool ok = ParseListenAddress(QString::fromUtf8(c.text), address, error);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            // toString() writes addresses in QHostAddress's own form, so "[::]" comes back as
            // "::".
            EXPECT_EQ(address.Host.toString(), QString::fromUtf8(c.host));
            EXPECT_EQ(address.Port, c.port);
            EXPECT_TRUE(error.isEmpty());
        } else {
            // The operator is told what was given; what was passed in stays as it was.
            EXPECT_TRUE(error.contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(c.text))))
                << error.toStdString();
            EXPECT_EQ(address.Port, 7);
        }
    }
}

// ---- the service template ------------------------------------------------------------------

// Each service's command line, with its default environment and a list of three cabinets as
// /etc/default/zyrtool-metrics-INSTANCE (or -net-INSTANCE) would give it, is a metrics run the
// tool takes.
TEST(MetricsUnit, TheServiceTemplatesCommandLineIsAMetricsRunOfEveryAddress)
{
    struct Case {
        const char* file;
        const char* port;
        int baud;
    };
    // The net template takes its port from ZYR_ENDPOINT. Its baud is not checked (0).
    const Case cases[] = {
        {"zyrtool-metrics@.service", "/dev/ttyUSB0", 2400},
        {"zyrtool-metrics-net@.service", "tcp://192.0.2.10:502", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray unit =
            FileBytes(sourceDir + QStringLiteral("/packaging/prometheus/") + QLatin1String(c.file));
        QString execStart;
        // If several ExecStart= lines exist, only the last one is kept.
        for (const QByteArray& line : unit.split('\n'))
            if (line.startsWith("ExecStart=")) execStart = QString::fromUtf8(line.mid(10));
        ASSERT_FALSE(execStart.isEmpty());
        // One address and three addresses are tried, so a list with commas must pass through the
        // template unchanged.
        for (const QString& addresses : {QStringLiteral("1"), QStringLiteral("1,2,3")}) {
            QString command = execStart;
            // The environment variables and the systemd specifiers %I, %i and %S are replaced as
            // systemd would expand them, with values chosen for the test.
            command.replace(QLatin1String("${ZYR_BAUD}"), QLatin1String("2400"))
                .replace(QLatin1String("${ZYR_ADDRESSES}"), addresses)
                .replace(QLatin1String("${ZYR_LISTEN}"), QLatin1String("127.0.0.1:9210"))
                .replace(QLatin1String("${ZYR_ENDPOINT}"), QLatin1String("tcp://192.0.2.10:502"))
                .replace(QLatin1String("%I"), QLatin1String("ttyUSB0"))
                .replace(QLatin1String("%i"), QLatin1String("ttyUSB0"))
                .replace(QLatin1String("%S"), QLatin1String("/var/lib"));
            // Any '$' left means the template uses a variable the test did not set, and the
            // command line would be incomplete.
            ASSERT_FALSE(command.contains(QLatin1Char('$'))) << command.toStdString();
            TCmdLine options;
            QString error;
            // The command is split only on spaces, so this works only while ExecStart has no
            // quoted arguments with spaces.
            ASSERT_TRUE(ParseCmdLine(command.split(QLatin1Char(' '), Qt::SkipEmptyParts), options, error))
                << error.toStdString();
            EXPECT_EQ(options.Command, TCommand::ServeMetrics);
            EXPECT_EQ(options.Port, QLatin1String(c.port));
            if (c.baud) EXPECT_EQ(options.Baud, c.baud);
            EXPECT_EQ(options.ServeMetrics, QStringLiteral("127.0.0.1:9210"));
            // The parsed address count must equal the number of commas plus one: 1 for "1", 3 for
            // "1,2,3".
            EXPECT_EQ(options.Addresses.size(), size_t(addresses.count(QLatin1Char(',')) + 1));
        }
    }
}

// The two templates as shipped, each with an instance name: the serial line's and the gateway's.
struct TUnitCase {
    const char* file;
    const char* instance;
};
// Both installUnit tests use these instance names. Each is put into its template's file name after
// the '@'.
const TUnitCase shippedUnits[] = {
    {"zyrtool-metrics@.service", "ttyS0"},
    {"zyrtool-metrics-net@.service", "site42"},
};

// Writes the template into dir with the built program where the package puts it, and links the
// instance to it; the instance's path.
QString installUnit(const QTemporaryDir& dir, const TUnitCase& u)
{
    // The built binary takes the place of /usr/bin/zyrtool, so systemd-analyze finds the program
    // the unit starts.
    const QString program = QStringLiteral(ZYR_BINARY_DIR "/zyrtool");
    QByteArray unit = FileBytes(sourceDir + QStringLiteral("/packaging/prometheus/") + QLatin1String(u.file));
    // An empty path tells the caller that the template does not start the program from /usr/bin as
    // expected, and so the replacement cannot be made.
    if (!unit.contains("ExecStart=/usr/bin/zyrtool ")) return {};
    unit.replace("ExecStart=/usr/bin/zyrtool ", "ExecStart=" + program.toUtf8() + ' ');
    WriteFile(dir.filePath(QLatin1String(u.file)), unit);
    QString instance = QLatin1String(u.file);
    instance.replace(QLatin1String("@."), QStringLiteral("@%1.").arg(QLatin1String(u.instance)));
    // The instance is a symbolic link to the template in the same folder, the way systemd finds a
    // template for an instance. A failed link gives an empty path.
    if (!QFile::link(dir.filePath(QLatin1String(u.file)), dir.filePath(instance))) return {};
    return dir.filePath(instance);
}

TEST(MetricsUnit, SystemdAnalyzeVerifiesTheServiceTemplate)
{
    // Where systemd-analyze is missing the test is skipped, not failed.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A unit known to be good shows whether verify works in this container at all.
    WriteFile(dir.filePath("probe.service"), "[Unit]\nDescription=probe\n[Service]\nExecStart=/bin/true\n");
    // A unit that does nothing shows whether verify works in this environment at all.
    const TToolRun probe = runTool(analyze, {"verify", "--man=no", dir.filePath("probe.service")});
    // A probe that fails means verify cannot be used here, so the test skips instead of reporting
    // a fault in the templates.
    if (!probe.started || probe.exitCode != 0)
        GTEST_SKIP() << "systemd-analyze verify does not work here: " << probe.err.toStdString();

    // installUnit points ExecStart at this binary, which must exist before verify checks it.
    ASSERT_TRUE(QFile::exists(QStringLiteral(ZYR_BINARY_DIR "/zyrtool")));
    for (const TUnitCase& u : shippedUnits) {
        SCOPED_TRACE(u.file);
        const QString instance = installUnit(dir, u);
        ASSERT_FALSE(instance.isEmpty());
        const TToolRun run = runTool(analyze, {"verify", "--man=no", instance});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Unknown keys and bad values are warnings only: any word about the unit is a fault.
        EXPECT_FALSE(run.err.contains("zyrtool-metrics")) << run.err.toStdString();
    }
    // The serial template must give the service the dialout group so it can open the serial
    // device.
    EXPECT_TRUE(FileBytes(sourceDir + QStringLiteral("/packaging/prometheus/zyrtool-metrics@.service"))
                    .contains("SupplementaryGroups=dialout"));
}

// systemd's own rating of the sandbox: under 4 for both, where the first template rated 7.8.
TEST(MetricsUnit, SystemdAnalyzeSecurityRatesBothTemplatesUnderFour)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Captures the number in systemd-analyze security's "Overall exposure level for …:" line.
    const QRegularExpression level(QStringLiteral("Overall exposure level for [^:]+: ([0-9]+\\.[0-9]+)"));
    for (const TUnitCase& u : shippedUnits) {
        SCOPED_TRACE(u.file);
        const QString instance = installUnit(dir, u);
        ASSERT_FALSE(instance.isEmpty());
        // --offline=yes rates the unit file without a running systemd, and --no-pager stops the
        // output from waiting on a terminal.
        const TToolRun run = runTool(analyze, {"security", "--offline=yes", "--no-pager", instance});
        ASSERT_TRUE(run.started);
        // Standard output and error are joined before matching, so the level line is found on
        // either stream.
        const QRegularExpressionMatch m = level.match(QString::fromUtf8(run.out + run.err));
        ASSERT_TRUE(m.hasMatch()) << run.out.toStdString() << run.err.toStdString();
        EXPECT_LT(m.captured(1).toDouble(), 4.0) << run.out.toStdString();
    }
}

// The settings of each template that keep one master on a line and a broken instance from
// looping: no listening address of its own (each instance's file gives it, and must be there),
// status 1 (bad command line, address taken, line held by another program) not retried, the
// serial unit's lock folder writable and its device starting it again when plugged back in.
TEST(MetricsUnit, TheTemplatesWantTheirFileKeepTheLockFolderAndDoNotRetryStatusOne)
{
    // present must appear in the template's settings and absent must not. The absent keys show
    // that the listening address, and for the net template the endpoint, have no default in the
    // unit itself.
    struct Case {
        const char* file;
        std::vector<QByteArray> present;
        std::vector<QByteArray> absent;
    };
    // EnvironmentFile without a leading '-' makes the per-instance file required, and
    // AssertPathExists stops the unit before start when it is missing. RestartPreventExitStatus=1
    // keeps systemd from restarting after status 1.
    const Case cases[] = {
        {"zyrtool-metrics@.service",
         {"AssertPathExists=/etc/default/zyrtool-metrics-%i",
          "EnvironmentFile=/etc/default/zyrtool-metrics-%i", "RestartPreventExitStatus=1",
          "ReadWritePaths=/run/lock", "DeviceAllow=/dev/%I rw", "WantedBy=multi-user.target dev-%i.device",
          "BindsTo=dev-%i.device"},
         {"ZYR_LISTEN=", "EnvironmentFile=-"}},
        {"zyrtool-metrics-net@.service",
         {"AssertPathExists=/etc/default/zyrtool-metrics-net-%i",
          "EnvironmentFile=/etc/default/zyrtool-metrics-net-%i", "RestartPreventExitStatus=1",
          "--port ${ZYR_ENDPOINT}", "WantedBy=multi-user.target"},
         {"ZYR_LISTEN=", "ZYR_ENDPOINT=", "EnvironmentFile=-", "BindsTo="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QByteArray settings;
        for (const QByteArray& line :
             FileBytes(sourceDir + QStringLiteral("/packaging/prometheus/") + QLatin1String(c.file))
                 .split('\n'))
            if (!line.startsWith('#')) settings += line + '\n';
        ASSERT_FALSE(settings.trimmed().isEmpty());
        // Settings are matched as substrings of the kept text, so "EnvironmentFile=-" in absent
        // catches the optional form anywhere in the file.
        for (const QByteArray& p : c.present) EXPECT_TRUE(settings.contains(p)) << p.toStdString();
        for (const QByteArray& a : c.absent) EXPECT_FALSE(settings.contains(a)) << a.toStdString();
    }
}

} // namespace
