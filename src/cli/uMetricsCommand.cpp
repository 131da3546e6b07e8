#include "cli/uMetricsCommand.h"

#include "cli/uCommandOutput.h"
#include "cli/uHeadlessLink.h"
#include "cli/uMetricsPoll.h"
#include "cli/uMetricsServer.h"
#include "cli/uProcessMetrics.h"
#include "cli/uSignalWatch.h"
#include "comm/uFrmCom.h"
#include "comm/uLinkConnections.h"

#include <QEventLoop>
#include <QStringList>

#include <csignal>
#include <memory>

int RunMetricsCommand(const TCmdLine& options)
{
    TListenAddress listen;
    QString error;
    if (!ParseListenAddress(options.ServeMetrics, listen, error))
        return Fail(1, QStringLiteral("--serve-metrics: %1").arg(error));

    // Ctrl-C and SIGTERM are the run's normal end; the headless run watches them from its start.
    std::unique_ptr<TSignalWatch> ownWatch;
    TSignalWatch* stopWatch = TSignalWatch::Active();
    if (!stopWatch) {
        ownWatch = std::make_unique<TSignalWatch>();
        stopWatch = ownWatch.get();
    }

    THeadlessLink link(options);
    TMetricsPoll poll(link.Com(), options.Addresses, link.PortName(), [](const QString& line) { Say(line); });
    TFrmCom* com = link.Com();
    // The providers run on this thread, between two of the link's ticks: a scrape copies what
    // the poll stored and never waits for the line.
    TMetricsServer server(
        [&poll] {
            TMetricsSnapshot s = poll.Snapshot();
            s.Process = ReadProcessMetrics();
            return s;
        },
        [com] { return com->PortOpen() && !com->PortLost(); });
    if (!server.Listen(listen, error)) return Fail(1, error);

    QStringList addresses;
    for (int a : options.Addresses) addresses << QString::number(a);
    const QString host = listen.Host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(listen.Host.toString())
                             : listen.Host.toString();
    // A service outlives its gateway: one that cannot be reached at the start is tried again as
    // one lost later is, and the metrics say zyr_up 0 meanwhile.
    if (!link.Open(QStringLiteral("serving the metrics of"),
                   QStringLiteral(" at http://%1:%2/metrics").arg(host).arg(server.Port()), true))
        return 1;
    TLinkConnections said;
    said << QObject::connect(com, &TFrmCom::DeviceLost, [com](const QString& port) {
        Say(QStringLiteral("lost %1 (%2); trying again every %3 s, zyr_up is 0 meanwhile")
                .arg(port,
                     com->LostReason().isEmpty() ? QStringLiteral("no reason given") : com->LostReason())
                .arg(TFrmCom::ReopenTicks / 10));
    }) << QObject::connect(com, &TFrmCom::DeviceBack, [](const QString& port) {
        Say(QStringLiteral("%1 is back").arg(port));
    });
    if (options.Addresses.size() > 1)
        Say(QStringLiteral("polling cabinets %1 in turn").arg(addresses.join(QStringLiteral(", "))));

    QEventLoop loop;
    QObject::connect(stopWatch, &TSignalWatch::Interrupted, &loop, [&loop](int) { loop.quit(); });
    if (TSignalWatch::Caught() == 0) loop.exec();
    said.Disconnect();
    link.Close();
    const int signal = TSignalWatch::Caught();
    Say(QStringLiteral("%1; %2 poll cycles served").arg(TSignalWatch::Name(signal)).arg(poll.CyclesEnded()));
    // Ctrl-C and SIGTERM end the service as asked; a closed terminal says so in the status.
    return signal == SIGHUP ? TSignalWatch::ExitStatus(SIGHUP) : 0;
}
