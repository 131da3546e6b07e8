// The metrics command's link, poll follower and HTTP server in one process (as zyrtool
// --serve-metrics runs them) against the simulated cabinet at the defined pace, while a client on
// a thread of its own scrapes /metrics 100 times a second. Prints the poll cycle's period beside
// the period the tick rules predict (the model of bench_poll_cycle) and their ratio, the scrape
// latency (median, 99th percentile, worst), the scrapes that failed, and the CPU the tool's side
// took as a share of one core; then the same link polling with no scrape, for comparison.
//
// Usage: bench_metrics_scrape [--seconds S] [--rate N] [--baud B] [--sim PATH] [--benchmark_filter=REGEX]
#include "cli/uMetricsPoll.h"
#include "cli/uMetricsServer.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double TickMs = 100.0;
constexpr double SilenceMs = 200.0; // the receive chunk ends after this much quiet
constexpr int TurnaroundMs = 10;    // the simulated cabinet's delay before it answers
constexpr int RequestBytes = 8;
constexpr int StepCounts[5] = {44, 31, 35, 35, 11}; // registers read by poll steps 1 to 5
constexpr int SettleCycles = 2; // the identification goes out in the first cycles

double charMs(int baud) { return 11000.0 / baud; } // start bit, 8 data bits, 2 stop bits

// The same model as bench_poll_cycle: a step is built on the tick after the previous reply was
// delivered and sent on the next, then waits whole ticks until its reply chunk is delivered.
double modelCycleMs(int baud)
{
    double ms = 0;
    for (int count : StepCounts) {
        const double delivered =
            RequestBytes * charMs(baud) + TurnaroundMs + (5 + 2 * count) * charMs(baud) + SilenceMs;
        ms += (1 + std::ceil(delivered / TickMs)) * TickMs;
    }
    return ms;
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One scrape over a connection of its own: true when a whole 200 reply came.
bool scrapeOnce(quint16 port, std::string& buffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    static const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ok = ok && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1);
    buffer.clear();
    char chunk[16384];
    size_t want = std::string::npos;
    while (ok) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, size_t(n));
        if (want == std::string::npos) {
            const size_t end = buffer.find("\r\n\r\n");
            const size_t length = buffer.find("ontent-Length: ");
            if (end != std::string::npos && length != std::string::npos && length < end)
                want = end + 4 + std::strtoul(buffer.c_str() + length + 15, nullptr, 10);
        }
        if (want != std::string::npos && buffer.size() >= want) break;
    }
    ::close(fd);
    return ok && want != std::string::npos && buffer.size() >= want && buffer.compare(9, 3, "200") == 0;
}

struct Scrapes {
    std::vector<double> latencyMs;
    int failed = 0;
    double cpuMs = 0; // the scraping thread's own
};

// rate scrapes a second, each started on its own deadline, until stop.
void scrapeLoop(quint16 port, int rate, const std::atomic<bool>& stop, Scrapes& out)
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(1000000 / rate);
    auto next = clock::now();
    std::string buffer;
    const double cpu0 = threadCpuMs();
    while (!stop.load()) {
        const auto start = clock::now();
        if (scrapeOnce(port, buffer))
            out.latencyMs.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
        else
            ++out.failed;
        next += period;
        std::this_thread::sleep_until(next);
    }
    out.cpuMs = threadCpuMs() - cpu0;
}

struct Result {
    double measuredMs = 0;
    int cycles = 0;
    double cpuPercent = 0; // of one core, the tool's side only
    Scrapes scrapes;
};

