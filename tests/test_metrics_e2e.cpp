// zyrtool --serve-metrics through the built executable against the simulated cabinets on a
// pseudo-terminal: the values of two cabinets on one line or behind one Modbus TCP gateway, a cabinet that
// never answered, the cabinet killed and started again, the text judged by promtool, and a real Prometheus
// server scraping the tool.
#include "simharness/NetSim.h"
#include "simharness/SimHarness.h"
#include "support/HttpProbe.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

using namespace simtest;

// A port nobody listens on now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0)) return 0;
    return probe.serverPort();
}

// The samples of a scrape by series ("zyr_up{address=\"1\"}"), comments left out.
QMap<QString, double> samples(const QByteArray& text)
{
    QMap<QString, double> out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const int space = line.lastIndexOf(' ');
        out.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1).toDouble());
    }
    return out;
}

QString series(const char* name, int address, const QString& more = QString())
{
    return QStringLiteral("%1{address=\"%2\"%3}").arg(QLatin1String(name)).arg(address).arg(more);
}

QString phase(int p) { return QStringLiteral(",phase=\"%1\"").arg(QChar('A' + p)); }

// Runs the message loop for ms, so that sockets and child processes are served meanwhile.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Asks until holds() or the time is up; true when it held.
bool waitFor(const std::function<bool()>& holds, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (holds()) return true;
        wait(200);
    }
    return holds();
}

class MetricsRun {
public:
    ~MetricsRun() { stop(); }
    bool start(const QString& port, const QStringList& extra)
    {
        listen_ = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        tool_.setProcessEnvironment(env);
        tool_.start(QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
                    QStringList{"--port", port, "--baud", "19200", "--settings-dir", dir_.path()} + extra +
                        QStringList{"--serve-metrics", QStringLiteral("127.0.0.1:%1").arg(listen_)});
        return listen_ != 0 && tool_.waitForStarted(10000);
    }
    quint16 port() const { return listen_; }
    THttpReply get(const QByteArray& path) { return HttpRequest(listen_, "GET " + path); }
    QMap<QString, double> scrape() { return samples(get("/metrics").body); }
    // SIGTERM, and the exit status (-1 when it did not end by itself).
    int stop()
    {
        if (tool_.state() == QProcess::NotRunning) return ended_;
        ::kill(static_cast<pid_t>(tool_.processId()), SIGTERM);
        if (!tool_.waitForFinished(15000)) {
            tool_.kill();
            tool_.waitForFinished(5000);
            return ended_ = -1;
        }
        errors_ = QString::fromLocal8Bit(tool_.readAllStandardError());
        return ended_ = tool_.exitStatus() == QProcess::NormalExit ? tool_.exitCode() : -1;
    }
    QString errors() const { return errors_; }

private:
    QTemporaryDir dir_;
    QProcess tool_;
    quint16 listen_ = 0;
    int ended_ = -1;
    QString errors_;
};

// Registers of the simulator's image, read over the line once the tool has gone.
std::vector<uint16_t> simRegisters(const SimProcess& sim, int address, int reg, int count)
{
    RawPort port;
    if (!port.open(sim.link(), 19200)) return {};
    return registersOf(port.transact(readRequest(address, 4, reg, count), size_t(5 + 2 * count)));
}

