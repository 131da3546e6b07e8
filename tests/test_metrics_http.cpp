// The metrics server against clients that do not play fair: requests that never end or are
// too long, pipelined requests whose answers nobody reads, more idle connections than the
// process has files, connections that go quiet; and the parts of HTTP a scraper relies on
// (HEAD, Connection: close, HTTP/1.0, 405 for a method it does not serve).
#include "cli/uMetricsServer.h"
#include "cli/uMetricsText.h"
#include "support/HttpProbe.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// A metrics text of some kilobytes, as a line of several cabinets gives.
TMetricsSnapshot bulkySnapshot(int cabinets = 3)
{
    TMetricsSnapshot s;
    for (int a = 1; a <= cabinets; ++a) {
        TMetricsCabinet c = MetricsCabinet(a, TUpsData{}, TMetricsBlocks{true, true, true});
        c.Up = true;
        c.LastReplyMs = int64_t(1765450000250);
        s.Cabinets.push_back(c);
    }
    s.Link = TMetricsLink{1000, 950, 50, 2};
    return s;
}

// A client that speaks bytes: it sends what it is given and keeps what comes back.
class TRawClient {
public:
    explicit TRawClient(quint16 port) { socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port); }

    bool WaitFor(const std::function<bool()>& done, int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return done();
            },
            ms);
    }
    bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool WaitClosed(int ms = 20000)
    {
        return WaitFor([this] { return Closed(); }, ms);
    }
    // The status of the first reply, 0 before its status line came.
    int Status() const
    {
        const int end = received.indexOf("\r\n");
        if (end < 0 || !received.startsWith("HTTP/1.1 ")) return 0;
        return received.mid(9, 3).toInt();
    }
    int Replies() const { return received.count("HTTP/1.1 "); }

    QTcpSocket socket;
    QByteArray received;
};

class MetricsHttpTest : public ::testing::Test {
protected:
    void SetUp() override { start(TClientBounds{}); }

    void start(const TClientBounds& bounds)
    {
        server = std::make_unique<TMetricsServer>(
            [this] {
                ++scrapes;
                return snapshot;
            },
            [] { return true; }, bounds);
        QString error;
        ASSERT_TRUE(server->Listen(TListenAddress{QHostAddress(QHostAddress::LocalHost), 0}, error))
            << error.toStdString();
        port = server->Port();
    }

    TMetricsSnapshot snapshot = bulkySnapshot();
    int scrapes = 0;
    std::unique_ptr<TMetricsServer> server;
    quint16 port = 0;
};

// Each request goes over a connection of its own; it is answered with the status, the
// connection is closed, and the provider is never asked. A scrape after it is answered.
TEST_F(MetricsHttpTest, RequestsPastTheBoundsAreRefusedAndClosed)
{
    struct Case {
        const char* what;
        QByteArray request;
        int status;
    };
    QByteArray manyHeaders = "GET /metrics HTTP/1.1\r\n";
    for (int i = 0; i < 10000; ++i) manyHeaders += "X-Header-" + QByteArray::number(i) + ": v\r\n";
    manyHeaders += "\r\n";
    const Case cases[] = {
        {"a header that never ends", "GET /metrics HTTP/1.1\r\nX-Long: " + QByteArray(1 << 20, 'a'), 431},
        {"ten thousand short headers", manyHeaders, 431},
        {"a request line of a megabyte", "GET /" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"a request line that never ends", "GET /" + QByteArray(1 << 20, 'a'), 414},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRawClient client(port);
        client.socket.write(c.request);
        EXPECT_TRUE(client.WaitFor([&] { return client.Status() != 0 && client.Closed(); }))
            << client.received.left(200).toStdString();
        EXPECT_EQ(client.Status(), c.status);
        EXPECT_EQ(scrapes, 0);
    }
    const THttpReply after = HttpRequest(port, "GET /metrics");
    EXPECT_EQ(after.status, 200);
}

// A client that pipelines five thousand scrapes (20 MB of answers, more than the kernel holds
// for a connection) and reads nothing is answered only until the answers it has not taken fill
// the bound; once it reads, every answer comes.
TEST_F(MetricsHttpTest, PipelinedAnswersNobodyReadsStopAtTheBound)
{
    constexpr int requests = 5000;
    snapshot = bulkySnapshot(1);
    const qint64 answerSize = MetricsText(snapshot).size();
    const QByteArray one = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    TRawClient client(port);
    client.socket.setReadBufferSize(1); // leaves the answers in the kernel
    client.socket.write(one.repeated(requests));
    // All sent, and the server stops answering: the count stays for a while.
    int seen = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (client.socket.bytesToWrite() > 0 || seen != scrapes) {
                seen = scrapes;
                QTest::qWait(300);
                return false;
            }
            return true;
        },
        120000));
    EXPECT_LT(scrapes, requests / 2) << "each answer is " << answerSize << " bytes";
    // What the server holds for the client: the bound, and at most the last answer over it.
    EXPECT_LE(server->UnsentBytes(), server->Bounds().MaxUnsentBytes + answerSize + 200);

    // Now it reads: all answers arrive. The loop serves both ends without pausing in between.
    client.socket.setReadBufferSize(0);
    int replies = 0;
    QByteArray tail;
    QDeadlineTimer deadline(180000);
    while (replies < requests && !client.Closed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QByteArray chunk = tail + client.socket.readAll();
        // A status line cut by the chunk's end is counted with the next chunk.
        replies += int(chunk.count("HTTP/1.1 200 "));
        tail = chunk.right(12);
    }
    EXPECT_EQ(replies, requests);
    EXPECT_EQ(scrapes, requests);
}

