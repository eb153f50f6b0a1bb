// Prints the reference service's search throughput and latency percentiles with 32
// concurrent clients on a 10,000-track catalogue, and the search median as a ratio of the
// median of a trivial GET under the same load; its "/load" throughput as a ratio of a bare
// loopback copy of the same file by a minimal sender in this program (both read by the same
// minimal receiver); other clients' latency while 16 clients flood the login, as a ratio of
// the same clients' latency on a quiet service; and the time of one description search of a
// megabyte.

#include "reference_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One run of measure sends 32 x 40 = 1,280 requests. Each kind runs twice, so its percentiles come
// from 2,560 latencies.
constexpr int kClients = 32;
constexpr int kRequestsPerClient = 40;
constexpr int kCatalogue = 10000;
constexpr int kLoadRounds = 20;

QByteArray searchBody(const QString &keyword, const QString &type, int offset) {
    const QJsonObject o{
        {QStringLiteral("search"), QJsonObject{{QStringLiteral("keyword"), keyword},
                                               {QStringLiteral("type"), type},
                                               {QStringLiteral("id"), QJsonValue::Null}}},
        {QStringLiteral("limit"), 20},
        {QStringLiteral("offset"), offset},
        {QStringLiteral("tags"), QJsonArray{}},
        {QStringLiteral("lang"), QJsonObject{{QStringLiteral("id"), 1}}},
        {QStringLiteral("libs"), QJsonArray{}},
        {QStringLiteral("packs"), QJsonArray{}},
        {QStringLiteral("types"), QJsonArray{}},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One client: its own connection, requests one after another, latencies recorded.
struct Client {
    // A manager per client keeps the clients' connections apart; it is held by pointer because a
    // QObject cannot be copied or moved. A client has one request in flight at a time, so one
    // timer is enough.
    std::unique_ptr<QNetworkAccessManager> nam = std::make_unique<QNetworkAccessManager>();
    int sent = 0;
    int failures = 0;
    QElapsedTimer timer;
};

// Takes the nearest rank without interpolating, on a copy because it sorts. For 5 values and p =
// 0.5 the index is 0.5 x 4 + 0.5 = 2.5, cut to 2, the third smallest; for 2,560 values and p =
// 0.99 it is 2,533. No values give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// A loopback listener on a free port, for the bare sender.
int listenOnLoopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which localPort reads back. Once listen has run,
    // connections queue up even before the sender thread reaches accept.
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 4);
    return fd;
}

quint16 localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// The baseline: answers `rounds` requests with the file, copied by plain reads and writes
// through one large buffer, each on a connection of its own.
void sendFileBare(int listener, const QString &path, int rounds) {
    // Serves the request and the file in turn: the request is copied out of it before the first
    // block of the file is read in.
    std::vector<char> buffer(1 << 20);
    for (int i = 0; i < rounds; ++i) {
        const int client = ::accept(listener, nullptr, nullptr);
        QByteArray request;
        // The request may arrive in several pieces, so it is gathered up to the blank line that
        // ends an HTTP header. A closed or failed connection ends the wait too.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::read(client, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            request.append(buffer.data(), n);
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(file.size()) +
            "\r\nConnection: close\r\n\r\n";
        if (::write(client, head.constData(), size_t(head.size())) != head.size()) {
            ::close(client);
            continue;
        }
        // Reading through the descriptor goes round QFile's own buffer, so the baseline holds
        // nothing but plain system calls.
        const int fd = file.handle();
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            for (ssize_t sent = 0; sent < n;) {
                // A socket may take less than it is offered: if 300,000 bytes of a 1,048,576-byte
                // block are accepted, the next turn offers the remaining 748,576.
                const ssize_t w = ::write(client, buffer.data() + sent, size_t(n - sent));
                if (w <= 0)
                    break;
                sent += w;
            }
        ::close(client);
    }
}

