// Prints the reference service's search throughput and latency percentiles with 32
// concurrent clients on a 10,000-track catalogue, and its "/load" throughput as a ratio
// of reading the same file straight from disk; other clients' latency while 16 clients
// flood the login, as a ratio of the same clients' latency on a quiet service; and the time
// of one description search of a megabyte.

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
#include <memory>
#include <vector>

namespace {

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
    std::unique_ptr<QNetworkAccessManager> nam = std::make_unique<QNetworkAccessManager>();
    int sent = 0;
    int failures = 0;
    QElapsedTimer timer;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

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
    std::vector<Client> clients(kClients);
    std::vector<double> latencies;
    int finished = 0;
    QEventLoop loop;
    std::function<void(int)> next = [&](int c) {
        Client &client = clients[size_t(c)];
        if (client.sent == kRequestsPerClient) {
            if (++finished == kClients)
                loop.quit();
            return;
        }
        const auto &q = queries[(c + client.sent) % queries.size()];
        QNetworkRequest request(
            service.baseUrl().resolved(QUrl(QStringLiteral("v1/sound/search"))));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Cookie", cookie);
        client.timer.start();
        QNetworkReply *reply =
            client.nam->post(request, searchBody(q.first, q.second, 20 * (client.sent % 3)));
        ++client.sent;
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, c] {
            Client &cl = clients[size_t(c)];
            latencies.push_back(cl.timer.nsecsElapsed() / 1.0e6);
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                ++cl.failures;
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
    const double seconds = wall.nsecsElapsed() / 1.0e9;
    int failures = 0;
    for (const Client &c : clients)
        failures += c.failures;
    std::printf("search: %d clients x %d requests, %.0f requests/s, p50 %.2f ms, p99 %.2f ms, %d "
                "failures\n",
                kClients, kRequestsPerClient, double(latencies.size()) / seconds,
                percentile(latencies, 0.5), percentile(latencies, 0.99), failures);

    // Other clients' latency while 16 clients flood the login (each password check is a
    // deliberately slow hash), against the same clients on a quiet service. The per-address
    // login limit is lifted by the test launcher, so every flood request costs a hash.
    const auto othersMedian = [&](int flooders, int *floodAnswers) {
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
            if (stop)
                return;
            QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("0/user/login"))));
            request.setRawHeader("Content-Type", "text/plain");
            QNetworkReply *reply = floodNams[size_t(f)]->post(request, credentials);
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, f] {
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
        stop = true;
        return percentile(times, 0.5);
    };
    int quietLogins = 0, floodLogins = 0;
    const double quiet = othersMedian(0, &quietLogins);
    const double flooded = othersMedian(16, &floodLogins);
    std::printf("login flood: other clients' median %.2f ms quiet, %.2f ms with 16 login "
                "flooders (%d logins answered meanwhile); ratio %.2f (goal <= 2)\n",
                quiet, flooded, floodLogins, flooded / std::max(quiet, 1e-3));

    // One description search of about a megabyte of distinct words.
    QString keyword = QStringLiteral("gentle rain ");
    for (int i = 0; keyword.size() < 1000 * 1000; ++i)
        keyword += u'w' + QString::number(i, 36) + u' ';
    const QByteArray bigSearch = searchBody(keyword, QStringLiteral("ai_search"), 0);
    std::vector<double> bigTimes;
    int bigFailures = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer one;
        one.start();
        const auto r = service.send("POST", QStringLiteral("v1/sound/search"), bigSearch,
                                    {{"Content-Type", "application/json"}, {"Cookie", cookie}});
        bigTimes.push_back(one.nsecsElapsed() / 1.0e6);
        bigFailures += r.status == 200 ? 0 : 1;
    }
    std::printf("description search of %.2f MB: median %.1f ms over 5 requests (goal < 50 ms), "
                "%d failures\n",
                bigSearch.size() / 1.0e6, percentile(bigTimes, 0.5), bigFailures);
    failures += bigFailures;

    // A one-minute track gives "/load" something to stream.
    QTemporaryDir audio;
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
    const QStringList bySize = tracks.entryList(QDir::Files, QDir::Size);
    if (bySize.isEmpty()) {
        std::fprintf(stderr, "import failed: %s\n", importLog.constData());
        return 1;
    }
    const QString stored = tracks.filePath(bySize.first());
    const QString storedId = QFileInfo(stored).completeBaseName();
    qint64 bytes = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kLoadRounds; ++i)
        bytes += service
                     .send("GET", QStringLiteral("v1/soundtrack/%1/load").arg(storedId), {},
                           {{"Cookie", cookie}})
                     .body.size();
    const double loadSeconds = t.nsecsElapsed() / 1.0e9;
    qint64 diskBytes = 0;
    t.restart();
    for (int i = 0; i < kLoadRounds; ++i) {
        QFile f(stored);
        f.open(QIODevice::ReadOnly);
        diskBytes += f.readAll().size();
    }
    const double diskSeconds = t.nsecsElapsed() / 1.0e9;
    const double loadRate = bytes / loadSeconds / 1048576.0;
    const double diskRate = diskBytes / diskSeconds / 1048576.0;
    std::printf(
        "/load: %d x %.1f MB, %.0f MB/s; disk read of the same file %.0f MB/s; ratio %.3f\n",
        kLoadRounds, QFileInfo(stored).size() / 1048576.0, loadRate, diskRate, loadRate / diskRate);
    return failures == 0 ? 0 : 1;
}
