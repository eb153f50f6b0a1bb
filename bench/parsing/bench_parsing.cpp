// Prints what reading tracks costs: the strict record parse of a 20-track search page and of
// a 2,000-track list (microseconds per track, against a bare JSON decode of the same bytes),
// and the page's parse time as a share of the whole loopback round trip of a search.

#include "await_task.h"
#include "core/platform/app_settings.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/json_reader.h"
#include "core/services/account.h"
#include "feature/data/datasourses/sound_remote_data_source.h"
#include "feature/data/models/sound_model.h"
#include "reference_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The output spells out 2,000 and 20 as plain text, so a change here has to be made there as well.
// The list is fetched in steps of 100.
constexpr int kCatalogue = 2000;
constexpr int kPageRounds = 2000;
constexpr int kListRounds = 30;
constexpr int kTripRounds = 200;

// Sorts its own copy. For an even count it takes the upper of the two middle values: index 100 of
// 200 samples.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median microseconds of one call.
double timeIt(int rounds, const std::function<void()> &work)
{
    // One sample for each call, and the median of them, so a few calls held up by the system don't
    // shift the result as they would a mean.
    std::vector<double> samples;
    samples.reserve(rounds);
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        work();
        samples.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return median(samples);
}

// Builds the body with the same function the client uses, so the service answers with pages like
// those a real search gets.
QByteArray searchBody(int limit, int offset)
{
    auto search = makeSearchType(QStringLiteral("Test Track"), QStringLiteral("file_name"));
    search->limit = limit;
    search->offset = offset;
    return SoundRemoteDataSourceImpl::searchBody(*search, {}, 1, {}, {}, {});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ReferenceService::Options options;
    options.tracks = kCatalogue;
    ReferenceService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "reference service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    const QByteArray cookie = service.login();
    const QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"},
                                                       {"Cookie", cookie}};

    // Fetched once, before any timing. The parse figures below work on these bytes in memory,
    // without the network.
    const QByteArray page = service.send("POST", QStringLiteral("v1/sound/search"),
                                         searchBody(20, 0), headers).body;
    // The long list is made of real track objects, 100 per request.
    QJsonArray all;
    // 20 requests with offsets 0 to 1900 cover the 2,000 tracks.
    for (int offset = 0; offset < kCatalogue; offset += 100) {
        const QByteArray chunk = service.send("POST", QStringLiteral("v1/sound/search"),
                                              searchBody(100, offset), headers).body;
        for (const QJsonValue &v : JsonReader::parseArray(chunk))
            all.append(v);
    }
    const QByteArray list = QJsonDocument(all).toJson(QJsonDocument::Compact);
    const qsizetype pageTracks = JsonReader::parseArray(page).size();
    // The figures per track divide by 20 and by 2,000, so other sizes would make them wrong. The
    // run stops instead.
    if (pageTracks != 20 || all.size() != kCatalogue) {
        std::fprintf(stderr, "unexpected catalogue: page %lld, list %lld\n",
                     qlonglong(pageTracks), qlonglong(all.size()));
        return 1;
    }

    // Collects a size from every timed call and is printed at the end, so the compiler can't drop
    // the work as unused.
    qsizetype sink = 0;
    // The returned function keeps a reference to the bytes, not a copy. That holds because page
    // and list live until the end of main.
    const auto decode = [&sink](const QByteArray &body) {
        return [&sink, &body] { sink += QJsonDocument::fromJson(body).array().size(); };
    };
    // Starts from the raw bytes too, so its time includes the JSON decode. With 100 us to decode
    // and 300 us here, the output says 3.00x, and the records themselves cost the 200 us between.
    const auto parse = [&sink](const QByteArray &body) {
        return [&sink, &body] {
            sink += SoundModel::listFromJson(JsonReader::parseArray(body)).size();
        };
    };
    const double pageDecode = timeIt(kPageRounds, decode(page));
    const double pageParse = timeIt(kPageRounds, parse(page));
    const double listDecode = timeIt(kListRounds, decode(list));
    const double listParse = timeIt(kListRounds, parse(list));

    // The same page through the client's data source: request, answer and parse.
    qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
    // The address and the session are set before the client sends its first request.
    Account::instance().setSession(QString::fromUtf8(cookie));
    // Shared by the data source and the small GET, so both go through the same client.
    auto client = std::make_shared<GuardedHttpClient>();
    SoundRemoteDataSourceImpl source(client);
    auto search = makeSearchType(QStringLiteral("Test Track"), QStringLiteral("file_name"));
    search->offset = 0;
    const auto trip = [&] {
        sink += awaitTask(source.searchSound(search, {}, 1, {}, {}, {})).size();
    };
    trip(); // the first request opens the connection
    const double roundTrip = timeIt(kTripRounds, trip);

    // A small GET on the same connection, to tell the network's share from the search's.
    const auto smallGet = [&] {
        HttpRequest request{"GET", AppSettings::apiUrl(QStringLiteral("v1/tag/moods/count")),
                            RemoteDataSource::jsonHeaders(), {}, nullptr};
        sink += awaitTask(client->fetch(std::move(request))).body.size();
    };
    const double getTrip = timeIt(kTripRounds, smallGet);

    std::printf("tracks parsed (checksum)           %lld\n", qlonglong(sink));
    std::printf("20-track page, %6lld bytes\n", qlonglong(page.size()));
    std::printf("  JSON decode only                 %8.1f us  (%.2f us/track)\n", pageDecode,
                pageDecode / 20);
    std::printf("  strict records                   %8.1f us  (%.2f us/track, %.2fx decode)\n",
                pageParse, pageParse / 20, pageParse / pageDecode);
    std::printf("2,000-track list, %8lld bytes\n", qlonglong(list.size()));
    std::printf("  JSON decode only                 %8.1f us  (%.2f us/track)\n", listDecode,
                listDecode / kCatalogue);
    std::printf("  strict records                   %8.1f us  (%.2f us/track, %.2fx decode)\n",
                listParse, listParse / kCatalogue, listParse / listDecode);
    std::printf("search round trip on loopback      %8.1f us  (median of %d)\n", roundTrip,
                kTripRounds);
    // Sets the parse time measured on its own against the whole trip: 300 us of 1,500 us would be
    // 20 %.
    std::printf("  page parse share of round trip   %8.1f %%\n", 100.0 * pageParse / roundTrip);
    std::printf("small GET round trip on loopback   %8.1f us  (median of %d)\n", getTrip,
                kTripRounds);
    return 0;
}
