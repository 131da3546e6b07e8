/*
 * Decides what a port name stands for and checks it. ParseEndpoint treats the name as a serial
 * device unless it contains "://" or the protocol is TcpModbusProtocol; otherwise it picks the
 * kind from the scheme and hands what follows to parseHostPort. parseHostPort splits off the host,
 * checks it as a bracketed IPv6 literal or as a host name, then checks the port, and fills out or
 * sets error. bracketed only builds the corrected spelling shown in an error, and Text rebuilds
 * the form an operator reads.
 */
#include "comm/uEndpoint.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

const QLatin1String TcpScheme("tcp://");
const QLatin1String RtuTcpScheme("rtu-tcp://");

// A host name as the resolver takes it: labels of letters, digits, '-' and '_' between dots.
bool hostNameOk(const QString& host)
{
    // Each label starts with a letter, digit or '_' and has at most 63 characters; one trailing
    // dot is allowed, and the length test caps the whole name at 253.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,62})"
                                                      "(\\.[A-Za-z0-9_]([A-Za-z0-9_-]{0,62}))*\\.?$"));
    return host.size() <= 253 && re.match(host).hasMatch();
}

// HOST[:PORT] after the scheme; defaultPort 0: the port must be given.
// The bracketed form of an IPv6 address given bare: "::1:502" is most likely ::1 and port 502
// (tcp://[::1]:502); an address with no port after it keeps its whole text ([fe80::1]).
QString bracketed(const QString& scheme, const QString& rest)
{
    // Only called with two or more colons, so last is never -1: "::1:502" splits into head "::1"
    // and tail "502".
    const int last = int(rest.lastIndexOf(QLatin1Char(':')));
    const QString head = rest.left(last), tail = rest.mid(last + 1);
    static const QRegularExpression port(QStringLiteral("^[0-9]{1,5}$"));
    QHostAddress address;
    // "fe80::1" splits into "fe80:" and "1"; that head is no address, so the whole text is
    // bracketed as "[fe80::1]:PORT".
    if (port.match(tail).hasMatch() && address.setAddress(head) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("%1[%2]:%3").arg(scheme, head, tail);
    return QStringLiteral("%1[%2]:PORT").arg(scheme, rest);
}

bool parseHostPort(const QString& scheme, const QString& rest, const QString& shown, uint16_t defaultPort,
                   TEndpoint& out, QString& error)
{
    if (rest.isEmpty()) {
        error = QStringLiteral("%1: no host given").arg(shown);
        return false;
    }
    QString host;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = int(rest.indexOf(QLatin1Char(']')));
        if (close < 0) {
            error = QStringLiteral("%1: the IPv6 address has no closing \"]\"").arg(shown);
            return false;
        }
        host = rest.mid(1, close - 1);
        QHostAddress address;
        // A zone suffix such as "%eth0" is refused, and so is an IPv4 address in brackets.
        if (host.isEmpty() || host.contains(QLatin1Char('%')) || !address.setAddress(host) ||
            address.protocol() != QAbstractSocket::IPv6Protocol) {
            error = QStringLiteral("%1: \"%2\" is not an IPv6 address").arg(shown, host);
            return false;
        }
        // Nothing after ']' means no port, so the default applies; anything else must be ":PORT".
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                error = QStringLiteral("%1: \"%2\" after the IPv6 address; expected :PORT").arg(shown, after);
                return false;
            }
            hasPort = true;
            portText = after.mid(1);
        }
    } else {
        // A host name has no colon, so two or more outside brackets can only be an IPv6 address
        // written bare.
        const int colons = int(rest.count(QLatin1Char(':')));
        if (colons > 1) {
            error = QStringLiteral("%1: an IPv6 address goes in brackets, as %2").arg(shown, bracketed(scheme, rest));
            return false;
        }
        const int colon = int(rest.indexOf(QLatin1Char(':')));
        // "plc:" keeps hasPort true with an empty portText, so it fails the port check rather than
        // taking the default.
        host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = rest.mid(colon + 1);
        }
        if (host.isEmpty()) {
            error = QStringLiteral("%1: no host given").arg(shown);
            return false;
        }
        if (!hostNameOk(host)) {
            error = QStringLiteral("%1: \"%2\" is not a host name or an address").arg(shown, host);
            return false;
        }
    }
    // A defaultPort of 0 means the port is required; rtu-tcp passes 0.
    int port = defaultPort;
    if (hasPort) {
        bool ok = false;
        port = portText.toInt(&ok, 10);
        // Digits only: toInt would take "+5" or " 5".
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        // "0502" passes and is read as 502; "65536" and "0" fail the range test.
        if (!ok || !digits.match(portText).hasMatch() || port < 1 || port > 65535) {
            error = QStringLiteral("%1: the port must be a number from 1 to 65535, not \"%2\"").arg(shown, portText);
            return false;
        }
    } else if (defaultPort == 0) {
        error = QStringLiteral("%1: no port given; write HOST:PORT").arg(shown);
        return false;
    }
    // out.Host and out.Port are written only on success; out.Kind was already set by the caller.
    out.Host = host;
    out.Port = static_cast<uint16_t>(port);
    return true;
}

} // namespace

QString TEndpoint::Text() const
{
    if (Kind == TEndpointKind::Serial) return Host;
    // Only an IPv6 host can hold ':', so the brackets stripped while parsing come back.
    const QString host = Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(Host) : Host;
    return (Kind == TEndpointKind::ModbusTcp ? QStringLiteral("tcp://") : QStringLiteral("rtu-tcp://")) + host +
           QLatin1Char(':') + QString::number(Port);
}

bool IsNetworkEndpoint(const QString& name, int protocol)
{
    // With protocol TcpModbusProtocol every name counts as a network name, even one with no
    // scheme.
    return protocol == TcpModbusProtocol || name.contains(QLatin1String("://"));
}

bool ParseEndpoint(const QString& name, int protocol, TEndpoint& out, QString& error)
{
    // Cleared first, so a failed parse never leaves fields from an earlier call.
    out = TEndpoint{};
    if (!IsNetworkEndpoint(name, protocol)) {
        out.Host = name;
        return true;
    }
    const QString shown = name.isEmpty() ? QStringLiteral("\"\"") : QStringLiteral("\"%1\"").arg(name);
    if (name.contains(QRegularExpression(QStringLiteral("\\s")))) {
        error = QStringLiteral("%1: a network address has no blanks").arg(shown);
        return false;
    }
    if (name.startsWith(TcpScheme, Qt::CaseInsensitive)) {
        out.Kind = TEndpointKind::ModbusTcp;
        return parseHostPort(name.left(TcpScheme.size()), name.mid(TcpScheme.size()), shown, ModbusTcpPort, out, error);
    }
    if (name.startsWith(RtuTcpScheme, Qt::CaseInsensitive)) {
        out.Kind = TEndpointKind::RtuTcp;
        return parseHostPort(name.left(RtuTcpScheme.size()), name.mid(RtuTcpScheme.size()), shown, 0, out, error);
    }
    if (name.contains(QLatin1String("://"))) {
        error = QStringLiteral("%1: unknown kind of address; use tcp://HOST[:PORT] or rtu-tcp://HOST:PORT").arg(shown);
        return false;
    }
    // "TCP+ModBus" with a bare HOST:PORT.
    out.Kind = TEndpointKind::ModbusTcp;
    // An empty scheme makes the suggestion a bare "[::1]:502".
    return parseHostPort(QString(), name, shown, ModbusTcpPort, out, error);
}