// The values the tool serves for a cabinet against its input registers 30001.. (the tool's
// own units: volts and hertz from tenths, seconds from minutes).
void expectScaled(const QMap<QString, double>& m, int address, const std::vector<uint16_t>& r)
{
    ASSERT_EQ(r.size(), 44u);
    auto reg = [&](int n) { return double(r[size_t(n - 30001)]); };
    for (int p = 0; p < 3; ++p) {
        EXPECT_DOUBLE_EQ(m.value(series("zyr_input_voltage_volts", address, phase(p)), -1),
                         reg(30001 + p) / 10)
            << address << p;
        EXPECT_DOUBLE_EQ(m.value(series("zyr_input_current_amperes", address, phase(p)), -1),
                         reg(30005 + p) / 10)
            << address << p;
        EXPECT_DOUBLE_EQ(m.value(series("zyr_output_voltage_volts", address, phase(p)), -1),
                         reg(30011 + p) / 10)
            << address << p;
        EXPECT_DOUBLE_EQ(m.value(series("zyr_bypass_voltage_volts", address, phase(p)), -1),
                         reg(30027 + p) / 10)
            << address << p;
    }
    EXPECT_DOUBLE_EQ(m.value(series("zyr_input_frequency_hertz", address), -1), reg(30004) / 10) << address;
    EXPECT_DOUBLE_EQ(m.value(series("zyr_battery_voltage_volts", address, ",pole=\"negative\""), -1),
                     reg(30032) / 10)
        << address;
    EXPECT_DOUBLE_EQ(m.value(series("zyr_battery_remaining_seconds", address), -1), reg(30038) * 60)
        << address;
}

QString promtool() { return QStandardPaths::findExecutable(QStringLiteral("promtool")); }

} // namespace

// Cabinets 1 and 2 answer on one line, cabinet 3 never does: each answering cabinet shows its
// own registers scaled, the silent one only its zyr_up 0, and promtool accepts the text.
TEST(MetricsEndToEnd, TwoCabinetsShowTheirOwnRegistersAndASilentOneOnlyItsUp)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--baud", "19200", "--no-pacing", "--no-drift", "--addresses", "1,2"}));
    MetricsRun run;
    ASSERT_TRUE(run.start(sim.link(), {"--fast", "--address", "1,2,3"}));
    QMap<QString, double> m;
    const bool all = waitFor(
        [&] {
            m = run.scrape();
            for (int a : {1, 2})
                if (m.value(series("zyr_up", a)) != 1 ||
                    !m.contains(series("zyr_status_word", a, ",word=\"1\"")) ||
                    !m.contains(series("zyr_modules_present", a)) ||
                    !m.contains(QStringLiteral("zyr_info{address=\"%1\",type=\"ZYR\",rating=\"50\","
                                               "version=\"V3.10.0025\"}")
                                    .arg(a)))
                    return false;
            // Cabinet 3 has had a whole cycle: its five poll steps went unanswered.
            return m.value(QStringLiteral("zyr_link_errors_total")) >= 5;
        },
        20000);
    const QByteArray text = run.get("/metrics").body;
    ASSERT_EQ(run.stop(), 0) << run.errors().toStdString();
    ASSERT_TRUE(all) << text.toStdString();

    // The silent cabinet: down, and no value it never sent, not even a 0; only what the tool
    // itself knows of it (when it was asked, what that cost).
    EXPECT_EQ(m.value(series("zyr_up", 3), -1), 0);
    EXPECT_GE(m.value(series("zyr_request_errors_total", 3), -1), 5);
    EXPECT_GE(m.value(series("zyr_requests_total", 3), -1), 5);
    EXPECT_LT(m.value(series("zyr_request_errors_total", 1), -1),
              m.value(series("zyr_request_errors_total", 3)));
    const QStringList toolsOwn = {"zyr_up{", "zyr_last_poll_timestamp_seconds{", "zyr_requests_total{",
                                  "zyr_request_errors_total{"};
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (it.key().contains(QLatin1String("address=\"3\""))) {
            bool own = false;
            for (const QString& family : toolsOwn) own = own || it.key().startsWith(family);
            EXPECT_TRUE(own) << it.key().toStdString();
        }

    const std::vector<uint16_t> r1 = simRegisters(sim, 1, 30001, 44);
    const std::vector<uint16_t> r2 = simRegisters(sim, 2, 30001, 44);
    ASSERT_EQ(r1.size(), 44u);
    ASSERT_EQ(r2.size(), 44u);
    // The two cabinets differ, so a value shown under the wrong address would show.
    ASSERT_NE(r1, r2);
    expectScaled(m, 1, r1);
    expectScaled(m, 2, r2);
    EXPECT_GT(m.value(QStringLiteral("zyr_link_replies_total")), 0);

    const QString judge = promtool();
    ASSERT_FALSE(judge.isEmpty()) << "promtool not found; scripts/deps.sh installs prometheus";
    QProcess check;
    check.start(judge, {"check", "metrics"});
    ASSERT_TRUE(check.waitForStarted(10000));
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

