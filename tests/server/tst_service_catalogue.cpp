// The reference service's catalogue: every search type, paging, the track record's keys,
// the tag, genre, mood and collection lists, refusals and bad input, many clients at once.

#include "service_test_helpers.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QTest>

#include <memory>
#include "test_main.h"

class TestServiceCatalogue : public QObject {
    Q_OBJECT

private:
    QJsonArray search(const QJsonObject &body, int expectStatus = 200) {
        const auto r = m_service.send("POST", QStringLiteral("v1/sound/search"), compact(body),
                                      jsonHeaders(m_cookie));
        if (r.status != expectStatus)
            qWarning() << r.status << r.body;
        return r.status == expectStatus ? jsonOf(r).array()
                                        : QJsonArray{{QStringLiteral("unexpected status")}};
    }

    static QList<int> ids(const QJsonArray &tracks) {
        QList<int> out;
        for (const QJsonValue &t : tracks)
            out.append(t.toObject().value(QStringLiteral("id")).toInt());
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_cookie = m_service.login();
        QVERIFY(!m_cookie.isEmpty());
    }

    // Every track record carries the waveform of its soundtrack in at most 120 bars, each the
    // loudest peak of its share, so a result row can draw it without asking for more.
    void tracksCarryASmallWaveform() {
        const QJsonArray found =
            search(searchBody(QStringLiteral("piano"), QStringLiteral("tags"), QJsonValue::Null, 0));
        QVERIFY(!found.isEmpty());
        const auto peaksOf = [](const QJsonObject &file) {
            QList<int> out;
            for (const QJsonValue &v :
                 file.value(QStringLiteral("waveform")).toObject().value(QStringLiteral("data")).toArray())
                out.append(v.toInt());
            return out;
        };
        for (const QJsonValue &t : found) {
            const QJsonObject file = t.toObject().value(QStringLiteral("track")).toObject();
            const QList<int> bars = peaksOf(file);
            const auto r = m_service.send(
                "GET", QStringLiteral("v1/soundtrack/%1").arg(file.value(QStringLiteral("id")).toInt()),
                {}, jsonHeaders(m_cookie));
            const QList<int> full = peaksOf(jsonOf(r).object());
            QVERIFY(!full.isEmpty());
            QCOMPARE(bars.size(), std::min<qsizetype>(full.size(), 120));
            QCOMPARE(*std::max_element(bars.begin(), bars.end()),
                     *std::max_element(full.begin(), full.end()));
            if (full.size() <= 120)
                QCOMPARE(bars, full);
            else
                QCOMPARE(bars.first(), *std::max_element(full.begin(), full.begin() + full.size() / 120));
        }
    }