// HEAD gives the headers GET gives, Content-Length included, and no body: the next answer on the
// connection follows the blank line at once.
TEST_F(MetricsHttpTest, HeadAnswersTheHeadersOfGetWithoutTheBody)
{
    const QByteArray text = MetricsText(snapshot);
    TRawClient client(port);
    client.socket.write("HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.WaitFor([&] { return client.received.contains("ok\n"); }))
        << client.received.toStdString();
    const int headEnd = client.received.indexOf("\r\n\r\n");
    const THttpReply head = ParseHttpReply(client.received.left(headEnd + 4) + text);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.value("content-length"), QByteArray::number(text.size()));
    EXPECT_EQ(head.headers.value("content-type"), QByteArray(MetricsContentType));
    EXPECT_TRUE(client.received.mid(headEnd + 4).startsWith("HTTP/1.1 200 "))
        << client.received.mid(headEnd + 4, 40).toStdString();
}

// Connection: close and HTTP/1.0 end the connection after the answer; HTTP/1.1 keeps it for the
// next request.
TEST_F(MetricsHttpTest, ConnectionCloseAndHttp10EndTheConnection)
{
    struct Case {
        const char* request;
        bool closes;
    };
    const Case cases[] = {
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nconnection: Close\r\n\r\n", true},
        {"GET /healthz HTTP/1.0\r\n\r\n", true},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TRawClient client(port);
        client.socket.write(c.request);
        ASSERT_TRUE(client.WaitFor([&] { return client.received.contains("ok\n"); }));
        EXPECT_EQ(client.Status(), 200);
        if (c.closes) {
            EXPECT_TRUE(client.WaitClosed());
            EXPECT_TRUE(client.received.contains("\r\nConnection: close\r\n"))
                << client.received.toStdString();
        } else {
            client.socket.write("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_TRUE(
                client.WaitFor([&] { return client.Replies() == 2 && client.received.endsWith("ok\n"); }));
            EXPECT_FALSE(client.Closed());
        }
    }
}

// Only GET and HEAD are served; every other method, known or not, is told which ones are.
TEST_F(MetricsHttpTest, AnyOtherMethodIs405WithTheMethodsAllowed)
{
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW", "get"}) {
        SCOPED_TRACE(method);
        const THttpReply reply = HttpRequest(port, QByteArray(method) + " /metrics");
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.headers.value("allow"), QByteArray("GET, HEAD"));
    }
    EXPECT_EQ(scrapes, 0);
}

// ---- connections: the cap and the idle time ------------------------------------------------

// At the cap a new connection takes the place of the one idle longest: the scrape that comes
// when eight connections are open is answered, the oldest idle one is closed, and one that
// asked for something since keeps its connection.
TEST_F(MetricsHttpTest, AtTheCapTheConnectionIdleLongestMakesRoom)
{
    TClientBounds bounds;
    bounds.MaxClients = 8;
    start(bounds);
    ASSERT_EQ(server->Bounds().MaxClients, 8);
    std::vector<std::unique_ptr<TRawClient>> open;
    for (int i = 0; i < 8; ++i) {
        open.push_back(std::make_unique<TRawClient>(port));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->Clients() == i + 1; }, 10000)) << i;
    }
    // The first one asks for something and becomes the most recent.
    open[0]->socket.write("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(open[0]->WaitFor([&] { return open[0]->received.endsWith("ok\n"); }));

    const THttpReply scrape = HttpRequest(port, "GET /metrics");
    EXPECT_TRUE(scrape.complete);
    EXPECT_EQ(scrape.status, 200);
    EXPECT_TRUE(open[1]->WaitClosed()) << "the connection idle longest";
    EXPECT_FALSE(open[0]->Closed());
    EXPECT_LE(server->Clients(), 8);

    // Many more: the server never holds more than its cap, and still answers.
    for (int i = 0; i < 40; ++i) open.push_back(std::make_unique<TRawClient>(port));
    const THttpReply again = HttpRequest(port, "GET /healthz");
    EXPECT_EQ(again.status, 200);
    EXPECT_LE(server->Clients(), 8);
}

// The cap follows the open-file limit: below it, and never above 1024.
TEST(MetricsClientCap, TheCapStaysBelowTheOpenFileLimit)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const int cap = ClientCapForFileLimit();
    EXPECT_GE(cap, 1);
    EXPECT_LE(cap, 1024);
    if (files.rlim_cur != RLIM_INFINITY) EXPECT_LT(rlim_t(cap), files.rlim_cur);
    EXPECT_EQ(TMetricsServer([] { return TMetricsSnapshot{}; }, [] { return true; }).Bounds().MaxClients,
              cap);
}