// Cabinet 1 answers, cabinet 3 is not on the line: once 3 has gone unanswered a few cycles it is
// asked less and less often, and cabinet 1 keeps being refreshed at its own pace.
TEST(MetricsEndToEnd, AnAbsentCabinetIsAskedLessOftenAndTheOtherKeepsBeingRefreshed)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--baud", "19200", "--no-pacing", "--no-drift", "--addresses", "1"}));
    MetricsRun run;
    ASSERT_TRUE(run.start(sim.link(), {"--fast", "--address", "1,3"}));
    QMap<QString, double> m;
    // Four unanswered cycles of five requests: cabinet 3 now sits out eight turns at a time.
    const bool backedOff = waitFor(
        [&] {
            m = run.scrape();
            return m.value(series("zyr_request_errors_total", 3)) >= 20 && m.value(series("zyr_up", 1)) == 1;
        },
        60000);
    ASSERT_TRUE(backedOff) << run.get("/metrics").body.toStdString();
    const double asked1 = m.value(series("zyr_requests_total", 1));
    const double asked3 = m.value(series("zyr_requests_total", 3));
    const double polled1 = m.value(series("zyr_last_poll_timestamp_seconds", 1));
    bool alwaysUp = true;
    const bool refreshed = waitFor(
        [&] {
            m = run.scrape();
            alwaysUp = alwaysUp && m.value(series("zyr_up", 1)) == 1;
            return m.value(series("zyr_requests_total", 1)) >= asked1 + 100;
        },
        60000);
    ASSERT_EQ(run.stop(), 0) << run.errors().toStdString();
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(alwaysUp);
    EXPECT_GT(m.value(series("zyr_last_poll_timestamp_seconds", 1)), polled1);
    // Asked in every turn, cabinet 3 would have cost as many requests as cabinet 1.
    const double more1 = m.value(series("zyr_requests_total", 1)) - asked1;
    const double more3 = m.value(series("zyr_requests_total", 3)) - asked3;
    EXPECT_LT(4 * more3, more1) << more3 << " requests to the absent cabinet, " << more1 << " to the other";
    EXPECT_EQ(m.value(series("zyr_up", 3), -1), 0);
    // Standard error (the journal under systemd) says so once, with the line and the reason.
    const QString silent = QStringLiteral("zyrtool: cabinet 3 on %1 is silent: no reply to ").arg(sim.link());
    EXPECT_EQ(run.errors().count(silent), 1) << run.errors().toStdString();
    EXPECT_FALSE(run.errors().contains(QStringLiteral("cabinet 1 on %1 is").arg(sim.link())))
        << run.errors().toStdString();
}

