/*
 * Converts pending journal ops to and from one compact JSON object a line. Saving builds the whole
 * file content in memory, with the old content first when appending, and writes it in one call;
 * loading skips blank lines and counts each line that gives no usable op.
 */
#include "store/uJournalPending.h"

#include "model/uFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Null and strings keep their kind; every other value is stored as an integer through a double, so
// integers beyond 2^53 lose precision.
QJsonValue jsonOf(const QVariant& v)
{
    if (v.isNull()) return QJsonValue(QJsonValue::Null);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return double(v.toLongLong());
}

QVariant variantOf(const QJsonValue& v)
{
    if (v.isString()) return v.toString();
    // Numbers come back as qint64; a fractional one is cut toward zero.
    if (v.isDouble()) return qint64(v.toDouble());
    return QVariant(QMetaType::fromType<int>()); // a null column
}
} // namespace

QString JournalPendingPath(const QString& journalPath) { return journalPath + QStringLiteral(".pending"); }

bool SaveJournalPending(const QString& path, const std::vector<TPendingOp>& ops, bool append, QString* why)
{
    QByteArray bytes;
    // Appending to a missing file writes a new one; an existing file that cannot be read fails the
    // save and is left untouched.
    if (append && QFileInfo(path).isFile()) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly)) {
            if (why) *why = QStringLiteral("%1: %2").arg(path, old.errorString());
            return false;
        }
        bytes = old.readAll();
        // An unterminated last line gets its newline, so the first new op starts on a line of its
        // own.
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
    }
    for (const TPendingOp& op : ops) {
        QJsonObject o;
        o.insert(QStringLiteral("kind"), op.kind == TJournalOp::TKind::Insert ? "insert" : "update");
        if (!op.key.isEmpty()) o.insert(QStringLiteral("key"), op.key);
        if (op.row > 0) o.insert(QStringLiteral("row"), double(op.row));
        QJsonArray values;
        for (const QVariant& v : op.values) values.append(jsonOf(v));
        o.insert(QStringLiteral("values"), values);
        bytes += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    return TFileWriter::WriteWhole(path, bytes, why);
}

std::vector<TPendingOp> LoadJournalPending(const QString& path, int* unreadable)
{
    std::vector<TPendingOp> out;
    if (unreadable) *unreadable = 0;
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        // A line that is not a JSON object yields an empty object, and its missing kind makes it
        // unreadable below.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString kind = o.value(QStringLiteral("kind")).toString();
        TPendingOp op;
        op.kind = kind == QLatin1String("update") ? TJournalOp::TKind::Update : TJournalOp::TKind::Insert;
        op.key = o.value(QStringLiteral("key")).toString();
        op.row = qint64(o.value(QStringLiteral("row")).toDouble());
        for (const QJsonValue& v : o.value(QStringLiteral("values")).toArray())
            op.values.push_back(variantOf(v));
        const bool known = kind == QLatin1String("insert") || kind == QLatin1String("update");
        // For example {"kind":"update","row":0,"values":[1]} has neither a key nor a positive row
        // and is counted.
        if (!known || op.values.empty() || (op.key.isEmpty() && op.row <= 0)) {
            if (unreadable) ++*unreadable;
            continue;
        }
        out.push_back(std::move(op));
    }
    return out;
}