bool run(const QString& simPath, int baud, int seconds, int rate, Result& r)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("cabinet"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath,
              {QStringLiteral("--pty"), link, QStringLiteral("--baud"), QString::number(baud),
               QStringLiteral("--turnaround"), QString::number(TurnaroundMs), QStringLiteral("--no-drift")});
    if (!sim.waitForStarted(10000)) return false;
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo(link).isSymLink() && wait.elapsed() < 10000) QThread::msleep(10);

    ResetSharedData();
    bool ok = true;
    std::vector<double> cycleEnds; // ms from the start
    double cpuAtStart = 0, cpuAtEnd = 0, atStart = 0, atEnd = 0;
    {
        TFrmCom frm; // Timer1 runs for real, every 100 ms
        frm.SetDevAddr(1);
        frm.Modbus->SetCurrentAddress(1);
        TMetricsPoll poll(&frm, {1});
        TMetricsServer server([&poll] { return poll.Snapshot(); }, [&frm] { return frm.PortOpen(); });
        QString error;
        TListenAddress where;
        if (!server.Listen(where, error)) {
            std::fprintf(stderr, "bench_metrics_scrape: %s\n", qPrintable(error));
            ok = false;
        }
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&frm, &TFrmCom::PollCycleEnded,
                         [&] { cycleEnds.push_back(double(clock.nsecsElapsed()) / 1e6); });
        try {
            if (ok) frm.OpenPort(link, baud);
        } catch (const ECommsError& e) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(link), e.what());
            ok = false;
        }
        std::atomic<bool> stop{false};
        std::thread scraper;
        QEventLoop loop;
        QTimer check;
        bool measuring = false;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (!measuring && int(cycleEnds.size()) >= SettleCycles) {
                measuring = true;
                atStart = now;
                cpuAtStart = processCpuMs();
                if (rate > 0)
                    scraper = std::thread(scrapeLoop, server.Port(), rate, std::cref(stop), std::ref(r.scrapes));
            } else if (measuring && now - atStart >= seconds * 1000.0) {
                stop = true;
                if (scraper.joinable()) scraper.join();
                atEnd = double(clock.nsecsElapsed()) / 1e6;
                cpuAtEnd = processCpuMs();
                loop.quit();
            } else if (now > (seconds + 60) * 1000.0) {
                ok = false; // the cabinet never answered two cycles
                loop.quit();
            }
        });
        check.start(50);
        if (ok) loop.exec();
        frm.ClosePort();
    }
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    sim.waitForFinished(10000);
    if (!ok) return false;

    // The cycles that ended wholly within the measured time.
    std::vector<double> inside;
    for (double t : cycleEnds)
        if (t >= atStart && t <= atEnd) inside.push_back(t);
    if (inside.size() < 2) return false;
    r.cycles = int(inside.size()) - 1;
    r.measuredMs = (inside.back() - inside.front()) / r.cycles;
    r.cpuPercent = 100.0 * (cpuAtEnd - cpuAtStart - r.scrapes.cpuMs) / (atEnd - atStart);
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size())) - 1));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60, rate = 100, baud = 19200;
    QString simPath = qEnvironmentVariable("ZYR_CABINET_SIM");
    if (simPath.isEmpty())
        simPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../cabinet-sim"));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(5, std::atoi(argv[++i]));
        else if (arg == "--rate" && i + 1 < argc)
            rate = std::clamp(std::atoi(argv[++i]), 1, 1000);
        else if (arg == "--baud" && i + 1 < argc)
            baud = std::atoi(argv[++i]);
        else if (arg == "--sim" && i + 1 < argc)
            simPath = QString::fromLocal8Bit(argv[++i]);
        else if (arg.rfind("--benchmark_filter=", 0) == 0 &&
                 !std::regex_search("MetricsScrape", std::regex(arg.substr(19))))
            return 0; // bench.sh asked for other benchmarks only
    }
    if (!QFileInfo(simPath).isExecutable()) {
        std::fprintf(stderr, "bench_metrics_scrape: no cabinet-sim at %s (set ZYR_CABINET_SIM or --sim)\n",
                     qPrintable(simPath));
        return 1;
    }
    const double model = modelCycleMs(baud);
    std::printf("MetricsScrape: link, poll follower and HTTP server against cabinet-sim at %d bit/s, paced "
                "replies, turnaround %d ms, defined pace; %d s measured\n\n",
                baud, TurnaroundMs, seconds);

    Result scraped, quiet;
    if (!run(simPath, baud, seconds, rate, scraped) || !run(simPath, baud, seconds, 0, quiet)) {
        std::fprintf(stderr, "bench_metrics_scrape: a run failed\n");
        return 1;
    }
    std::printf("%-22s %12s %12s %7s %7s %16s\n", "", "model ms", "measured ms", "ratio", "cycles",
                "CPU % of a core");
    for (const auto& [name, r] : {std::pair<const char*, const Result&>{"100 scrapes a second", scraped},
                                  std::pair<const char*, const Result&>{"no scrape", quiet}}) {
        std::printf("%-22s %12.1f %12.1f %7.3f %7d %16.2f\n", name, model, r.measuredMs, r.measuredMs / model,
                    r.cycles, r.cpuPercent);
    }
    const Scrapes& s = scraped.scrapes;
    std::printf("\nscrapes: %zu answered, %d failed (%.1f a second asked)\n", s.latencyMs.size(), s.failed,
                double(rate));
    std::printf("latency: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n", percentile(s.latencyMs, 0.5),
                percentile(s.latencyMs, 0.99), percentile(s.latencyMs, 1.0));
    const bool within = scraped.measuredMs / model <= 1.02;
    std::printf("\nratio target with scrapes: at most 1.02 -> %s\n", within ? "met" : "NOT met");
    return 0;
}