// The same two cabinets behind one gateway, told apart by their unit ids: the poll asks both in
// turn over one connection, and each address shows its own cabinet's registers.
TEST(MetricsEndToEnd, TwoCabinetsBehindOneGatewayShowTheirOwnRegisters)
{
    NetSimProcess sim;
    ASSERT_TRUE(
        sim.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1", "--no-drift", "--addresses", "1,2"}));
    MetricsRun run;
    ASSERT_TRUE(
        run.start(QStringLiteral("tcp://%1:%2").arg(sim.host()).arg(sim.port()), {"--address", "1,2"}));
    QMap<QString, double> m;
    const bool both = waitFor(
        [&] {
            m = run.scrape();
            for (int a : {1, 2})
                if (m.value(series("zyr_up", a)) != 1 ||
                    !m.contains(series("zyr_battery_remaining_seconds", a)))
                    return false;
            return true;
        },
        30000);
    ASSERT_EQ(run.stop(), 0) << run.errors().toStdString();
    ASSERT_TRUE(both) << "both cabinets up with their values";

    // Each unit's input registers, asked by the test over a connection of its own.
    TcpClient client;
    ASSERT_TRUE(client.connect(sim.port()));
    std::vector<std::vector<uint16_t>> r;
    for (uint8_t unit : {1, 2})
        r.push_back(mbapRegistersOf(client.transact(mbapRequest(unit, unit, readPdu(4, 30001, 44)), 9 + 88)));
    ASSERT_NE(r[0], r[1]) << "the two cabinets differ, so a value under the wrong address would show";
    expectScaled(m, 1, r[0]);
    expectScaled(m, 2, r[1]);
}

// A gateway that does not answer when the service starts: the service stays, serves zyr_up 0
// and a 503 health, says on its error output that it tries again, and shows the cabinet once
// the gateway is there.
TEST(MetricsEndToEnd, AGatewayDownAtTheStartIsTriedAgainWhileUpSaysZero)
{
    const quint16 gateway = freePort();
    ASSERT_NE(gateway, 0);
    const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(gateway);
    MetricsRun run;
    ASSERT_TRUE(run.start(endpoint, {"--address", "1"}));
    const QString up = series("zyr_up", 1);
    QMap<QString, double> m;
    ASSERT_TRUE(waitFor(
        [&] {
            m = run.scrape();
            return m.contains(up);
        },
        15000))
        << "the service answers scrapes while its gateway is down";
    EXPECT_EQ(m.value(up, -1), 0);
    EXPECT_EQ(run.get("/healthz").status, 503);

    NetSimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1", "--no-drift"}, 10000, gateway));
    EXPECT_TRUE(waitFor([&] { return run.scrape().value(up) == 1; }, 20000));
    EXPECT_EQ(run.get("/healthz").status, 200);
    EXPECT_EQ(run.stop(), 0) << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains(QStringLiteral("cannot connect to %1").arg(endpoint)) &&
                run.errors().contains(QStringLiteral("trying again every 2 s")))
        << run.errors().toStdString();
}

