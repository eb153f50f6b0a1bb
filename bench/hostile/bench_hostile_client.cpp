// Three attacks of a hostile server on the client, each for a bounded time:
//   download  - a body announced as 2 GiB, sent as fast as the client takes it, saved the way
//               tracks are (writeBodyTo under the track ceiling, into a device that drops it);
//   chunked   - an endless chunked body, saved the same way;
//   flood     - the event stream, flooded with small events.
// The server runs on a thread of its own, so it does not share the client's event loop.
// Printed per attack: the growth of the resident size over the start (peak), and the latency
// of the event loop, i.e. how late a posted event (what a key press is) is handled, sampled
// every 10 ms. The baseline is an idle run of the same sampler in the same process; the ratio
// is attack over idle.
#include "core/error/exception.h"
#include "core/platform/app_settings.h"
#include "core/platform/guarded_http_client.h"
#include "services/sse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes the number from a line such as "VmRSS:  51200 kB", giving 51200. Where the file cannot be
// opened the result is -1, before and after alike, and the growth comes out as 0.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Answers every request by its path, writing whenever the client has taken what was sent.
class HostileServer : public QObject
{
public:
    // As a child m_server follows this object to the server thread, which a plain member would
    // not.
    HostileServer()
        : m_server(this)
    {}
    // Has to run on the server thread, where the listening socket must live. Port 0 lets the
    // system choose, so port() has a value only after this.
    void start()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            // Request heads can arrive in pieces, so they are gathered up to the blank line. Once
            // it has come, later bytes are left unread and cannot start a second answer.
            if (head->contains("\r\n\r\n"))
                return;
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            const QByteArray path = head->split(' ').value(1);
            answer(socket, path);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        QByteArray piece;
        QByteArray out = "HTTP/1.1 200 OK\r\n";
        if (path == "/download") {
            out += "Content-Type: audio/wav\r\nContent-Length: 2147483648\r\n\r\n";
            piece = QByteArray(256 * 1024, '\0');
        } else if (path == "/chunked") {
            out += "Content-Type: audio/wav\r\nTransfer-Encoding: chunked\r\n\r\n";
            // Chunk sizes are hexadecimal: 40000 is 262144 bytes. No chunk of size 0 follows, so
            // the body has no end.
            piece = "40000\r\n" + QByteArray(0x40000, '\0') + "\r\n";
        } else {
            out += "Content-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
            QByteArray events;
            // One event is 47 bytes, so the loop stops at 4358 of them, 204826 bytes, announced as
            // 3201a.
            while (events.size() < 200 * 1024)
                events += "event: message\ndata: {\"id\":1,\"title\":\"flood\"}\n\n";
            piece = QByteArray::number(events.size(), 16) + "\r\n" + events + "\r\n";
        }
        socket->write(out);
        auto pump = [socket, piece] {
            // The server shares the process whose memory is measured, so its queue is held to
            // about 1 MiB plus one piece. bytesWritten calls this again as the client drains it.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024)
                socket->write(piece);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    QTcpServer m_server;
};

// Drops what is written to it.
class NullDevice : public QIODevice
{
public:
    NullDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override { return len; }
};

// How late posted events are handled, sampled every 10 ms while it runs.
class LatencySampler : public QObject
{
public:
    void start()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_pending)
                return;
            m_pending = true;
            m_posted.start();
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    std::vector<double> samples() const { return m_samples; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        m_samples.push_back(m_posted.nsecsElapsed() / 1e6);
        m_pending = false;
        return true;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_posted;
    bool m_pending = false;
    std::vector<double> m_samples;
};

// Latencies are in milliseconds. `bytes` counts saved body bytes and stays 0 for idle and flood,
// whose rate prints as 0.
struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
    qint64 growthKiB = 0;
    qint64 bytes = 0;
    QString outcome;
};

// Sorts its own copy and truncates the index: for 800 samples and p 0.99, 0.99 * 799 is 791.01, so
// element 791 is returned.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1)))];
}