// A connection that stays quiet, or stops half-way through a request, or does not take its
// answer, is closed once the idle time has passed without progress.
TEST_F(MetricsHttpTest, AConnectionWithoutProgressIsClosedAfterTheIdleTime)
{
    TClientBounds bounds;
    bounds.IdleMs = 300;
    start(bounds);
    struct Case {
        const char* what;
        QByteArray sent;
    };
    const Case cases[] = {
        {"silent", {}},
        {"half a request", "GET /metr"},
        {"half a head, a byte at a time", "GET /metrics HTTP/1.1\r\nHo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRawClient client(port);
        client.socket.write(c.sent);
        EXPECT_TRUE(client.WaitClosed(20000));
        EXPECT_EQ(client.Status(), 0);
    }
    // One that trickles a head a byte at a time, never ending it, makes no progress either.
    TRawClient trickle(port);
    const QByteArray endless = "GET /metrics HTTP/1.1\r\nX-Slow: " + QByteArray(200, 'a');
    int sent = 0;
    EXPECT_TRUE(trickle.WaitFor(
        [&] {
            if (!trickle.Closed() && sent < endless.size()) trickle.socket.write(endless.mid(sent++, 1));
            return trickle.Closed();
        },
        20000))
        << sent << " bytes sent";
    EXPECT_LT(sent, endless.size());

    // One that keeps asking is not closed in between.
    TRawClient busy(port);
    for (int i = 0; i < 6; ++i) {
        busy.socket.write("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(busy.WaitFor([&] { return busy.Replies() == i + 1 && busy.received.endsWith("ok\n"); }))
            << i;
        QTest::qWait(100);
    }
    EXPECT_FALSE(busy.Closed());
    EXPECT_EQ(scrapes, 0);
}

// ---- the open-file limit, in a child process ---------------------------------------------

// The child half: serves with the open-file limit lowered and prints its port; ends when its
// standard input closes.
TEST(MetricsFileLimitChild, ServesUntilItsInputCloses)
{
    const QByteArray limit = qgetenv("ZYR_METRICS_CHILD_NOFILE");
    if (limit.isEmpty()) GTEST_SKIP() << "run by MetricsFileLimit only";
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = limit.toULong();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

    TClientBounds bounds;
    bounds.MaxClients = qEnvironmentVariableIntValue("ZYR_METRICS_CHILD_CAP");
    TMetricsServer server([] { return bulkySnapshot(); }, [] { return true; }, bounds);
    QString error;
    ASSERT_TRUE(server.Listen(TListenAddress{QHostAddress(QHostAddress::LocalHost), 0}, error))
        << error.toStdString();
    std::printf("port %d cap %d\n", int(server.Port()), server.Bounds().MaxClients);
    std::fflush(stdout);
    bool inputOpen = true;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) inputOpen = false;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inputOpen; }, 600000));
}

// Processor time (user and system) a process has used, in clock ticks.
long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name in parentheses: state is the first, utime the 12th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toLong() + fields[12].toLong();
}

// Under an open-file limit of 64, two hundred idle connections neither take the scrape's place
// nor make the server spin: with the cap it takes from the limit, and with a cap above the limit,
// where accepting meets a full file table.
TEST(MetricsFileLimit, ManyIdleConnectionsUnderALowLimitLeaveRoomForAScrapeAndNoSpin)
{
    struct Case {
        const char* what;
        const char* cap;
    };
    const Case cases[] = {
        {"the cap from the limit", "0"},
        {"a cap above the limit", "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZYR_METRICS_CHILD_NOFILE", "64");
        env.insert("ZYR_METRICS_CHILD_CAP", c.cap);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=MetricsFileLimitChild.ServesUntilItsInputCloses"});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains("port ") && out.indexOf('\n', out.indexOf("port ")) > 0;
            },
            30000));
        const int at = out.indexOf("port ") + 5;
        const quint16 port = quint16(out.mid(at, out.indexOf(' ', at) - at).toUInt());
        ASSERT_NE(port, 0) << out.toStdString();

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 200; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& s : idle)
                    if (s->state() == QAbstractSocket::ConnectingState) return false;
                return true;
            },
            30000));

        // Over a second of nothing but idle connections the server uses far less than the second.
        QTest::qWait(500);
        const long before = cpuTicks(child.processId());
        QTest::qWait(1000);
        const long after = cpuTicks(child.processId());
        ASSERT_GE(before, 0);
        EXPECT_LT(after - before, ::sysconf(_SC_CLK_TCK) / 2) << "ticks used in one second";

        const THttpReply scrape = HttpRequests(port, {QByteArray("GET /metrics")}, 30000).front();
        EXPECT_TRUE(scrape.complete);
        EXPECT_EQ(scrape.status, 200);

        idle.clear();
        child.closeWriteChannel();
        EXPECT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0);
    }
}

} // namespace
