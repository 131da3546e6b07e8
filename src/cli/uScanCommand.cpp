/*
 * Scans either the port named with --port or every serial port of the machine for cabinets. Each
 * port gets its own TCabinetScan, run to its Finished signal by a local event loop. Every cabinet
 * found is printed as one indented JSON array on standard output, while progress and failures go
 * to standard error. scanPort appends to the shared array as each CabinetFound arrives. The exit
 * status is 0 when any cabinet was found, 1 when no port could be listed or opened, and 2 when at
 * least one port opened but nothing answered.
 */
#include "cli/uScanCommand.h"

#include "comm/SPComm.h"
#include "comm/uCabinetScan.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>

namespace {

void note(const QString& text)
{
    // Notes go to standard error, so standard output carries only the JSON.
    std::fprintf(stderr, "zyrtool: %s\n", qPrintable(text));
    std::fflush(stderr);
}

QJsonObject cabinetObject(const TScanFound& f)
{
    // Absent figures become JSON null rather than being left out, so every object has the same six
    // keys. Baud is null when it is 0 or less, and type and rating are null when the cabinet was
    // not identified.
    return QJsonObject{{"address", f.Address},
                       {"baud", f.Baud > 0 ? QJsonValue(f.Baud) : QJsonValue()}, // none over the network
                       {"port", f.Port},
                       {"type", f.Identified ? QJsonValue(f.Type) : QJsonValue()},
                       {"rating", f.Identified ? QJsonValue(f.Rating) : QJsonValue()},
                       {"version", f.Version}};
}

// The ports to scan: the one named, else every serial port of this machine, as the port dialog
// names them.
QStringList portsToScan(const TCmdLine& options)
{
    if (!options.Port.isEmpty()) return {options.Port};
    return SystemSerialPorts();
}

// Scans one port; false when it cannot be opened.
bool scanPort(const QString& port, QJsonArray& cabinets)
{
    TCabinetScan scan;
    QEventLoop loop;
    int lastBaud = 0;
    QObject::connect(&scan, &TCabinetScan::Progress, &loop, [&](int, int, int baud, int) {
        // Progress comes many times per baud rate, so a line is noted only when the rate changes:
        // 9600, 9600, 19200 gives two lines. A baud of 0 is never noted.
        if (baud == 0 || baud == lastBaud) return;
        lastBaud = baud;
        note(QStringLiteral("scanning %1 at %2 bit/s, addresses %3 to %4")
                 .arg(port)
                 .arg(baud)
                 .arg(TCabinetScan::FirstAddress)
                 .arg(TCabinetScan::LastAddress));
    });
    QObject::connect(&scan, &TCabinetScan::CabinetFound, &loop, [&](const TScanFound& f) {
        QString what = f.Version.isEmpty() ? QStringLiteral("no version text") : f.Version;
        if (f.Identified) what = QStringLiteral("%1 %2, %3").arg(f.Type).arg(f.Rating).arg(what);
        if (f.Baud > 0)
            note(QStringLiteral("found cabinet %1 at %2 bit/s on %3: %4").arg(f.Address).arg(f.Baud).arg(port, what));
        else
            note(QStringLiteral("found cabinet %1 on %2: %3").arg(f.Address).arg(port, what));
        cabinets.append(cabinetObject(f));
    });
    QObject::connect(&scan, &TCabinetScan::GarbledAnswer, &loop, [&](int baud, int address) {
        note(QStringLiteral("address %1 at %2 bit/s answered twice with a frame that could not be read")
                 .arg(address)
                 .arg(baud));
    });
    QObject::connect(&scan, &TCabinetScan::Finished, &loop, &QEventLoop::quit);
    // Start throws ECommsError when the port cannot be opened; the loop is then never entered and
    // the port does not count as opened.
    try {
        scan.Start(port);
    } catch (const ECommsError& e) {
        QString text = QStringLiteral("cannot open %1: %2").arg(port, QString::fromLocal8Bit(e.what()));
        if (!e.Reason.isEmpty()) text += QStringLiteral(" (%1)").arg(e.Reason);
        note(text);
        return false;
    }
    // A network scan is announced once here, with unit ids in place of a baud rate.
    if (scan.Network())
        note(QStringLiteral("scanning %1, unit ids %2 to %3")
                 .arg(port)
                 .arg(TCabinetScan::FirstAddress)
                 .arg(TCabinetScan::LastAddress));
    loop.exec();
    // A failure reported at the end still leaves in cabinets whatever this port found before it.
    if (!scan.Failure().isEmpty()) {
        note(QStringLiteral("cannot connect to %1: %2").arg(port, scan.Failure()));
        return false;
    }
    return true;
}

} // namespace

int RunScanCommand(const TCmdLine& options)
{
    const QStringList ports = portsToScan(options);
    if (ports.isEmpty()) {
        note(QStringLiteral("the system lists no serial port; name one with --port"));
        return 1;
    }
    QJsonArray cabinets;
    int opened = 0;
    for (const QString& port : ports)
        if (scanPort(port, cabinets)) ++opened;
    // The array is written even when empty, so standard output is always valid JSON.
    const QByteArray json = QJsonDocument(cabinets).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
    if (!cabinets.isEmpty()) {
        note(QStringLiteral("%1 cabinet(s) found").arg(cabinets.size()));
        return 0;
    }
    // No port opened at all gives 1; an opened port with no answer gives 2.
    if (opened == 0) return 1;
    note(QStringLiteral("no cabinet answered on %1").arg(ports.join(QStringLiteral(", "))));
    return 2;
}
