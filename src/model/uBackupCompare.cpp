/*
 * Compares a backup file with a fresh read of the cabinet and checks a planned restore against the
 * register rules. BackupDifferences walks the file's map, so its result comes in ascending
 * register order. RestoreRefusals judges each write against the cabinet's values with every
 * pending write laid over them, so a limit that depends on another register sees the final state.
 */
#include "model/uBackupCompare.h"

#include "model/uDataFunc.h"
#include "model/uRegisterRules.h"

std::vector<TBackupDifference> BackupDifferences(const TSettingsBackup& file, const TSettingsBackup& cabinet)
{
    std::vector<TBackupDifference> out;
    for (const auto& [reg, value] : file.registers) {
        const auto there = cabinet.registers.find(reg);
        // A register that the cabinet read does not hold is skipped rather than reported, so it
        // never reaches a restore.
        if (there == cabinet.registers.end() || there->second == value) continue;
        TBackupDifference d;
        d.reg = reg;
        d.cabinet = there->second;
        d.file = value;
        // Both conditions must hold: the register is not an elapsed counter, and
        // BackupRegisterName gives it a non-empty English name.
        d.byDefault = !IsElapsedCounter(reg) && !BackupRegisterName(reg).en.isEmpty();
        out.push_back(d);
    }
    return out;
}

QStringList OtherCabinetReasons(const TSettingsBackup& file, const TSettingsBackup& cabinet)
{
    QStringList out;
    if (file.type != cabinet.type)
        out << LangText("type %1 in the file, %2 here", "文件型号 %1, 本机柜 %2").arg(file.type, cabinet.type);
    if (file.rating != cabinet.rating)
        out << LangText("rating %1 kVA in the file, %2 kVA here", "文件额定功率 %1 kVA, 本机柜 %2 kVA")
                   .arg(file.rating)
                   .arg(cabinet.rating);
    if (file.address != cabinet.address)
        out << LangText("address %1 in the file, %2 here", "文件地址 %1, 本机柜 %2").arg(file.address).arg(cabinet.address);
    return out;
}

QStringList RestoreRefusals(const std::map<int, uint16_t>& writes, const TSettingsBackup& cabinet)
{
    // The lookup prefers the pending write, then the value the cabinet read, and gives 0 for a
    // register that neither holds.
    const TRegisterLookup after = [&](int reg) -> uint16_t {
        if (const auto w = writes.find(reg); w != writes.end()) return w->second;
        const auto c = cabinet.registers.find(reg);
        return c != cabinet.registers.end() ? c->second : 0;
    };
    QStringList out;
    for (const auto& [reg, value] : writes) {
        const QString why = RegisterRefusal(reg, value, after);
        if (!why.isEmpty()) out << QStringLiteral("%1 %2: %3").arg(reg).arg(BackupRegisterCaption(reg), why);
    }
    return out;
}