// A metrics run started in the service's sandbox as far as a mount namespace gives it (systemd
// does not run here): a private /tmp, and /run/lock as the unit leaves it (writable) or as
// ProtectSystem=strict alone would (read-only); then a second tool on the same line, outside.
// Never do both run: with /run/lock writable the service holds the line and the second tool is
// refused; with it read-only the service does not open the line at all (its lock would have gone
// to its private /tmp, where the second tool cannot see it) and says why.
TEST(MetricsEndToEnd, OneMasterOnTheLineWhateverTheServicesLockFolder)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || ::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root and unshare";
    const QString readOnlyLock =
        QStringLiteral("mount --bind /run/lock /run/lock && mount -o remount,bind,ro /run/lock && ");
    QProcess probe;
    probe.start(unshare, {"-m", "sh", "-c", readOnlyLock + "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace here: " << probe.readAllStandardError().toStdString();

    struct Case {
        const char* sandbox;
        QString mounts;
        bool serviceRuns;
    };
    const Case cases[] = {
        {"/run/lock writable, /tmp private", QString(), true},
        {"/run/lock read-only, /tmp private", readOnlyLock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sandbox);
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--baud", "19200", "--no-pacing"}));
        // The device itself: the link's folder is in /tmp, which the sandbox hides.
        const QString device = QFileInfo(sim.link()).symLinkTarget();
        ASSERT_TRUE(device.startsWith(QLatin1String("/dev/"))) << device.toStdString();
        auto runOn = [&](QProcess& p, quint16 listen, const QString& settings, const QStringList& sandbox) {
            p.setProcessChannelMode(QProcess::MergedChannels);
            const QStringList tool{QStringLiteral(ZYR_BINARY_DIR "/zyrtool"),
                                   "--port",
                                   device,
                                   "--baud",
                                   "19200",
                                   "--fast",
                                   "--settings-dir",
                                   settings,
                                   "--serve-metrics",
                                   QStringLiteral("127.0.0.1:%1").arg(listen)};
            if (sandbox.isEmpty())
                p.start(tool.first(), tool.mid(1));
            else
                p.start(unshare, sandbox + tool);
        };
        auto end = [](QProcess& p) {
            if (p.state() == QProcess::NotRunning) return;
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            if (!p.waitForFinished(10000)) p.kill();
            p.waitForFinished(5000);
        };

        const quint16 serviceListen = freePort();
        QProcess service;
        runOn(service, serviceListen, QStringLiteral("/tmp/settings"),
              {"-m", "sh", "-c",
               c.mounts + "mount -t tmpfs tmpfs /tmp && mkdir /tmp/settings && exec \"$0\" \"$@\""});
        const bool settled = waitFor(
            [&] {
                return service.state() == QProcess::NotRunning ||
                       samples(HttpRequest(serviceListen, "GET /metrics").body).value(series("zyr_up", 1)) ==
                           1;
            },
            20000);
        EXPECT_TRUE(settled);
        EXPECT_EQ(service.state() == QProcess::Running, c.serviceRuns) << service.readAll().toStdString();

        QTemporaryDir dir;
        QProcess second;
        runOn(second, freePort(), dir.path(), {});
        const bool secondEnded = second.waitForFinished(c.serviceRuns ? 20000 : 5000);
        const bool both = service.state() == QProcess::Running && second.state() == QProcess::Running;
        end(second);
        end(service);
        const QString serviceSaid = QString::fromLocal8Bit(service.readAll());
        const QString secondSaid = QString::fromLocal8Bit(second.readAll());
        EXPECT_FALSE(both) << "two masters on the line\nservice: " << serviceSaid.toStdString()
                           << "\nsecond: " << secondSaid.toStdString();
        if (c.serviceRuns) {
            EXPECT_TRUE(secondEnded);
            EXPECT_EQ(second.exitCode(), 1) << secondSaid.toStdString();
        } else {
            EXPECT_EQ(service.exitCode(), 1) << serviceSaid.toStdString();
            EXPECT_TRUE(serviceSaid.contains(QLatin1String("lock cannot be taken in /run/lock")))
                << serviceSaid.toStdString();
        }
    }
}

// Behind a gateway that answers unit 3 with exception 0x0B: unit 3 is down with the gateway's
// reason as a label, unit 1 is up with none, and promtool accepts the text.
TEST(MetricsEndToEnd, AGatewaysExceptionShowsAsTheReasonACabinetIsDown)
{
    NetSimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral("--tcp"), {"--bind", "127.0.0.1", "--no-drift", "--gateway-exception", "0x0B"}));
    MetricsRun run;
    ASSERT_TRUE(run.start(QStringLiteral("tcp://%1:%2").arg(sim.host()).arg(sim.port()), {"--address", "1,3"}));
    const QString reason =
        QStringLiteral("zyr_last_error_info{address=\"3\",reason=\"gateway target device failed to respond (exception 0x0B)\"}");
    QMap<QString, double> m;
    const bool told = waitFor(
        [&] {
            m = run.scrape();
            return m.value(series("zyr_up", 1)) == 1 && m.contains(series("zyr_up", 3)) && m.value(reason) == 1;
        },
        30000);
    const QByteArray text = run.get("/metrics").body;
    ASSERT_EQ(run.stop(), 0) << run.errors().toStdString();
    ASSERT_TRUE(told) << text.toStdString();
    EXPECT_EQ(m.value(series("zyr_up", 3), -1), 0);
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (it.key().startsWith(QLatin1String("zyr_last_error_info{")))
            EXPECT_TRUE(it.key().contains(QLatin1String("address=\"3\""))) << it.key().toStdString();

    const QString judge = promtool();
    ASSERT_FALSE(judge.isEmpty()) << "promtool not found; scripts/deps.sh installs prometheus";
    QProcess check;
    check.start(judge, {"check", "metrics"});
    ASSERT_TRUE(check.waitForStarted(10000));
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

