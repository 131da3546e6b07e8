// zyrtool --serve-metrics through the built executable against the simulated cabinets on a
// pseudo-terminal: the values of two cabinets on one line or behind one Modbus TCP gateway, a cabinet that
// never answered, the cabinet killed and started again, the text judged by promtool, and a real Prometheus
// server scraping the tool.
#include "simharness/NetSim.h"
#include "simharness/SimHarness.h"
#include "support/HttpProbe.h"

#include <QEventLoop>
#include <QFile>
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

    // The silent cabinet: down, and no value it never sent, not even a 0.
    EXPECT_EQ(m.value(series("zyr_up", 3), -1), 0);
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (it.key().contains(QLatin1String("address=\"3\"")))
            EXPECT_TRUE(it.key().startsWith(QLatin1String("zyr_up{"))) << it.key().toStdString();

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
