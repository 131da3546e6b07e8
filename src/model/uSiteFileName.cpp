/*
 * Builds the names offered for a site visit's files. SiteFileName joins the stem with whichever of
 * address, identification and day are known, separated by '_'. CabinetIdentificationText takes the
 * type and rating from the cabinet's identification bytes. Both pass text through fileSafe, so a
 * cabinet's answer can never put a separator or path character into a name.
 */
#include "model/uSiteFileName.h"

#include "model/uCabinetValues.h"
#include "model/uDataFunc.h"

#include <QStringList>

namespace {

// Letters, digits, '.' and '-' only: a name that any file system and any shell takes as it is.
QString fileSafe(const QString& text)
{
    QString out;
    // Each run of other characters becomes a single '-': "ZYR 50/kVA" gives "ZYR-50-kVA".
    for (const QChar c : text.trimmed()) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-');
        if (plain)
            out += c;
        else if (!out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    while (out.startsWith(QLatin1Char('-')) || out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    return out;
}

} // namespace

// An address of 0 or less, an empty identification and an invalid day are each left out. Stem
// "UpsRecord" and suffix "csv" with nothing known give "UpsRecord.csv".
QString SiteFileName(const QString& stem, const QString& suffix, const TSiteFileParts& parts)
{
    QStringList name{stem};
    if (parts.address > 0) name << QString::number(parts.address);
    const QString id = fileSafe(parts.identification);
    if (!id.isEmpty()) name << id;
    if (parts.day.isValid()) name << parts.day.toString(QStringLiteral("yyyyMMdd"));
    return name.join(QLatin1Char('_')) + QLatin1Char('.') + suffix;
}

QString CabinetIdentificationText(const TCabinetValues& values, int address)
{
    // An address outside 1..MaxDevAddr, or a blank type, gives empty text, so that part is left
    // out of the name.
    if (address < 1 || address > MaxDevAddr) return {};
    const TUpsData& record = values.UpsData;
    const QString type = FieldText(record.IdentType, CfgTypeLength);
    if (type.trimmed().isEmpty()) return {};
    // The rating's two bytes sit at CfgRatingAt - CfgTypeAt within IdentType, high byte first.
    // Bytes 0 and 50 give 50 and the text "-50kVA"; a rating of 0 adds nothing.
    const int rating =
        256 * record.IdentType[CfgRatingAt - CfgTypeAt] + record.IdentType[CfgRatingAt - CfgTypeAt + 1];
    return fileSafe(type) + (rating > 0 ? QStringLiteral("-%1kVA").arg(rating) : QString());
}
