/*
 * Serves the metrics over HTTP. ParseListenAddress turns "[HOST:]PORT" into a TListenAddress. Each
 * client the bounded listener accepts gets a THttpConnection, which hands every request head it
 * reads to route and sends back the THttpAnswer. route calls the snapshot provider only for
 * /metrics and the health provider only for /healthz. Listen succeeds at most once per server.
 */
#include "cli/uMetricsServer.h"

#include "cli/uMetricsText.h"

#include "cli/uHttpConnection.h"

namespace {

const char* const indexPage = "<!DOCTYPE html>\n"
                              "<html><head><meta charset=\"utf-8\"><title>zyrtool metrics</title></head>\n"
                              "<body><h1>zyrtool metrics</h1>\n"
                              "<p><a href=\"/metrics\">Metrics</a></p>\n"
                              "</body></html>\n";

// Builds a UTF-8 text/plain answer with the given status; the other fields keep their defaults.
THttpAnswer plain(int status, const char* text)
{
    THttpAnswer answer;
    answer.Status = status;
    answer.ContentType = "text/plain; charset=utf-8";
    answer.Body = text;
    return answer;
}

bool parsePort(const QString& text, quint16& port)
{
    bool ok = false;
    // The digit loop refuses "+80" and " 80", which toUInt alone would accept. An empty port fails
    // toUInt. "0" is refused by the range check, so a free port can only be asked for by passing
    // Port 0 to Listen directly.
    const uint n = text.toUInt(&ok, 10);
    // toUInt takes a sign and blanks; a port is digits only.
    for (QChar ch : text)
        if (!ch.isDigit()) ok = false;
    if (!ok || n < 1 || n > 65535) return false;
    port = static_cast<quint16>(n);
    return true;
}

} // namespace

bool ParseListenAddress(const QString& text, TListenAddress& address, QString& error)
{
    QString host;
    QString port = text;
    // "[::1]:9100" gives close at 4, host "::1" and port "9100". A missing ']', or anything other
    // than ':' right after it, is refused.
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":")) {
            error = QStringLiteral("\"%1\" is not [HOST:]PORT: an IPv6 address is written in brackets and "
                                   "followed by a colon and the port, as in [::1]:9100")
                        .arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else if (text.count(QLatin1Char(':')) > 1) {
        error = QStringLiteral("\"%1\" is not [HOST:]PORT: put an IPv6 address in brackets, as in [::1]:9100")
                    .arg(text);
        return false;
    } else if (text.contains(QLatin1Char(':'))) {
        host = text.section(QLatin1Char(':'), 0, 0);
        port = text.section(QLatin1Char(':'), 1);
    }

    TListenAddress parsed;
    if (!parsePort(port, parsed.Port)) {
        error = QStringLiteral("\"%1\" is not [HOST:]PORT: the port \"%2\" is not a number from 1 to 65535")
                    .arg(text, port);
        return false;
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        parsed.Host = QHostAddress(QHostAddress::LocalHost);
    } else if (!host.isEmpty() || text.startsWith(QLatin1Char('['))) {
        const bool bracketed = text.startsWith(QLatin1Char('['));
        QHostAddress ip;
        const bool valid = ip.setAddress(host);
        const bool isV6 = valid && ip.protocol() == QAbstractSocket::IPv6Protocol;
        if (!valid || isV6 != bracketed) {
            error =
                QStringLiteral("\"%1\" is not [HOST:]PORT: \"%2\" is not an IPv4 address, an IPv6 address "
                               "in brackets or localhost")
                    .arg(text, host);
            return false;
        }
        parsed.Host = ip;
    }
    // address is written only on success, so a caller's value is untouched on error.
    address = parsed;
    return true;
}

TMetricsServer::TMetricsServer(SnapshotProvider snapshot, HealthProvider linkRuns,
                               const TClientBounds& bounds, QObject* parent)
    : QObject(parent), snapshot_(std::move(snapshot)), linkRuns_(std::move(linkRuns)), listener_(bounds)
{
    connect(&listener_, &TBoundedListener::ClientArrived, this, [this](QTcpSocket* client) {
        new THttpConnection(client, &listener_,
                            [this](const THttpRequest& request) { return route(request); });
    });
}

TMetricsServer::~TMetricsServer() = default;

// Every path answers GET and HEAD; any other method, known or not, is told which it may use.
THttpAnswer TMetricsServer::route(const THttpRequest& request) const
{
    // Methods are compared case by case exactly, so "get" is answered 405.
    if (request.Method != "GET" && request.Method != "HEAD") {
        THttpAnswer refused = plain(405, "Method Not Allowed\n");
        refused.Allow = "GET, HEAD";
        return refused;
    }
    if (request.Path == "/metrics") {
        THttpAnswer answer;
        answer.ContentType = MetricsContentType;
        // The snapshot is fetched and rendered anew on every scrape of /metrics.
        answer.Body = MetricsText(snapshot_());
        return answer;
    }
    if (request.Path == "/healthz")
        return linkRuns_() ? plain(200, "ok\n") : plain(503, "the link is not running\n");
    if (request.Path == "/") {
        THttpAnswer answer;
        answer.ContentType = "text/html; charset=utf-8";
        answer.Body = indexPage;
        return answer;
    }
    return plain(404, "Not Found\n");
}

bool TMetricsServer::Listen(const TListenAddress& address, QString& error)
{
    QString reason;
    // listening_ is checked first, so a second call fails without calling the listener.
    if (listening_ || !listener_.Listen(address.Host, address.Port, reason)) {
        const QString host = address.Host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.Host.toString())
                                 : address.Host.toString();
        if (listening_) reason = QStringLiteral("the server listens already");
        error = QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(address.Port).arg(reason);
        return false;
    }
    listening_ = true;
    return true;
}

quint16 TMetricsServer::Port() const { return listener_.Port(); }