// The one receiver of both: sends `request`, reads the answer to its end and drops it;
// answers the body's size, or -1.
qint64 receive(quint16 port, const QByteArray &request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    if (::write(fd, request.constData(), size_t(request.size())) != request.size()) {
        ::close(fd);
        return -1;
    }
    std::vector<char> buffer(1 << 20);
    QByteArray head;
    qint64 body = 0;
    bool inBody = false;
    // Ends when the other side closes the connection, not at Content-Length, so each request
    // passed in has to ask for "Connection: close"; on a connection kept open the loop would go on
    // waiting.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        if (inBody) {
            body += n;
            continue;
        }
        // Gathered over several reads, so a blank line split between two of them is still found.
        head.append(buffer.data(), n);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end >= 0) {
            inBody = true;
            // The read that completes the header may already hold the start of the body: 1,000
            // bytes with the blank line at 96 leave 1000 - 96 - 4 = 900.
            body = head.size() - end - 4;
        }
    }
    ::close(fd);
    // The status line is not looked at. An error answer gives the size of its own body, and the
    // caller notices by comparing the total with the file size.
    return inBody ? body : -1;
}

} // namespace

// Runs the measurements one after another against a single service: search against a trivial GET,
// the login flood, the large description search, and last the import with the "/load" comparison,
// so the imported track is not in the catalogue during the earlier ones. Goals are only printed.
// The exit code is 1 when the service does not start, the import leaves no file, a counted request
// fails or the "/load" byte totals are off.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    ReferenceService::Options options;
    options.testMode = false;
    options.tracks = kCatalogue;
    ReferenceService service(options);
    QElapsedTimer seedTimer;
    seedTimer.start();
    if (!service.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(service.errorString()));
        return 1;
    }
    std::printf("catalogue of %d tracks seeded and served in %.1f s\n", kCatalogue,
                seedTimer.elapsed() / 1000.0);
    const QByteArray cookie = service.login();

    const QList<QPair<QString, QString>> queries = {
        {QStringLiteral("piano"), QStringLiteral("tags")},
        {QStringLiteral("Instruments"), QStringLiteral("super_tags")},
        {QStringLiteral("Calm"), QStringLiteral("moods")},
        {QStringLiteral("Track 12"), QStringLiteral("file_name")},
        {QStringLiteral("gentle rain with piano"), QStringLiteral("ai_search")},
    };
    // 32 clients, each sending its next request when the previous answer is in.
    struct Run {
        double rate = 0;
        double p50 = 0;
        double p99 = 0;
        int failures = 0;
    };
    // Runs all clients on this one thread: next sends a request, and the finished handler records
    // it and calls next again, so the shared counters need no lock. The handlers refer to locals
    // of this call, which works because the loop quits only after the last client has its last
    // answer. times must be empty on entry, since the rate is its size divided by the wall time.
    const auto measure = [&](const std::function<QNetworkReply *(Client &, int)> &send,
                             std::vector<double> *times) {
        std::vector<Client> clients(kClients);
        std::vector<double> &latencies = *times;
        int finished = 0;
        Run run;
        QEventLoop loop;
        std::function<void(int)> next = [&](int c) {
            Client &client = clients[size_t(c)];
            // Reached once per client, after its last answer, so finished counts clients and not
            // requests.
            if (client.sent == kRequestsPerClient) {
                if (++finished == kClients)
                    loop.quit();
                return;
            }
            // Started before send, so the latency includes building the request and its body. The
            // handler takes the time before it reads and drops the answer.
            client.timer.start();
            QNetworkReply *reply = send(client, c);
            ++client.sent;
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, c] {
                latencies.push_back(clients[size_t(c)].timer.nsecsElapsed() / 1.0e6);
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                    ++run.failures;
                reply->readAll();
                reply->deleteLater();
                next(c);
            });
        };
        QElapsedTimer wall;
        wall.start();
        for (int c = 0; c < kClients; ++c)
            next(c);
        loop.exec();
        run.rate = double(latencies.size()) / (wall.nsecsElapsed() / 1.0e9);
        run.p50 = percentile(latencies, 0.5);
        run.p99 = percentile(latencies, 0.99);
        return run;
    };
    const auto searchRequest = [&](Client &client, int c) {
        // sent is still the index of this request, as it is raised after send returns. Client 3 at
        // its fifth request takes query (3 + 4) % 5 = 2 and offset 20 x (4 % 3) = 20. Since 5 and
        // 3 share no factor, 15 requests in a row cover every pair of query and offset.
        const auto &q = queries[(c + client.sent) % queries.size()];
        QNetworkRequest request(
            service.baseUrl().resolved(QUrl(QStringLiteral("v1/sound/search"))));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Cookie", cookie);
        return client.nam->post(request, searchBody(q.first, q.second, 20 * (client.sent % 3)));
    };
    const auto trivialRequest = [&](Client &client, int) {
        QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("v1/lib"))));
        request.setRawHeader("Cookie", cookie);
        return client.nam->get(request);
    };
    // The two kinds take turns, twice, so a change in the machine's load between them
    // weighs on both alike; each kind's figures pool its two runs.
    std::vector<double> searchTimes, trivialTimes;
    Run search, trivial;
    for (int round = 0; round < 2; ++round) {
        // Both lambdas are wrapped in the same std::function type because the list needs tuples of
        // one type. The tuples are copied on the way through, so results reach the totals by
        // pointer.
        for (auto [send, times, run] :
             {std::tuple(std::function<QNetworkReply *(Client &, int)>(trivialRequest),
                         &trivialTimes, &trivial),
              std::tuple(std::function<QNetworkReply *(Client &, int)>(searchRequest),
                         &searchTimes, &search)}) {
            // A new vector for each run, as measure needs an empty one; the pooled times are
            // extended afterwards.
            std::vector<double> latencies;
            const Run r = measure(send, &latencies);
            times->insert(times->end(), latencies.begin(), latencies.end());
            // Half of each of the two runs makes the mean: 480 and 520 requests/s give 500.
            // Changing the number of rounds means changing this divisor.
            run->rate += r.rate / 2;
            run->failures += r.failures;
        }
    }
    // Computed from the pooled latencies, because the mean of two runs' percentiles is not the
    // percentile of both together.
    search.p50 = percentile(searchTimes, 0.5);
    search.p99 = percentile(searchTimes, 0.99);
    trivial.p50 = percentile(trivialTimes, 0.5);
    trivial.p99 = percentile(trivialTimes, 0.99);
    int failures = search.failures + trivial.failures;
    std::printf("search: %d clients x %d requests twice, %.0f requests/s, p50 %.2f ms, p99 %.2f ms, %d "
                "failures\n",
                kClients, kRequestsPerClient, search.rate, search.p50, search.p99, search.failures);
    std::printf("trivial GET (v1/lib): %.0f requests/s, p50 %.2f ms, p99 %.2f ms, %d failures\n",
                trivial.rate, trivial.p50, trivial.p99, trivial.failures);
    // The floor of 0.001 ms keeps the division defined if the trivial median comes out as 0.
    std::printf("search p50 / trivial GET p50: ratio %.2f (goal <= 3)\n",
                search.p50 / std::max(trivial.p50, 1e-3));

    // Other clients' latency while 16 clients flood the login (each password check is a
    // deliberately slow hash), against the same clients on a quiet service. The per-address
    // login limit is lifted by the test launcher, so every flood request costs a hash.
    const auto othersMedian = [&](int flooders, int *floodAnswers) {
        // The quiet and the flooded call both collect 4 x 400 = 1,600 latencies, so the two
        // medians rest on equally many values.
        constexpr int kOthers = 4;
        constexpr int kOtherRequests = 400;
        std::vector<Client> others(kOthers);
        std::vector<std::unique_ptr<QNetworkAccessManager>> floodNams;
        std::vector<double> times;
        int done = 0;
        bool stop = false;
        *floodAnswers = 0;
        QEventLoop wait;
        const QByteArray credentials =
            (service.user() + u':' + service.password()).toUtf8().toBase64();
        std::function<void(int)> flood = [&](int f) {
            // Each answer leads back here, which keeps one login per flooder in flight until stop
            // is set; an answer that comes later starts no new one.
            if (stop)
                return;
            QNetworkRequest request(
                service.baseUrl().resolved(QUrl(QStringLiteral("0/user/login"))));
            request.setRawHeader("Content-Type", "text/plain");
            QNetworkReply *reply = floodNams[size_t(f)]->post(request, credentials);
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, f] {
                // Counts from the first flood request on, so logins answered during the 300 ms
                // lead are included.
                ++*floodAnswers;
                reply->deleteLater();
                flood(f);
            });
        };
        std::function<void(int)> other = [&](int c) {
            Client &client = others[size_t(c)];
            if (client.sent == kOtherRequests) {
                if (++done == kOthers)
                    wait.quit();
                return;
            }
            QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("v1/lib"))));
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Cookie", cookie);
            client.timer.start();
            QNetworkReply *reply = client.nam->get(request);
            ++client.sent;
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, c] {
                times.push_back(others[size_t(c)].timer.nsecsElapsed() / 1.0e6);
                reply->deleteLater();
                other(c);
            });
        };
        for (int f = 0; f < flooders; ++f) {
            // The manager has to be in the list before flood uses its index. Growing the list
            // moves only the pointers, so managers with a request under way stay where they are.
            floodNams.push_back(std::make_unique<QNetworkAccessManager>());
            flood(f);
        }
        if (flooders > 0) {
            QEventLoop warm; // the flood is under way before anything is measured
            QTimer::singleShot(300, &warm, &QEventLoop::quit);
            warm.exec();
        }
        for (int c = 0; c < kOthers; ++c)
            other(c);
        wait.exec();
        // Set as soon as the measured clients are done, since the flooders have no request limit
        // of their own.
        stop = true;
        return percentile(times, 0.5);
    };
    int quietLogins = 0, floodLogins = 0;
    // With no flooders the lead time is skipped and the login count stays 0; this median is the
    // divisor of the ratio below.
    const double quiet = othersMedian(0, &quietLogins);
    const double flooded = othersMedian(16, &floodLogins);
    std::printf("login flood: other clients' median %.2f ms quiet, %.2f ms with 16 login "
                "flooders (%d logins answered meanwhile); ratio %.2f (goal <= 2)\n",
                quiet, flooded, floodLogins, flooded / std::max(quiet, 1e-3));

    // One description search of about a megabyte of distinct words.
    QString keyword = QStringLiteral("gentle rain ");
    // The counter in base 36 makes every word different: 35 gives "wz" and 36 gives "w10". Words
    // are added until the text has at least 1,000,000 characters, all ASCII, so characters and
    // bytes agree.
    for (int i = 0; keyword.size() < 1000 * 1000; ++i)
        keyword += u'w' + QString::number(i, 36) + u' ';
    // Built once, outside the timed loop, so the cost of making the JSON is not part of the
    // result.
    const QByteArray bigSearch = searchBody(keyword, QStringLiteral("ai_search"), 0);
    std::vector<double> bigTimes;
    int bigFailures = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer one;
        one.start();
        const auto r = service.send("POST", QStringLiteral("v1/sound/search"), bigSearch,
                                    {{"Content-Type", "application/json"}, {"Cookie", cookie}});
        // Requests go one after another, and the median reported is the third of the five sorted
        // times, which a single slow first request does not move.
        bigTimes.push_back(one.nsecsElapsed() / 1.0e6);
        bigFailures += r.status == 200 ? 0 : 1;
    }
    std::printf("description search of %.2f MB: median %.1f ms over 5 requests (goal < 50 ms), "
                "%d failures\n",
                bigSearch.size() / 1.0e6, percentile(bigTimes, 0.5), bigFailures);
    failures += bigFailures;

    // A one-minute track gives "/load" something to stream.
    QTemporaryDir audio;
    // The base name matters: the wait after the import searches for "minute" as a file name.
    const QString minute = audio.filePath(QStringLiteral("minute.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=60"),
                  QStringLiteral("-ac"), QStringLiteral("2"), minute});
    ffmpeg.waitForFinished(60000);
    QByteArray importLog;
    service.runCommand({QStringLiteral("import"), audio.path()}, &importLog);
    // Stored files are named by soundtrack id; the largest one is the imported minute.
    const QDir tracks(QDir(service.mediaDir()).filePath(QStringLiteral("tracks")));
    // QDir::Size sorts the largest file first, which is why first() below picks the imported
    // minute.
    const QStringList bySize = tracks.entryList(QDir::Files, QDir::Size);
    if (bySize.isEmpty()) {
        std::fprintf(stderr, "import failed: %s\n", importLog.constData());
        return 1;
    }
    // The service reloads its catalogue after an import; the files are measured after that.
    for (QElapsedTimer wait; !wait.isValid() || wait.elapsed() < 30000;) {
        if (!wait.isValid())
            wait.start();
        const auto found = service.send("POST", QStringLiteral("v1/sound/search"),
                                         searchBody(QStringLiteral("minute"),
                                                    QStringLiteral("file_name"), 0),
                                         {{"Content-Type", "application/json"}, {"Cookie", cookie}});
        if (QJsonDocument::fromJson(found.body).array().size() == 1)
            break;
    }
    const QString stored = tracks.filePath(bySize.first());
    // Takes off the last suffix only, which leaves the soundtrack id needed in the "/load" path.
    const QString storedId = QFileInfo(stored).completeBaseName();
    const qint64 size = QFileInfo(stored).size();
    // Written out by hand because receive works on a bare socket. The cookie carries the login,
    // and "Connection: close" is what lets receive see the end of the answer.
    const QByteArray loadRequest = "GET /v1/soundtrack/" + storedId.toLatin1() +
                                   "/load HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                                   "\r\nConnection: close\r\n\r\n";
    qint64 bytes = 0;
    QElapsedTimer t;
    t.start();
    // One request at a time, each on a new connection, exactly as in the baseline below, so both
    // sides pay the same connection cost.
    for (int i = 0; i < kLoadRounds; ++i)
        bytes += receive(quint16(service.baseUrl().port()), loadRequest);
    const double loadSeconds = t.nsecsElapsed() / 1.0e9;

    qint64 bareBytes = 0;
    const int listener = listenOnLoopback();
    // The sender accepts exactly kLoadRounds connections and then returns. The loop below has to
    // open just as many, or join would wait for ever.
    std::thread sender([&] { sendFileBare(listener, stored, kLoadRounds); });
    t.restart();
    for (int i = 0; i < kLoadRounds; ++i)
        bareBytes += receive(localPort(listener), "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    // Read before join, so the end of the thread is not part of the measured time.
    const double bareSeconds = t.nsecsElapsed() / 1.0e9;
    // The listener is closed only after the join, as the thread accepts on it until then.
    sender.join();
    ::close(listener);

    // The disk rate is there for comparison in the output; neither the ratio nor the exit code
    // uses it.
    qint64 diskBytes = 0;
    t.restart();
    for (int i = 0; i < kLoadRounds; ++i) {
        QFile f(stored);
        f.open(QIODevice::ReadOnly);
        diskBytes += f.readAll().size();
    }
    const double diskSeconds = t.nsecsElapsed() / 1.0e9;
    // Bytes per second divided by 1,048,576: 200 MiB received in 0.5 s count as 400.
    const double loadRate = bytes / loadSeconds / 1048576.0;
    const double bareRate = bareBytes / bareSeconds / 1048576.0;
    const double diskRate = diskBytes / diskSeconds / 1048576.0;
    // Catches what receive does not report by itself: a refused connection subtracts 1 from the
    // total, and a cut-off or error answer leaves it off the expected size.
    if (bytes != kLoadRounds * size || bareBytes != kLoadRounds * size) {
        std::fprintf(stderr, "/load: %lld and %lld bytes received, %lld expected\n", bytes,
                     bareBytes, kLoadRounds * size);
        ++failures;
    }
    std::printf("/load: %d x %.1f MB, %.0f MB/s; bare loopback sender %.0f MB/s; ratio %.2f "
                "(goal >= 0.5); disk read of the same file %.0f MB/s\n",
                kLoadRounds, size / 1048576.0, loadRate, bareRate, loadRate / bareRate, diskRate);
    return failures == 0 ? 0 : 1;
}