// The cabinet's line goes away (the simulator killed) and comes back at the same path: zyr_up
// falls to 0 and /healthz says the link does not run, then both come back and the reopen counts.
TEST(MetricsEndToEnd, UpFallsWhenTheCabinetIsKilledAndRisesWhenItReturns)
{
    SimProcess sim;
    const QStringList simArgs{"--baud", "19200", "--no-pacing"};
    ASSERT_TRUE(sim.start(simArgs));
    MetricsRun run;
    ASSERT_TRUE(run.start(sim.link(), {"--fast"}));
    const QString up = series("zyr_up", 1);
    EXPECT_TRUE(waitFor([&] { return run.scrape().value(up) == 1; }, 15000));
    EXPECT_EQ(run.get("/healthz").status, 200);

    sim.stop(SIGKILL);
    QFile::remove(sim.link()); // a killed simulator leaves its link behind
    EXPECT_TRUE(waitFor([&] { return run.scrape().value(up, -1) == 0; }, 10000));
    EXPECT_EQ(run.get("/healthz").status, 503);

    ASSERT_TRUE(sim.start(simArgs));
    QMap<QString, double> m;
    EXPECT_TRUE(waitFor(
        [&] {
            m = run.scrape();
            return m.value(up) == 1;
        },
        15000));
    EXPECT_GE(m.value(QStringLiteral("zyr_link_reopens_total")), 1);
    EXPECT_EQ(run.get("/healthz").status, 200);
    EXPECT_EQ(run.stop(), 0) << run.errors().toStdString();
}

// A real Prometheus server from the distribution scrapes the tool every second; its query API
// gives the cabinet's input voltage as the cabinet holds it.
TEST(MetricsPrometheus, AQueryOfTheInputVoltageGivesTheCabinetsValue)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    ASSERT_FALSE(server.isEmpty()) << "prometheus not found; scripts/deps.sh installs it";
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--baud", "19200", "--no-pacing", "--no-drift"}));
    MetricsRun run;
    ASSERT_TRUE(run.start(sim.link(), {"--fast"}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("prometheus.yml"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                               "scrape_configs:\n  - job_name: zyrtool\n    static_configs:\n"
                               "      - targets: [\"127.0.0.1:%1\"]\n")
                    .arg(run.port())
                    .toUtf8());
    }
    const quint16 web = freePort();
    ASSERT_NE(web, 0);
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(server, {"--config.file=" + config, "--storage.tsdb.path=" + dir.filePath("data"),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(web)});
    ASSERT_TRUE(prometheus.waitForStarted(10000));

    QNetworkAccessManager net;
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(web));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("query"), QStringLiteral("zyr_input_voltage_volts{phase=\"A\"}"));
    url.setQuery(query);
    QJsonArray result;
    QByteArray last;
    const bool answered = waitFor(
        [&] {
            QNetworkReply* reply = net.get(QNetworkRequest(url));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            last = reply->readAll();
            reply->deleteLater();
            result =
                QJsonDocument::fromJson(last).object().value("data").toObject().value("result").toArray();
            return !result.isEmpty();
        },
        30000);
    ::kill(static_cast<pid_t>(prometheus.processId()), SIGTERM);
    if (!prometheus.waitForFinished(15000)) prometheus.kill();
    ASSERT_EQ(run.stop(), 0) << run.errors().toStdString();
    ASSERT_TRUE(answered) << last.toStdString() << prometheus.readAll().toStdString();

    ASSERT_EQ(result.size(), 1);
    const QJsonObject sample = result.at(0).toObject();
    EXPECT_EQ(sample.value("metric").toObject().value("address").toString(), "1");
    EXPECT_EQ(sample.value("metric").toObject().value("job").toString(), "zyrtool");
    const std::vector<uint16_t> r = simRegisters(sim, 1, 30001, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(sample.value("value").toArray().at(1).toString().toDouble(), r[0] / 10.0);
}