    void searchTypes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QList<int>>("firstIds");
        QTest::addColumn<int>("count");
        QTest::newRow("file name") << "file_name"
                                   << "track 1" << QJsonValue() << QList<int>{10, 11} << 10;
        QTest::newRow("tag by English title") << "tags"
                                              << "piano" << QJsonValue() << QList<int>{1, 2} << 20;
        QTest::newRow("tag by id only") << "tags"
                                        << "" << QJsonValue(3) << QList<int>{27} << 19;
        QTest::newRow("super tag in German")
            << "super_tags"
            << "Instrumente" << QJsonValue() << QList<int>{1} << 20;
        QTest::newRow("super tag with a count as id")
            << "super_tags"
            << "Instruments" << QJsonValue(40) << QList<int>{1} << 20;
        QTest::newRow("mood in Russian") << "moods"
                                         << "Мрачное" << QJsonValue() << QList<int>{2, 4} << 20;
        QTest::newRow("genre card") << "genre"
                                    << "Ambient" << QJsonValue(2) << QList<int>{1} << 10;
        QTest::newRow("collection") << "collection"
                                    << "Test Collection" << QJsonValue() << QList<int>{1, 2} << 5;
        QTest::newRow("ai ranks the description first")
            << "ai_search"
            << "rainy evening with piano" << QJsonValue() << QList<int>{7} << 20;
        QTest::newRow("ai in Russian") << "ai_search"
                                       << "гроза и погоня" << QJsonValue() << QList<int>{12} << 1;
        QTest::newRow("ai in German") << "ai_search"
                                      << "Regen Klavier" << QJsonValue() << QList<int>{7} << 20;
        QTest::newRow("unknown tag") << "tags"
                                     << "bagpipes" << QJsonValue() << QList<int>{} << 0;
    }
    void searchTypes() {
        QFETCH(QString, type);
        QFETCH(QString, keyword);
        QFETCH(QJsonValue, id);
        QFETCH(QList<int>, firstIds);
        QFETCH(int, count);
        const QList<int> found = ids(search(
            searchBody(keyword, type, id.isUndefined() ? QJsonValue(QJsonValue::Null) : id, 0)));
        QCOMPARE(found.size(), count);
        QCOMPARE(found.mid(0, firstIds.size()), firstIds);
    }

    void paging_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("total");
        QTest::newRow("19 results") << "drums" << ReferenceService::kDrumsTracks;
        QTest::newRow("20 results") << "piano" << ReferenceService::kPianoTracks;
        QTest::newRow("21 results") << "strings" << ReferenceService::kStringsTracks;
    }
    void paging() {
        QFETCH(QString, tag);
        QFETCH(int, total);
        QList<int> all;
        // A null offset is the first page.
        const QList<int> first =
            ids(search(searchBody(tag, QStringLiteral("tags"), QJsonValue::Null, -1)));
        QCOMPARE(first.size(), std::min(total, 20));
        all += first;
        const QList<int> second =
            ids(search(searchBody(tag, QStringLiteral("tags"), QJsonValue::Null, 20)));
        QCOMPARE(second.size(), total - first.size());
        all += second;
        QCOMPARE(QSet<int>(all.begin(), all.end()).size(), total);
    }

    void filtersNarrowResults() {
        const QJsonArray sounds{QJsonObject{{QStringLiteral("id"), 2}}};
        const QList<int> effects = ids(search(searchBody(
            QStringLiteral("strings"), QStringLiteral("tags"), QJsonValue::Null, 0, sounds)));
        QCOMPARE(effects, (QList<int>{5, 10, 15, 20}));
        const QJsonArray fxLibrary{QJsonObject{{QStringLiteral("id"), 2}}};
        const QList<int> fx = ids(search(searchBody(QStringLiteral("drums"), QStringLiteral("tags"),
                                                    QJsonValue::Null, 0, {}, fxLibrary)));
        QCOMPARE(fx.first(), 31);
    }

    void trackRecordCarriesClientKeys() {
        const QJsonArray tracks = search(searchBody(
            QStringLiteral("Test Track 03"), QStringLiteral("file_name"), QJsonValue::Null, 0));
        QCOMPARE(tracks.size(), 1);
        const QJsonObject t = tracks.first().toObject();
        QCOMPARE(t.value(QStringLiteral("id")).toInt(), 3);
        QCOMPARE(t.value(QStringLiteral("title")).toString(), QStringLiteral("Test Track 03"));
        QVERIFY(t.value(QStringLiteral("lang")).toObject().value(QStringLiteral("id")).isDouble());
        QVERIFY(
            t.value(QStringLiteral("lang")).toObject().value(QStringLiteral("title")).isString());
        QCOMPARE(t.value(QStringLiteral("type")).toObject().value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(t.value(QStringLiteral("duration")).toInt(), 2000);
        QVERIFY(t.value(QStringLiteral("sample_rate")).isDouble());
        QVERIFY(t.value(QStringLiteral("bitdepth")).isDouble());
        QCOMPARE(t.value(QStringLiteral("channels")).toInt(), 2);
        QVERIFY(t.value(QStringLiteral("bitrate_string")).isString());
        const QJsonObject track = t.value(QStringLiteral("track")).toObject();
        QVERIFY(track.value(QStringLiteral("id")).toInt() > 0);
        QVERIFY(track.value(QStringLiteral("title")).isString());
        QCOMPARE(track.value(QStringLiteral("ext")).toString(), QStringLiteral("wav"));
        const QJsonArray moods = t.value(QStringLiteral("moods")).toArray();
        QCOMPARE(moods.first().toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Спокойное"));
        QCOMPARE(t.value(QStringLiteral("ai_generated")).toBool(), true);
        QVERIFY(t.value(QStringLiteral("bpm")).isDouble());
        QVERIFY(t.value(QStringLiteral("musical_key")).isString());
        const QJsonObject lib = t.value(QStringLiteral("library")).toObject();
        for (const char *key : {"id", "title", "sounds_count", "stems_allowed"})
            QVERIFY2(lib.contains(QLatin1String(key)), key);
    }

    void browsingLists() {
        const auto get = [&](const QString &path) {
            const auto r = m_service.send("GET", path, {}, jsonHeaders(m_cookie));
            return r.status == 200 ? jsonOf(r) : QJsonDocument();
        };
        const QJsonArray countsEn = get(QStringLiteral("v1/tag/count/en")).array();
        QCOMPARE(countsEn.first()
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("piano"));
        QCOMPARE(countsEn.first().toObject().value(QStringLiteral("counter")).toInt(), 20);
        const QJsonArray countsRu = get(QStringLiteral("v1/tag/count")).array();
        QCOMPARE(countsRu.first()
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("фортепиано"));
        const QJsonObject super = get(QStringLiteral("v1/tag/super/de")).array().first().toObject();
        QCOMPARE(super.value(QStringLiteral("counter")).toInt(), 40);
        for (const char *key : {"id", "title", "eng_title", "ch_title", "decor"})
            QVERIFY2(super.value(QStringLiteral("tag")).toObject().contains(QLatin1String(key)),
                     key);
        const QJsonArray suggestions = get(QStringLiteral("v1/tag/suggest/de?q=kla")).array();
        QCOMPARE(suggestions.size(), 1);
        QCOMPARE(suggestions.first().toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Klavier"));
        QCOMPARE(suggestions.first().toObject().value(QStringLiteral("count")).toInt(), 20);
        const QJsonArray moods = get(QStringLiteral("v1/tag/moods/count")).array();
        QCOMPARE(moods.first()
                     .toObject()
                     .value(QStringLiteral("mood"))
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("Спокойное"));
        bool decorParses = false;
        const QJsonObject genre = get(QStringLiteral("v1/genres"))
                                      .array()
                                      .first()
                                      .toObject()
                                      .value(QStringLiteral("genre"))
                                      .toObject();
        genre.value(QStringLiteral("decor")).toString().toUInt(&decorParses);
        QVERIFY(decorParses);
        const QJsonObject collection =
            get(QStringLiteral("v1/collection/")).array().first().toObject();
        QCOMPARE(collection.value(QStringLiteral("counted_sounds")).toInt(), 5);
        const QJsonObject tree = get(QStringLiteral("v1/collections")).object();
        QVERIFY(!tree.value(QStringLiteral("tags")).toArray().isEmpty());
        QVERIFY(!tree.value(QStringLiteral("moods")).toArray().isEmpty());
        const QJsonArray libs = get(QStringLiteral("v1/lib")).array();
        QVERIFY(std::any_of(libs.begin(), libs.end(), [](const QJsonValue &l) {
            return !l.toObject().value(QStringLiteral("stems_allowed")).toBool(true);
        }));
        QCOMPARE(get(QStringLiteral("v1/pack")).array().size(), 3);
        QCOMPARE(get(QStringLiteral("v1/sound/titles")).array().size(),
                 ReferenceService::kDefaultTracks);
    }

    void refusedSessionStatus_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("search") << QByteArray("POST") << "v1/sound/search" << 403;
        QTest::newRow("titles") << QByteArray("GET") << "v1/sound/titles" << 403;
        QTest::newRow("tag counts") << QByteArray("GET") << "v1/tag/count/en" << 403;
        QTest::newRow("genres") << QByteArray("GET") << "v1/genres" << 403;
        QTest::newRow("collection counts") << QByteArray("GET") << "v1/collection/" << 403;
        QTest::newRow("selection tree") << QByteArray("GET") << "v1/collections" << 302;
        QTest::newRow("packs") << QByteArray("GET") << "v1/pack" << 302;
        QTest::newRow("libraries") << QByteArray("GET") << "v1/lib" << 302;
        QTest::newRow("favourites") << QByteArray("GET") << "v1/favorites" << 302;
        QTest::newRow("activity") << QByteArray("GET") << "v1/activity" << 302;
        QTest::newRow("licence export") << QByteArray("POST") << "v1/license/export/bundle" << 302;
        QTest::newRow("profile update") << QByteArray("PUT") << "v1/profile/update" << 302;
        QTest::newRow("profile") << QByteArray("GET") << "v1/profile" << 403;
        QTest::newRow("sets") << QByteArray("GET") << "v1/set" << 403;
        QTest::newRow("generations") << QByteArray("GET") << "v1/license/generations" << 403;
        QTest::newRow("stream address") << QByteArray("GET") << "v1/soundtrack/1/stream-url" << 403;
        QTest::newRow("engine") << QByteArray("GET") << "v1/stems/engine?platform=windows-x64"
                                << 403;
    }
    void refusedSessionStatus() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QCOMPARE(m_service.send(method, path, "{}", jsonHeaders("")).status, status);
        QCOMPARE(m_service.send(method, path, "{}", jsonHeaders("kvsid=forged")).status, status);
    }

    void badSearchInput_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("malformed JSON") << QByteArray("{\"search\":");
        QTest::newRow("list instead of object") << QByteArray("[1,2]");
        QTest::newRow("search as text") << QByteArray("{\"search\":\"piano\"}");
        QTest::newRow("type missing") << QByteArray("{\"search\":{\"keyword\":\"x\"}}");
        QTest::newRow("unknown type")
            << QByteArray("{\"search\":{\"keyword\":\"x\",\"type\":\"everything\"}}");
        QTest::newRow("text limit")
            << QByteArray("{\"search\":{\"keyword\":\"x\",\"type\":\"tags\"},\"limit\":\"20\"}");
        QTest::newRow("negative offset")
            << QByteArray("{\"search\":{\"keyword\":\"x\",\"type\":\"tags\"},\"offset\":-5}");
        QTest::newRow("library without id")
            << QByteArray("{\"search\":{\"keyword\":\"x\",\"type\":\"tags\"},\"libs\":[{}]}");
        QTest::newRow("fractional id")
            << QByteArray("{\"search\":{\"keyword\":\"x\",\"type\":\"tags\",\"id\":1.5}}");
    }
    void badSearchInput() {
        QFETCH(QByteArray, body);
        const auto r =
            m_service.send("POST", QStringLiteral("v1/sound/search"), body, jsonHeaders(m_cookie));
        QCOMPARE(r.status, 400);
        QVERIFY(!r.body.isEmpty());
        QCOMPARE(m_service.send("GET", QStringLiteral("v1/lang"), {}, jsonHeaders(m_cookie)).status,
                 200);
    }

    void servesManyClientsAtOnce() {
        constexpr int kClients = 32;
        std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
        QList<QNetworkReply *> replies;
        const QByteArray body = compact(
            searchBody(QStringLiteral("piano"), QStringLiteral("tags"), QJsonValue::Null, 0));
        for (int i = 0; i < kClients; ++i) {
            managers.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkRequest request(
                m_service.baseUrl().resolved(QUrl(QStringLiteral("v1/sound/search"))));
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Cookie", m_cookie);
            replies.append(managers.back()->post(request, body));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.begin(), replies.end(),
                                             [](QNetworkReply *r) { return r->isFinished(); }),
                                 60000);
        for (QNetworkReply *r : replies) {
            QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QCOMPARE(QJsonDocument::fromJson(r->readAll()).array().size(), 20);
        }
    }

private:
    ReferenceService m_service;
    QByteArray m_cookie;
};

KV_TEST_GUILESS_MAIN(TestServiceCatalogue)
#include "tst_service_catalogue.moc"
