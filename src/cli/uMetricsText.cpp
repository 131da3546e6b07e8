/*
 * Turns a metrics snapshot into Prometheus text. MetricsText walks the cabinets in snapshot order,
 * then the link counters, then the process, and every writer function hands its samples to one
 * TWriter. TWriter files each sample line under its family's slot in the families table, so
 * samples can be added in any order yet come out grouped by family, in table order, with each
 * family's HELP and TYPE written once above its samples. A cabinet that is down gets only its own
 * polling series and, when a gateway gave one, its reason. While it is up, its values and status
 * are written only when their block was read.
 */
#include "cli/uMetricsText.h"

#include "model/uDataFunc.h"

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// One metric family: the name its samples carry, its Prometheus type and the text of its HELP
// line.
struct TFamily {
    const char* name;
    const char* type;
    const char* help;
};

// Every family in the order it is written.
const TFamily families[] = {
    {"zyr_up", "gauge", "1 when the last poll cycle of the cabinet was answered, else 0."},
    {"zyr_last_error_info", "gauge",
     "Why the cabinet's last poll cycle went unanswered, as a gateway told it, while zyr_up is 0; always 1."},
    {"zyr_info", "gauge", "The cabinet's identification (function 43); always 1."},
    {"zyr_last_reply_timestamp_seconds", "gauge",
     "Time of the cabinet's last accepted reply, seconds since 1970."},
    {"zyr_last_poll_timestamp_seconds", "gauge",
     "Time the last poll cycle of the cabinet ended, answered or not, seconds since 1970."},
    {"zyr_requests_total", "counter", "Requests the link sent to the cabinet."},
    {"zyr_request_errors_total", "counter", "Requests to the cabinet that ended without an accepted reply."},
    {"zyr_input_voltage_volts", "gauge", "Input voltage per phase."},
    {"zyr_input_current_amperes", "gauge", "Input current per phase."},
    {"zyr_input_frequency_hertz", "gauge", "Input frequency."},
    {"zyr_input_power_factor", "gauge", "Input power factor per phase."},
    {"zyr_output_voltage_volts", "gauge", "Output voltage per phase."},
    {"zyr_output_current_amperes", "gauge", "Output current per phase."},
    {"zyr_output_frequency_hertz", "gauge", "Output frequency."},
    {"zyr_output_active_power_watts", "gauge", "Output active power per phase."},
    {"zyr_load_ratio", "gauge", "Load per phase as a ratio of the rated load (1 is full load)."},
    {"zyr_bypass_voltage_volts", "gauge", "Bypass voltage per phase."},
    {"zyr_bypass_frequency_hertz", "gauge", "Bypass frequency."},
    {"zyr_battery_voltage_volts", "gauge", "Battery voltage of the positive and the negative string."},
    {"zyr_battery_current_amperes", "gauge", "Battery charge and discharge current of each string."},
    {"zyr_battery_charge_ratio", "gauge", "Battery charge as a ratio of full charge (1 is full)."},
    {"zyr_battery_remaining_seconds", "gauge", "Time the battery can still support the load."},
    {"zyr_temperature_celsius", "gauge", "Battery and inside temperature."},
    {"zyr_running_seconds_total", "counter",
     "Time the rectifier has run, as the cabinet counts it (whole hours)."},
    {"zyr_state", "gauge",
     "1 for the cabinet's current running state, 0 for the others; code is the state's number."},
    {"zyr_on_battery", "gauge", "1 while the battery carries the load (running state 5), else 0."},
    {"zyr_on_bypass", "gauge", "1 while the load is on the bypass or the maintenance bypass, else 0."},
    {"zyr_load_powered", "gauge",
     "1 while the cabinet powers its output, else 0 (standby, no output, EPO, fault)."},
    {"zyr_battery_low", "gauge",
     "1 while the low-battery pre-warning or the battery under-voltage alarm is on, else 0."},
    {"zyr_status_word", "gauge", "The ten status and alarm words, numbered 1 to 10 in block order."},
    {"zyr_alarm_active", "gauge", "1 for each alarm the status words report."},
    {"zyr_modules_present", "gauge",
     "Power modules whose data the cabinet reports as valid, among those read."},
    {"zyr_modules_configured", "gauge", "Power modules the cabinet is set for (40003)."},
    {"zyr_module_state", "gauge",
     "1 for each power module's current running state, 0 for the others; code is the state's number."},
    {"zyr_module_output_current_amperes", "gauge", "Inverter output current of a power module per phase."},
    {"zyr_link_requests_total", "counter", "Requests the link sent."},
    {"zyr_link_replies_total", "counter", "Replies the link accepted."},
    {"zyr_link_errors_total", "counter", "Requests that ended without an accepted reply."},
    {"zyr_link_reopens_total", "counter", "Times the port was opened again after the device was lost."},
    {"process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds."},
    {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes."},
    {"process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes."},
    {"process_open_fds", "gauge", "Number of open file descriptors."},
    {"process_max_fds", "gauge", "Maximum number of open file descriptors."},
    {"process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds."},
};
// Sizes TWriter's sample buffers, one per row of families, so a family's index in the table is its
// slot.
constexpr int familyCount = int(sizeof families / sizeof families[0]);

// Label values by array index: InVolt[0] and the other per-phase arrays are phase A, and index 0
// of the battery arrays is the positive string.
const char* const phases[3] = {"A", "B", "C"};
const char* const poles[2] = {"positive", "negative"};

using TLabels = std::vector<std::pair<const char*, QString>>;

// Go's text of a float would do; this keeps what the cabinet said (0.1 steps) without the
// binary noise a scaled double carries (230.10000000000002).
QByteArray number(double v)
{
    // NaN and the infinities are spelled as the format expects. Fifteen significant digits drop
    // the binary tail: 230.10000000000002 is written as 230.1.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    return QByteArray::number(v, 'g', 15);
}

class TWriter {
public:
    // Doubles go through number(). Counters go through addCount instead, because a uint64 above
    // 2^53 would lose digits as a double.
    void add(const char* name, const TLabels& labels, double value) { addLine(name, labels, number(value)); }
    void addCount(const char* name, uint64_t value) { addCount(name, TLabels{}, value); }
    void addCount(const char* name, const TLabels& labels, uint64_t value)
    {
        addLine(name, labels, QByteArray::number(qulonglong(value)));
    }

    // Walks the table rather than the order of the calls, and skips every family with no sample,
    // so such a family is absent from the scrape altogether.
    QByteArray text() const
    {
        QByteArray out;
        for (int i = 0; i < familyCount; ++i) {
            if (samples_[i].isEmpty()) continue;
            out += QByteArray("# HELP ") + families[i].name + ' ' + families[i].help + '\n';
            out += QByteArray("# TYPE ") + families[i].name + ' ' + families[i].type + '\n';
            out += samples_[i];
        }
        return out;
    }

private:
    // Builds one sample line, such as zyr_up{address="3"} 1, or name value when there are no
    // labels. Labels keep the order given, and their values are escaped and then encoded as UTF-8.
    void addLine(const char* name, const TLabels& labels, const QByteArray& value)
    {
        QByteArray line = name;
        if (labels.size() > 0) {
            line += '{';
            bool first = true;
            for (const auto& label : labels) {
                if (!first) line += ',';
                first = false;
                line += label.first;
                line += "=\"";
                line += EscapeLabelValue(label.second).toUtf8();
                line += '"';
            }
            line += '}';
        }
        line += ' ';
        line += value;
        line += '\n';
        // Within a family, lines keep the order in which they were added.
        samples_[indexOf(name)] += line;
    }

    // A linear search with string comparison over the table; names must match a row exactly.
    static int indexOf(const char* name)
    {
        for (int i = 0; i < familyCount; ++i)
            if (qstrcmp(families[i].name, name) == 0) return i;
        Q_ASSERT_X(false, "TWriter", "a metric family missing from the table");
        return 0;
    }

    QByteArray samples_[familyCount];
};

// Turn numbers and literals into QString label values.
QString text(int n) { return QString::number(n); }
QString text(const char* s) { return QString::fromUtf8(s); }

// Per-phase families carry the address and phase labels A to C; frequencies carry only the
// address.
void writeValues(TWriter& w, const QString& a, const TUpsData& d)
{
    for (int p = 0; p < 3; ++p) {
        const QString phase = text(phases[p]);
        w.add("zyr_input_voltage_volts", {{"address", a}, {"phase", phase}}, d.InVolt[p]);
        w.add("zyr_input_current_amperes", {{"address", a}, {"phase", phase}}, d.InCurr[p]);
        w.add("zyr_input_power_factor", {{"address", a}, {"phase", phase}}, d.InPF[p]);
        w.add("zyr_output_voltage_volts", {{"address", a}, {"phase", phase}}, d.OutVolt[p]);
        w.add("zyr_output_current_amperes", {{"address", a}, {"phase", phase}}, d.OutCurr[p]);
        // The cabinet counts kilowatts and percent.
        w.add("zyr_output_active_power_watts", {{"address", a}, {"phase", phase}}, d.OutPower[p] * 1000.0);
        // The cabinet's percent becomes a ratio: 85 is written as 0.85.
        w.add("zyr_load_ratio", {{"address", a}, {"phase", phase}}, d.LoadPct[p] / 100.0);
        w.add("zyr_bypass_voltage_volts", {{"address", a}, {"phase", phase}}, d.BpsVolt[p]);
    }
    w.add("zyr_input_frequency_hertz", {{"address", a}}, d.InFreq);
    w.add("zyr_output_frequency_hertz", {{"address", a}}, d.OutFreq);
    w.add("zyr_bypass_frequency_hertz", {{"address", a}}, d.BpsFreq);
    for (int s = 0; s < 2; ++s) {
        const QString pole = text(poles[s]);
        w.add("zyr_battery_voltage_volts", {{"address", a}, {"pole", pole}}, d.BattVolt[s]);
        // Charge and discharge are two series of one family, told apart by the direction label.
        w.add("zyr_battery_current_amperes", {{"address", a}, {"pole", pole}, {"direction", text("charge")}},
              d.BattChgCurr[s]);
        w.add("zyr_battery_current_amperes",
              {{"address", a}, {"pole", pole}, {"direction", text("discharge")}}, d.BattDisCurr[s]);
    }
    // The cabinet counts percent, minutes and hours.
    w.add("zyr_battery_charge_ratio", {{"address", a}}, double(d.BattChgRate) / 100.0);
    // Minutes become seconds (12 gives 720), and in the next line hours become seconds (3 gives
    // 10800).
    w.add("zyr_battery_remaining_seconds", {{"address", a}}, double(d.BattSupport) * 60.0);
    w.add("zyr_running_seconds_total", {{"address", a}}, double(d.UpsRunTime) * 3600.0);
    w.add("zyr_temperature_celsius", {{"address", a}, {"sensor", text("battery")}}, d.BattTemp);
    w.add("zyr_temperature_celsius", {{"address", a}, {"sensor", text("inside")}}, d.InsideTemp);
}

// One series per named state, 1 for the current one: the state's text for people, its code for
// rules. Two codes may share a text ("no link"); a state is named once.
void writeStates(TWriter& w, const char* family, const TLabels& owner, int current)
{
    // States are deduplicated by text, and codes with no text are skipped. The 1 goes by text, not
    // by code: if codes x and y share a text and only x is named, a current state of y sets x's
    // series to 1. A current state whose text matches none leaves every series at 0.
    QStringList named;
    for (int code : MetricsStateCodes()) {
        const QString state = StateTextEnglish(code);
        if (state.isEmpty() || named.contains(state)) continue;
        named << state;
        TLabels labels = owner;
        labels.push_back({"state", state});
        labels.push_back({"code", text(code)});
        w.add(family, labels, StateTextEnglish(current) == state ? 1 : 0);
    }
}

void writeStatus(TWriter& w, const QString& a, const TMetricsCabinet& c)
{
    // The state series are written whenever the status block was read. The four condition gauges
    // are written only when MetricsConditions gives a value, which it does while the status data
    // is valid.
    writeStates(w, "zyr_state", {{"address", a}}, c.State);
    if (const std::optional<TMetricsConditions> k = MetricsConditions(c)) {
        w.add("zyr_on_battery", {{"address", a}}, k->OnBattery ? 1 : 0);
        w.add("zyr_on_bypass", {{"address", a}}, k->OnBypass ? 1 : 0);
        w.add("zyr_load_powered", {{"address", a}}, k->LoadPowered ? 1 : 0);
        w.add("zyr_battery_low", {{"address", a}}, k->BatteryLow ? 1 : 0);
    }
    // Word(0) to Word(9) are labelled 1 to 10.
    for (int i = 0; i < 10; ++i)
        w.add("zyr_status_word", {{"address", a}, {"word", text(i + 1)}}, c.Data.Status.Word(i));
    // Only active alarms get a series, each with the value 1; an alarm that is off produces no
    // series.
    for (const TMetricsAlarm& alarm : c.Alarms)
        w.add("zyr_alarm_active", {{"address", a}, {"code", text(alarm.Code)}, {"name", alarm.Name}}, 1);
}

void writeModules(TWriter& w, const QString& a, const TMetricsCabinet& c)
{
    // Present is written only when some module was read, so a 0 means that none of the modules
    // read is valid. Configured is written only when 40003 was read.
    if (!c.Modules.empty()) w.add("zyr_modules_present", {{"address", a}}, PresentModuleCount(c));
    if (c.ModulesConfigured) w.add("zyr_modules_configured", {{"address", a}}, *c.ModulesConfigured);
    for (const TMetricsModule& m : c.Modules)
        writeStates(w, "zyr_module_state", {{"address", a}, {"module", text(m.Number)}}, m.Data.ModState);
    // A separate loop from the states; TWriter's grouping by family keeps the output the same
    // either way.
    for (const TMetricsModule& m : c.Modules)
        for (int p = 0; p < 3; ++p)
            w.add("zyr_module_output_current_amperes",
                  {{"address", a}, {"module", text(m.Number)}, {"phase", text(phases[p])}},
                  m.Data.InvCurr[p]);
}

// What the tool itself knows of a cabinet: whether it answers, when it last did, when it was
// last asked, and how many requests it cost. Written whether the cabinet is up or not.
void writeFollowing(TWriter& w, const QString& a, const TMetricsCabinet& c)
{
    // zyr_up is always written. The timestamps go from milliseconds to seconds: 1500 becomes 1.5.
    w.add("zyr_up", {{"address", a}}, c.Up ? 1 : 0);
    if (c.LastReplyMs)
        w.add("zyr_last_reply_timestamp_seconds", {{"address", a}}, double(*c.LastReplyMs) / 1000.0);
    if (c.LastPollMs)
        w.add("zyr_last_poll_timestamp_seconds", {{"address", a}}, double(*c.LastPollMs) / 1000.0);
    w.addCount("zyr_requests_total", {{"address", a}}, c.Requests);
    w.addCount("zyr_request_errors_total", {{"address", a}}, c.Errors);
}

// What the cabinet said. Only while it answers: a silent cabinet's last values would go on
// looking current (a frozen "Online", an on-battery alert that never ends).
void writeCabinet(TWriter& w, const TMetricsCabinet& c)
{
    // The address label shared by every series of this cabinet.
    const QString a = text(c.Address);
    writeFollowing(w, a, c);
    // A down cabinet stops here: its error info is written only when it has a reason, and nothing
    // the cabinet said is written.
    if (!c.Up) {
        if (!c.DownReason.isEmpty())
            w.add("zyr_last_error_info", {{"address", a}, {"reason", c.DownReason}}, 1);
        return;
    }
    // Written when any part of the identification is known; the parts that are missing become
    // empty label values, for example type="" and rating="" when only the version was read.
    if (c.Type || c.Rating || c.Version)
        w.add("zyr_info",
              {{"address", a},
               {"type", c.Type.value_or(QString())},
               {"rating", c.Rating ? text(*c.Rating) : QString()},
               {"version", c.Version.value_or(QString())}},
              1);
    if (c.Read.Values) writeValues(w, a, c.Data);
    if (c.Read.Status) writeStatus(w, a, c);
    writeModules(w, a, c);
}

void writeProcess(TWriter& w, const TProcessMetrics& p)
{
    // process_max_fds is written only when the open-file limit was read.
    w.add("process_cpu_seconds_total", {}, p.CpuSeconds);
    w.add("process_resident_memory_bytes", {}, p.ResidentBytes);
    w.add("process_virtual_memory_bytes", {}, p.VirtualBytes);
    w.add("process_open_fds", {}, p.OpenFds);
    if (p.MaxFds) w.add("process_max_fds", {}, *p.MaxFds);
    w.add("process_start_time_seconds", {}, p.StartTimeSeconds);
}

} // namespace

// Each character is mapped on its own, so no escape is escaped twice: say "hi" becomes say \"hi\".
// Every other character passes through unchanged.
QString EscapeLabelValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar ch : value) {
        if (ch == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (ch == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (ch == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += ch;
    }
    return out;
}

// The link counters are written even when the snapshot has no cabinets. The process families
// appear only when the process could be read.
QByteArray MetricsText(const TMetricsSnapshot& snapshot)
{
    TWriter w;
    for (const TMetricsCabinet& c : snapshot.Cabinets) writeCabinet(w, c);
    w.addCount("zyr_link_requests_total", snapshot.Link.Requests);
    w.addCount("zyr_link_replies_total", snapshot.Link.Replies);
    w.addCount("zyr_link_errors_total", snapshot.Link.Errors);
    w.addCount("zyr_link_reopens_total", snapshot.Link.Reopens);
    if (snapshot.Process) writeProcess(w, *snapshot.Process);
    return w.text();
}
