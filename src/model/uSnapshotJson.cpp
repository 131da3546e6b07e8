/*
 * Turns one cabinet's decoded values and the capture context into a single JSON object. Each
 * measured value becomes a {value, unit} pair, with an array for per-phase quantities. The object
 * also holds the raw status words in hex, the derived state with its mode texts, each module's
 * state and the link counters. SnapshotJson serializes the object as indented text.
 */
#include "model/uSnapshotJson.h"

#include "model/UShareData.h"
#include "model/uCabinetValues.h"
#include "model/uDataFunc.h"
#include "model/uUpsInfo.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Values are stored scaled by 0.1 or 0.01; the decimal text of the register is the value.
double tidy(double v) { return std::round(v * 100.0) / 100.0; }

// Units are UTF-8 literals ("°C"): read as Latin-1 they would be written encoded twice.
QString unitText(const char* unit) { return QString::fromUtf8(unit); }

// Each element is rounded to two decimals by tidy: 229.9999 becomes 230. An empty unit string is
// still written.
QJsonObject quantity(const double* values, int count, const char* unit)
{
    QJsonArray a;
    for (int i = 0; i < count; ++i) a.append(tidy(values[i]));
    return QJsonObject{{"value", a}, {"unit", unitText(unit)}};
}

QJsonObject quantity(double value, const char* unit)
{
    return QJsonObject{{"value", tidy(value)}, {"unit", unitText(unit)}};
}

QJsonObject statusWords(const TStatusBlock& s)
{
    // The names follow the order of TStatusBlock::Word, so name i labels word i.
    static const char* const names[10] = {"CmmStaH", "CmmStaL", "CmmAlmH", "CmmAlmL", "InvStaH",
                                          "InvStaL", "InvAlmH", "InvAlmL", "SysSta",  "SysAlm"};
    QJsonObject o;
    for (int i = 0; i < 10; ++i) o.insert(QLatin1String(names[i]), HexWord(s.Word(i)));
    return o;
}

// A state is written both as its number and as the text StateText gives for it, so a reader needs
// no table.
QJsonObject stateOf(int code) { return QJsonObject{{"code", code}, {"text", StateText(code)}}; }

} // namespace

QJsonObject SnapshotObject(const TCabinetValues& cabinet, const TSnapshotContext& c)
{
    // Any address outside 0..MaxDevAddr is written as 1; 0 passes unchanged.
    const int addr = c.address >= 0 && c.address <= MaxDevAddr ? c.address : 1;
    const TUpsData& u = cabinet.UpsData;
    // The decode runs on a copy because the cabinet is const. It only fills State, SupplyMode and
    // InvMode, so the words written from u.Status below are the same words.
    TStatusBlock block = u.Status;
    DecodeStatusBlock(block);

    QJsonObject values{
        {"InVolt", quantity(u.InVolt, 3, "V")},
        {"InFreq", quantity(u.InFreq, "Hz")},
        {"InCurr", quantity(u.InCurr, 3, "A")},
        {"InPF", quantity(u.InPF, 3, "")},
        {"OutVolt", quantity(u.OutVolt, 3, "V")},
        {"OutFreq", quantity(u.OutFreq, "Hz")},
        {"OutCurr", quantity(u.OutCurr, 3, "A")},
        {"OutPower", quantity(u.OutPower, 3, "kW")},
        {"LoadPct", quantity(u.LoadPct, 3, "%")},
        {"LoadPeak", quantity(u.LoadPeak, 3, "")},
        {"BpsVolt", quantity(u.BpsVolt, 3, "V")},
        {"BpsFreq", quantity(u.BpsFreq, "Hz")},
        {"BattVolt", quantity(u.BattVolt, 2, "V")},
        {"BattChgCurr", quantity(u.BattChgCurr, 2, "A")},
        {"BattDisCurr", quantity(u.BattDisCurr, 2, "A")},
        {"BattChgRate", quantity(double(u.BattChgRate), "%")},
        {"BattSupport", quantity(double(u.BattSupport), "min")},
        {"BattTemp", quantity(u.BattTemp, "°C")},
        {"InsideTemp", quantity(u.InsideTemp, "°C")},
        {"UpsRunTime", quantity(double(u.UpsRunTime), "h")},
    };

    // Modules are numbered 1..ModuleCount, so ModuleData[0] is never written here. Each entry is
    // the state code and text plus its "module" number.
    QJsonArray modules;
    for (int m = 1; m <= ModuleCount; ++m) {
        QJsonObject mo = stateOf(cabinet.ModuleData[m].ModState);
        mo.insert("module", m);
        modules.append(mo);
    }

    // The running state is taken from the stored SysState, while the two modes come from the fresh
    // decode above.
    QJsonObject state = stateOf(u.SysState);
    state.insert("SupplyMode", block.SupplyMode);
    state.insert("SupplyModeText", SupplyModeText(block.SupplyMode));
    state.insert("InvMode", block.InvMode);
    state.insert("InvModeText", InvModeText(block.InvMode));

    QJsonObject o{
        {"port", c.port},
        {"address", addr},
        {"takenAt", c.takenAt},
        {"complete", c.complete},
        {"identification", QJsonObject{{"version", cabinet.VersionText().trimmed()},
                                       {"type", cabinet.TypeText().trimmed()},
                                       {"rating", cabinet.Rating()}}},
        {"values", values},
        {"statusWords", statusWords(u.Status)},
        {"state", state},
        {"modules", modules},
        {"modulesRead", c.modulesRead},
        {"link", QJsonObject{{"TxCount", c.counters.TxCount},
                             {"RxCount", c.counters.RxCount},
                             {"AckCount", c.counters.AckCount},
                             {"ErrRate", tidy(c.counters.ErrRate)}}},
    };
    // "missing" appears only when the snapshot is incomplete.
    if (!c.complete) o.insert("missing", QJsonArray::fromStringList(c.missing));
    return o;
}

QByteArray SnapshotJson(const TCabinetValues& cabinet, const TSnapshotContext& context)
{
    return QJsonDocument(SnapshotObject(cabinet, context)).toJson(QJsonDocument::Indented);
}
