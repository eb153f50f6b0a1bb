// Prints the reference service's search throughput and latency percentiles with 32
// concurrent clients on a 10,000-track catalogue, and its "/load" throughput as a ratio
// of reading the same file straight from disk.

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