// Runs one attack for about `seconds` with both samplers going on the client's event loop.
// `attack` is held by reference across suspensions, so the caller's string must outlive the task,
// as it does in main()'s awaiting loop.
QCoro::Task<Figures> measure(const QString &attack, quint16 port, int seconds)
{
    Figures f;
    const qint64 before = residentKiB();
    qint64 peak = before;
    QTimer memory;
    QObject::connect(&memory, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    memory.start(50);
    LatencySampler sampler;
    sampler.start();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(attack));
    QElapsedTimer clock;
    clock.start();
    if (attack == u"idle") {
        co_await QCoro::sleepFor(std::chrono::seconds(seconds));
        f.outcome = QStringLiteral("-");
    } else if (attack == u"flood") {
        int messages = 0;
        Sse *sse = Sse::open(url, QStringLiteral("bench"), QStringLiteral("sid=bench"));
        QObject::connect(sse, &Sse::message, sse, [&messages] { ++messages; });
        co_await QCoro::sleepFor(std::chrono::seconds(seconds));
        // Frees the process-wide slot for a later open() and ends the messages while the counter
        // they write to still exists.
        sse->close();
        f.outcome = QStringLiteral("%1 events").arg(messages);
    } else {
        GuardedHttpClient client;
        NullDevice sink;
        HttpRequest request{"GET", url};
        bool done = false;
        bool stopped = false;
        // A coroutine lambda reads its captures from the closure, so `run` is a named local that
        // must outlive the coroutine.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                StreamedResponse response = co_await client.send(std::move(request));
                const qint64 ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::track);
                // The callback keeps the byte count current, so a transfer cut off at the time
                // limit still has a rate.
                f.bytes = co_await response.writeBodyTo(sink, QStringLiteral("null"), ceiling,
                                                        [&f](qint64 received, std::optional<qint64>) {
                                                            f.bytes = received;
                                                        });
                f.outcome = QStringLiteral("complete");
            } catch (const NetworkException &e) {
                f.outcome = stopped ? QStringLiteral("still running after %1 s").arg(seconds)
                                    : QStringLiteral("failed: ") + e.cause();
            }
            done = true;
        };
        auto running = run();
        while (!done && clock.elapsed() < seconds * 1000)
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (!done) {
            // Set before close(), because the catch block uses it to tell a transfer ended by the
            // time limit from one that failed.
            stopped = true;
            client.close();
            // The coroutine refers to the client, the sink and these flags, so the block may not
            // end before it has.
            while (!done)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
    }
    sampler.stop();
    memory.stop();
    peak = std::max(peak, residentKiB());
    const auto samples = sampler.samples();
    f.p50 = percentile(samples, 0.5);
    f.p99 = percentile(samples, 0.99);
    f.max = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
    f.growthKiB = peak - before;
    co_return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number reads as 0 and is raised to 1 second; without an argument a
    // run lasts 8.
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 8;
    QThread serverThread;
    auto *server = new HostileServer;
    server->moveToThread(&serverThread);
    serverThread.start();
    // Waits for start() to return, so the port below is known and no longer changing on the other
    // thread.
    QMetaObject::invokeMethod(server, [server] { server->start(); }, Qt::BlockingQueuedConnection);
    // An outside server instead (for comparison): BENCH_HOSTILE_PORT.
    const quint16 port = qEnvironmentVariableIsSet("BENCH_HOSTILE_PORT")
                             ? quint16(qEnvironmentVariableIntValue("BENCH_HOSTILE_PORT"))
                             : server->port();

    auto run = [&]() -> QCoro::Task<void> {
        std::printf("attack      growth(MiB)  latency p50/p99/max (ms)   p99 ratio  max ratio  MiB/s   outcome\n");
        Figures idle;
        QStringList attacks{QStringLiteral("idle"), QStringLiteral("download"), QStringLiteral("chunked"),
                            QStringLiteral("flood")};
        // Idle stays first in either list, since the ratios of the other rows divide by its
        // figures.
        if (qEnvironmentVariableIsSet("BENCH_HOSTILE_ONLY"))
            attacks = QStringList{QStringLiteral("idle"), qEnvironmentVariable("BENCH_HOSTILE_ONLY")};
        for (const QString &attack : std::as_const(attacks)) {
            QElapsedTimer clock;
            clock.start();
            const Figures f = co_await measure(attack, port, seconds);
            if (attack == u"idle")
                idle = f;
            // The lower bounds of 0.001 here and in the ratios keep a zero time or an idle latency
            // of 0 from dividing by zero.
            const double rate = f.bytes / 1048576.0 / std::max(0.001, clock.elapsed() / 1000.0);
            std::printf("%-10s  %10.1f  %7.2f /%7.2f /%7.2f   %9.1f  %9.1f  %6.0f   %s\n",
                        qPrintable(attack), f.growthKiB / 1024.0, f.p50, f.p99, f.max,
                        f.p99 / std::max(0.001, idle.p99), f.max / std::max(0.001, idle.max), rate,
                        qPrintable(f.outcome));
            std::fflush(stdout);
        }
        app.quit();
    };
    // QCoro starts the task at once, up to its first sleep; the rest, with quit(), runs inside
    // exec(), where quit() takes effect.
    auto task = run();
    const int code = app.exec();
    // The server and its sockets belong to that thread, so they are deleted there, before its
    // event loop is told to end.
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return code;
}
