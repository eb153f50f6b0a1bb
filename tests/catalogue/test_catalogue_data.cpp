/*
 * Runs the sound, tag and soundtrack use cases through their real repositories, data sources and
 * HTTP client against a local fake server. A test queues an answer or sets a fallback, awaits a
 * use case and then compares both the outcome and the request the server recorded. describe()
 * folds values, failures and exceptions into one string, so a table row can state any result as
 * text. The server, client, repositories and log are rebuilt by init() for each row, and answers
 * must be in place before the call is awaited.
 */
#include "await_task.h"
#include "core/error/exception.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "core/services/download_stats_guard.h"
#include "fake_http_server.h"
#include "signed_in_fake.h"
#include "feature/data/datasourses/sound_remote_data_source.h"
#include "feature/data/datasourses/soundtrack_remote_data_source.h"
#include "feature/data/datasourses/teg_remote_data_sourse.h"
#include "feature/data/repositories/sound_repository_impl.h"
#include "feature/data/repositories/soundtrack_repository_impl.h"
#include "feature/data/repositories/teg_repository_impl.h"
#include "feature/domain/usecases/sound/get_downloaded_sounds_history.h"
#include "feature/domain/usecases/sound/get_sounds_titles.h"
#include "feature/domain/usecases/sound/search_sounds.h"
#include "feature/domain/usecases/sound/send_sound_statistics.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/domain/usecases/teg/get_count_moods.h"
#include "feature/domain/usecases/teg/get_count_tegs.h"
#include "feature/domain/usecases/teg/get_genres.h"
#include "feature/domain/usecases/teg/get_super_tags.h"
#include "feature/domain/usecases/teg/get_super_tags_count.h"
#include "feature/domain/usecases/teg/suggest_tags.h"

#include <QTest>
#include "test_main.h"

namespace {

// Used as a list element by the search and history rows. The bad-track row puts it first, so the
// error has to name index 1.
const QByteArray kTrack = R"({"id":1,"title":"Test Track 01","lang":{"id":1,"title":"any"},
 "type":{"id":1,"title":"Music"},"duration":1000,"track":{"id":11,"title":"t","ext":"mp3"}})";
// The id 7 has to agree with the soundtrack path and with the expected value:7 in statusRules.
const QByteArray kDescription = R"({"id":7,"title":"t","ext":"mp3","waveform":{"data":[1]}})";
// Marks an absent id or offset in an int column. It cannot be -1, because -1 is itself an offset
// under test.
constexpr int kNoValue = -100;

// Turns the kind into the word used in the expected columns. A kind without its own case becomes
// "Failure", which matches no row here.
QString failureName(const Failure &failure)
{
    switch (failure.kind()) {
    case FailureKind::Server:
        return QStringLiteral("Server");
    case FailureKind::Network:
        return QStringLiteral("Network");
    case FailureKind::Cache:
        return QStringLiteral("Cache");
    case FailureKind::Denied:
        return QStringLiteral("Denied");
    case FailureKind::NoFound:
        return QStringLiteral("NoFound");
    case FailureKind::NoLoad:
        return QStringLiteral("NoLoad");
    default:
        return QStringLiteral("Failure");
    }
}

// The result starts with value:, failure: or throws:, so a failure returned by the repository is
// never confused with an exception that passed through it. The task is taken by value and moved on
// because a QCoro task cannot be copied. An exception of another type leaves this function and
// fails the test.
template<typename T, typename Describe>
QString describe(QCoro::Task<Outcome<T>> task, Describe describeValue)
{
    try {
        const Outcome<T> outcome = awaitTask(std::move(task));
        if (outcome.isFailure())
            return QStringLiteral("failure:") + failureName(outcome.failure());
        return QStringLiteral("value:") + describeValue(outcome.value());
    } catch (const JsonFormatError &e) {
        // For a parse error only the key path is kept, such as body[1].id, so rows do not depend
        // on the wording of the message.
        return QStringLiteral("throws:") + e.key();
    } catch (const AppException &e) {
        return QStringLiteral("throws:") + e.toString();
    }
}

// Generic, so one describer serves lists of tracks, titles, tags and genres.
const auto countOf = [](const auto &list) { return QString::number(list.size()); };

// Keeps the order in which the map lists its entries, so a comparison checks position as well as
// count, as in piano=5,drums=19.
QString entries(const TitleCounts &counts)
{
    QStringList out;
    for (const auto &[title, count] : counts.entries())
        out << title + QLatin1Char('=') + QString::number(count);
    return out.join(QLatin1Char(','));
}

} // namespace

class TestCatalogueData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every data row, not once per function. The request counts, log
    // lines and dialog count compared below all rely on that fresh start.
    void init()
    {
        m_server = startSignedInFake();
        QVERIFY(m_server);
        // One client serves all three data sources, so they are tested with the same cookie, retry
        // and status handling.
        m_client = std::make_shared<GuardedHttpClient>();
        m_sounds = std::make_shared<SoundRepositoryImpl>(
            std::make_shared<SoundRemoteDataSourceImpl>(m_client));
        m_tegs = std::make_shared<TegRepositoryImpl>(
            std::make_shared<TegRemoteDataSourceImpl>(m_client));
        m_soundtracks = std::make_shared<SoundtrackRepositoryImpl>(
            std::make_shared<SoundtrackRemoteDataSourceImpl>(m_client));
        m_log.clear();
        // The sink captures this object, so cleanup() must take it out again before the object
        // goes away.
        logger().setSink([this](const QString &line) { m_log << line; });
    }

    // Runs after each row. The sink goes first, so nothing logged while the client and server are
    // released ends up in m_log. The repositories stay until the next init() replaces them.
    void cleanup()
    {
        logger().setSink({});
        m_client.reset();
        m_server.reset();
    }

    void searchBody_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QList<TypeEntity>>("types");
        QTest::addColumn<QByteArray>("body");

        // The middle entry has no id. It must vanish from the body without leaving a null or an
        // empty object, giving types 1 and 2 only.
        const QList<TypeEntity> kinds{{1, QStringLiteral("Music")}, {}, {2, QStringLiteral("Sound")}};
        QTest::newRow("no id: empty tags, null id, kind without id dropped")
            << "piano" << "file_name" << kNoValue << 0 << kinds
            << QByteArray(R"({"search":{"keyword":"piano","type":"file_name","id":null},)"
                          R"("limit":20,"offset":0,"tags":[],"lang":{"id":1},)"
                          R"("libs":[{"id":3}],"packs":[{"id":4},{"id":5}],)"
                          R"("types":[{"id":1},{"id":2}]})");
        // The id appears once inside search and once as the only element of tags. Without an id
        // the first is null and the second an empty list.
        QTest::newRow("id 57 travels twice")
            << "Рок" << "genre" << 57 << 20 << QList<TypeEntity>{}
            << QByteArray(R"({"search":{"keyword":"Рок","type":"genre","id":57},)"
                          R"("limit":20,"offset":20,"tags":[{"id":57}],"lang":{"id":1},)"
                          R"("libs":[{"id":3}],"packs":[{"id":4},{"id":5}],"types":[]})");
        // Unlike 0, which is sent as a number, -1 goes out as null.
        QTest::newRow("offset -1 is null")
            << "x" << "tags" << kNoValue << -1 << QList<TypeEntity>{}
            << QByteArray(R"({"search":{"keyword":"x","type":"tags","id":null},)"
                          R"("limit":20,"offset":null,"tags":[],"lang":{"id":1},)"
                          R"("libs":[{"id":3}],"packs":[{"id":4},{"id":5}],"types":[]})");
        // Here the offset is never assigned, so this row checks the default of the search object.
        // The keyword holds two quotes and a backslash, and each must gain one backslash in the
        // body.
        QTest::newRow("no offset yet is null, quotes escaped")
            << "say \"hi\"\\" << "ai_search" << kNoValue << kNoValue << QList<TypeEntity>{}
            << QByteArray("{\"search\":{\"keyword\":\"say \\\"hi\\\"\\\\\",\"type\":\"ai_search\","
                          "\"id\":null},"
                          R"("limit":20,"offset":null,"tags":[],"lang":{"id":1},)"
                          R"("libs":[{"id":3}],"packs":[{"id":4},{"id":5}],"types":[]})");
    }

    void searchBody()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, type);
        QFETCH(int, id);
        QFETCH(int, offset);
        QFETCH(QList<TypeEntity>, types);
        QFETCH(QByteArray, body);

        // An empty list is a value of size 0. Only a null answer counts as not found, as the
        // statusRules rows show.
        m_server->enqueue("POST", "/v1/sound/search", FakeHttpServer::Response::json("[]"));
        auto search = makeSearchType(keyword, type,
                                     id == kNoValue ? std::nullopt : std::optional<int>(id));
        // Assigned only when the row has one, so the default offset stays in place for the
        // kNoValue rows.
        if (offset != kNoValue)
            search->offset = offset;
        // Only the ids of the library and the two packs are expected in the body; their titles and
        // other fields must not be sent.
        QueryParams params{search, 1, {{3, QStringLiteral("L"), 30, true}},
                           {{4, QStringLiteral("P")}, {5, QStringLiteral("Q")}}, types};
        SearchSounds useCase(m_sounds);
        QCOMPARE(describe(useCase.call(params), countOf), QStringLiteral("value:0"));

        QCOMPARE(m_server->requests().size(), 1);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/sound/search"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Cookie"), QByteArray("sid=abc"));
        // Compared byte by byte, so key order and spacing count too. QJsonObject sorts its keys
        // and would put lang before search, so a body written from it would fail here.
        QCOMPARE(request.body, body);
    }

    // Every operation of the three data sources: its request, and what each answer becomes
    // once it has passed the repository.
    void statusRules_data()
    {
        QTest::addColumn<QString>("op");
        // Status 0 is not an HTTP status: it tells statusRules() to drop the connection instead of
        // answering.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // How often the call raises the account dialog. In these rows a 403 raises it for the tag
        // and genre operations, but not for search, titles, history, listen or download.
        QTest::addColumn<int>("dialogRaises");

        const QByteArray list = "[" + kTrack + "]";
        QTest::newRow("search 200") << "search" << 200 << list << "value:1" << 0;
        // For search and history a null body means nothing was found, while suggest and genres
        // treat the same body as a format error at body.
        QTest::newRow("search null") << "search" << 200 << QByteArray("null") << "failure:NoFound" << 0;
        QTest::newRow("search 404") << "search" << 404 << QByteArray() << "failure:NoFound" << 0;
        QTest::newRow("search 403 opens no dialog") << "search" << 403 << QByteArray() << "failure:Denied" << 0;
        QTest::newRow("search 500") << "search" << 500 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("search 302") << "search" << 302 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("search unreachable") << "search" << 0 << QByteArray() << "failure:Network" << 0;
        // Parse errors pass through the repository as exceptions for these operations. The
        // soundtrack rows further down turn the same kind of error into a Server failure.
        QTest::newRow("search body not JSON") << "search" << 200 << QByteArray("<html>") << "throws:body" << 0;
        QTest::newRow("search body an object") << "search" << 200 << QByteArray("{}") << "throws:body" << 0;
        // One bad element rejects the whole list: the id is text instead of a number, so the good
        // first track is lost too. The super tag list behaves differently and skips bad elements.
        QTest::newRow("search one bad track")
            << "search" << 200 << QByteArray("[" + kTrack + R"(,{"id":"2"}])") << "throws:body[1].id" << 0;
        QTest::newRow("titles 200") << "titles" << 200 << QByteArray(R"(["a","b"])") << "value:2" << 0;
        QTest::newRow("titles 404 is a server failure") << "titles" << 404 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("titles 403") << "titles" << 403 << QByteArray() << "failure:Denied" << 0;
        QTest::newRow("titles not texts") << "titles" << 200 << QByteArray("[1]") << "throws:body[0]" << 0;
        QTest::newRow("history 200") << "history" << 200 << list << "value:1" << 0;
        QTest::newRow("history null") << "history" << 200 << QByteArray("null") << "failure:NoFound" << 0;
        // History answers 404 with Server although its null body gives NoFound; of the operations
        // here, only search maps 404 to NoFound.
        QTest::newRow("history 404") << "history" << 404 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("history 403") << "history" << 403 << QByteArray() << "failure:Denied" << 0;
        QTest::newRow("listen 200") << "listen" << 200 << QByteArray("ok") << "value:done" << 0;
        // Another success code is not enough: 201 is a failure, while 200 passes whatever the body
        // says.
        QTest::newRow("listen 201") << "listen" << 201 << QByteArray() << "failure:Server" << 0;
        // Statistics calls report 403 as Server, not Denied, and leave the dialog alone.
        QTest::newRow("listen 403") << "listen" << 403 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("download 404") << "download" << 404 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("download 200") << "download" << 200 << QByteArray() << "value:done" << 0;
        QTest::newRow("suggest 200")
            << "suggest" << 200 << QByteArray(R"([{"id":1,"title":"piano","count":20}])") << "value:1" << 0;
        QTest::newRow("suggest 403 raises the dialog") << "suggest" << 403 << QByteArray() << "failure:Denied" << 1;
        QTest::newRow("suggest 404") << "suggest" << 404 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("suggest null") << "suggest" << 200 << QByteArray("null") << "throws:body" << 0;
        QTest::newRow("super 403") << "super" << 403 << QByteArray() << "failure:Denied" << 1;
        QTest::newRow("super 500") << "super" << 500 << QByteArray() << "failure:Server" << 0;
        QTest::newRow("count 403") << "count" << 403 << QByteArray() << "failure:Denied" << 1;
        // Count elements carry their tag under the key title. This one uses tag, the key of the
        // super tag lists, so the error names the key that was not found.
        QTest::newRow("count bad element")
            << "count" << 200 << QByteArray(R"([{"tag":{"id":1,"title":"x"},"counter":1}])")
            << "throws:body[0].title" << 0;
        QTest::newRow("moods 403") << "moods" << 403 << QByteArray() << "failure:Denied" << 1;
        QTest::newRow("genres 200")
            << "genres" << 200 << QByteArray(R"([{"genre":{"id":1,"title":"Rock"},"counter":3}])")
            << "value:1" << 0;
        QTest::newRow("genres 403") << "genres" << 403 << QByteArray() << "failure:Denied" << 1;
        QTest::newRow("genres null") << "genres" << 200 << QByteArray("null") << "throws:body" << 0;
        QTest::newRow("soundtrack 200") << "soundtrack" << 200 << kDescription << "value:7" << 0;
        // The body alone decides the outcome, so a readable description succeeds even with status
        // 500.
        QTest::newRow("soundtrack status not consulted") << "soundtrack" << 500 << kDescription << "value:7" << 0;
        QTest::newRow("soundtrack null") << "soundtrack" << 200 << QByteArray("null") << "failure:Server" << 0;
        QTest::newRow("soundtrack not JSON") << "soundtrack" << 403 << QByteArray("Forbidden") << "failure:Server" << 0;
        QTest::newRow("soundtrack missing ext")
            << "soundtrack" << 200 << QByteArray(R"({"id":7,"title":"t"})") << "failure:Server" << 0;
        // A dropped connection is Server here, while the same drop gives Network for search.
        QTest::newRow("soundtrack unreachable") << "soundtrack" << 0 << QByteArray() << "failure:Server" << 0;
    }

    void statusRules()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(int, dialogRaises);

        // Holds the request each operation must make. The ids 9 and 7 in the paths have to match
        // the arguments in the branches below, and a new operation needs both an entry and a
        // branch.
        static const QHash<QString, QPair<QByteArray, QByteArray>> requests{
            {QStringLiteral("search"), {"POST", "/v1/sound/search"}},
            {QStringLiteral("titles"), {"GET", "/v1/sound/titles"}},
            {QStringLiteral("history"), {"GET", "/v1/soundtrack/download/history"}},
            {QStringLiteral("listen"), {"POST", "/v1/soundtrack/9/listen"}},
            {QStringLiteral("download"), {"POST", "/v1/soundtrack/9/download"}},
            {QStringLiteral("suggest"), {"GET", "/v1/tag/suggest/en"}},
            {QStringLiteral("super"), {"GET", "/v1/tag/super/en"}},
            {QStringLiteral("count"), {"GET", "/v1/tag/count/en"}},
            {QStringLiteral("moods"), {"GET", "/v1/tag/moods/count"}},
            {QStringLiteral("genres"), {"GET", "/v1/genres"}},
            {QStringLiteral("soundtrack"), {"GET", "/v1/soundtrack/7"}},
        };
        // An operation without an entry would give an empty method and path, since value() returns
        // a default pair.
        const auto [method, path] = requests.value(op);
        FakeHttpServer::Response response = FakeHttpServer::Response::json(body, status);
        if (status == 0) {
            // The network layer tries a dropped connection once more; drop that one too.
            response.closeWithoutAnswer = true;
            m_server->enqueue(method, path, response);
        }
        m_server->enqueue(method, path, response);

        // English is used so that the localised paths end in /en, as the table expects.
        const QLocale en(QLocale::English);
        QString actual;
        if (op == u"search") {
            QueryParams params{makeSearchType(QStringLiteral("piano"), QStringLiteral("tags"))};
            actual = describe(SearchSounds(m_sounds).call(params), countOf);
        } else if (op == u"titles") {
            actual = describe(GetSoundsTitles(m_sounds).call(), countOf);
        } else if (op == u"history") {
            actual = describe(GetDownloadedSoundsHistory(m_sounds).call(), countOf);
        } else if (op == u"listen" || op == u"download") {
            // The operation name doubles as the statistics kind, which picks the last part of the
            // path.
            actual = describe(SendSoundStatistics(m_sounds).call({op, 9}),
                              [](Unit) { return QStringLiteral("done"); });
        } else if (op == u"suggest") {
            actual = describe(SuggestTags(m_tegs).call({QStringLiteral("pi"), en}), countOf);
        } else if (op == u"super") {
            actual = describe(GetSuperTags(m_tegs).call(en), countOf);
        } else if (op == u"count") {
            // The count and moods results are maps, so they need entries() and not countOf.
            actual = describe(GetCountTegs(m_tegs).call(en), entries);
        } else if (op == u"moods") {
            actual = describe(GetCountMoods(m_tegs).call(), entries);
        } else if (op == u"genres") {
            actual = describe(GetGenres(m_tegs).call(), countOf);
        } else if (op == u"soundtrack") {
            actual = describe(GetSoundtrack(m_soundtracks).call({7}),
                              [](const SoundtrackEntity &s) { return QString::number(s.id); });
        }
        QCOMPARE(actual, expected);
        // The account is a single shared instance, so this absolute comparison holds only if the
        // trigger starts at 0 for each row.
        QCOMPARE(Account::instance().dialogTrigger(), dialogRaises);
        // A dropped connection must show exactly two requests, for the search POST as well as the
        // soundtrack GET. An answered request must show one, so error statuses are not retried.
        QCOMPARE(m_server->requests().size(), status == 0 ? 2 : 1);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.method, method);
        // The path is compared without its query, because suggest also adds ?q=pi.
        QCOMPARE(request.path, path);
        // Sent with every operation, including the GET requests that have no body.
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Cookie"), QByteArray("sid=abc"));
        // Listen and download carry everything in the path; search is the only POST here with a
        // body.
        if (method == "POST" && op != u"search")
            QVERIFY(request.body.isEmpty());
    }

    void signedOutRequestsCarryAnEmptyCookie()
    {
        // The client already exists at this point, so the test also shows that the cookie is read
        // for each request and not kept from construction.
        Account::resetForTests();
        m_server->enqueue("GET", "/v1/genres", FakeHttpServer::Response::json("[]"));
        QCOMPARE(describe(GetGenres(m_tegs).call(), countOf), QStringLiteral("value:0"));
        // The header has to be present with an empty value. Checking presence separately keeps
        // that apart from a header that was left out.
        QVERIFY(m_server->requests().first().hasHeader("Cookie"));
        QCOMPARE(m_server->requests().first().header("Cookie"), QByteArray());
    }

    void statisticsKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("listen") << "listen" << QByteArray("/v1/soundtrack/12/listen");
        QTest::newRow("download") << "download" << QByteArray("/v1/soundtrack/12/download");
        // The match is exact and case-sensitive: "Listen" with a capital is not "listen" and
        // therefore goes to the download path.
        QTest::newRow("anything else counts as a download")
            << "Listen" << QByteArray("/v1/soundtrack/12/download");
    }

    void statisticsKinds()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, path);
        // The fallback answers whatever path is asked for, so a wrong path shows up in the
        // comparison below. The plain text body also shows that the reply is not parsed as JSON.
        m_server->setFallback(FakeHttpServer::Response::text("success"));
        QCOMPARE(describe(SendSoundStatistics(m_sounds).call({kind, 12}),
                          [](Unit) { return QStringLiteral("done"); }),
                 QStringLiteral("value:done"));
        QCOMPARE(m_server->requests().first().path, path);
    }

    void localePaths_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("target");

        // Russian has no language part in the path. Other locales add only the language code, so
        // de_DE becomes de and en_GB becomes en.
        QTest::newRow("suggest ru") << "suggest" << "ru_RU" << QByteArray("/v1/tag/suggest?q=pi");
        QTest::newRow("suggest de") << "suggest" << "de_DE" << QByteArray("/v1/tag/suggest/de?q=pi");
        QTest::newRow("super ru") << "super" << "ru" << QByteArray("/v1/tag/super");
        QTest::newRow("super de") << "super" << "de" << QByteArray("/v1/tag/super/de");
        QTest::newRow("super en") << "super" << "en_GB" << QByteArray("/v1/tag/super/en");
        QTest::newRow("count ru") << "count" << "ru" << QByteArray("/v1/tag/count");
        QTest::newRow("count de") << "count" << "de" << QByteArray("/v1/tag/count/de");
        // The super tag counts come from the same address as the super tag list; only the handling
        // of the reply differs.
        QTest::newRow("super count de") << "supercount" << "de" << QByteArray("/v1/tag/super/de");
        QTest::newRow("moods never localised") << "moods" << "de" << QByteArray("/v1/tag/moods/count");
        QTest::newRow("genres never localised") << "genres" << "de" << QByteArray("/v1/genres");
    }

    void localePaths()
    {
        QFETCH(QString, op);
        QFETCH(QString, locale);
        QFETCH(QByteArray, target);
        // An empty array suits every operation here, lists and maps alike, so the rows can differ
        // in the target alone.
        m_server->setFallback(FakeHttpServer::Response::json("[]"));
        const QLocale l(locale);
        QString actual;
        if (op == u"suggest")
            actual = describe(SuggestTags(m_tegs).call({QStringLiteral("pi"), l}), countOf);
        else if (op == u"super")
            actual = describe(GetSuperTags(m_tegs).call(l), countOf);
        else if (op == u"supercount")
            actual = describe(GetSuperTagsCount(m_tegs).call(l), entries);
        else if (op == u"count")
            actual = describe(GetCountTegs(m_tegs).call(l), entries);
        else if (op == u"moods")
            actual = describe(GetCountMoods(m_tegs).call(), entries);
        else
            actual = describe(GetGenres(m_tegs).call(), countOf);
        // Checked first so that a failed call prints its own description instead of a puzzling
        // difference in targets.
        QVERIFY2(actual.startsWith(u"value:"), qPrintable(actual));
        QCOMPARE(m_server->requests().first().target, target);
    }

    // Characters that mean something in a query must arrive as the user typed them.
    void suggestTextIsEncoded()
    {
        m_server->setFallback(FakeHttpServer::Response::json("[]"));
        // Left unencoded, & would start a new parameter, # would cut the text off and + could be
        // read as a space. The é checks that non-ASCII text goes out as its two UTF-8 bytes,
        // %C3%A9.
        const QString text = QStringLiteral("a&b+c d/é=?#");
        QCOMPARE(describe(SuggestTags(m_tegs).call({text, QLocale(QLocale::Russian)}), countOf),
                 QStringLiteral("value:0"));
        const QByteArray target = m_server->requests().first().target;
        QCOMPARE(target, QByteArray("/v1/tag/suggest?q=a%26b%2Bc%20d%2F%C3%A9%3D%3F%23"));
        // Decoding has to give back the typed text. The first q= is the parameter itself, because
        // an equals sign inside the text is sent as %3D.
        QCOMPARE(QUrl::fromPercentEncoding(target.mid(target.indexOf("q=") + 2)), text);
    }

    // Suggestions are read as UTF-8 even when the reply names another charset.
    void suggestionsAreUtf8()
    {
        FakeHttpServer::Response response;
        // Read by this charset, each Cyrillic letter would turn into two characters, and the
        // ten-letter title below would come out as twenty.
        response.headers = {{"Content-Type", "application/json; charset=iso-8859-1"}};
        response.body = R"([{"id":1,"title":"фортепиано","count":20}])";
        m_server->setFallback(response);
        // Awaited directly, because the title itself is needed and not just the number of
        // suggestions.
        const auto outcome = awaitTask(SuggestTags(m_tegs).call({QStringLiteral("ф"), QLocale()}));
        QVERIFY(!outcome.isFailure());
        QCOMPARE(outcome.value().first().title, QStringLiteral("фортепиано"));
    }

    void superTagListSkipsMalformedElements()
    {
        // Of the four elements, the second lacks decor and the third is a number, so ids 1 and 3
        // remain in their original order. An empty ch_title is accepted; only a missing key makes
        // the element malformed.
        m_server->setFallback(FakeHttpServer::Response::json(
            R"([{"tag":{"id":1,"title":"A","eng_title":"A","ch_title":"","decor":"1"},"counter":3},)"
            R"({"tag":{"id":2,"title":"B","eng_title":"B","ch_title":""},"counter":4},)"
            R"(5,)"
            R"({"tag":{"id":3,"title":"C","eng_title":"C","ch_title":"","decor":"x"},"counter":5}])"));
        const auto outcome = awaitTask(GetSuperTags(m_tegs).call(QLocale(QLocale::English)));
        QVERIFY(!outcome.isFailure());
        QList<int> ids;
        for (const auto &tag : outcome.value())
            ids << tag.tag.id;
        QCOMPARE(ids, (QList<int>{1, 3}));
        // One line for each skipped element and nothing else, so the request itself must not log.
        // Indices in the messages count from 0 in the original array, not in the filtered result.
        QCOMPARE(m_log.size(), 2);
        QVERIFY(m_log[0].contains(QStringLiteral("`body[1].tag.decor`: missing")));
        QVERIFY(m_log[1].contains(QStringLiteral("`body[2]`: expected object")));
    }

    // Entries are keyed by title, not id. Piano enters with 20, drums follows with 19, then a
    // second piano replaces the 20 with 5 but keeps the first place: piano=5,drums=19.
    void countMapsKeepFirstPlaceAndLaterCount_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        QTest::newRow("tags")
            << "count"
            << QByteArray(R"([{"title":{"id":1,"title":"piano"},"counter":20},)"
                          R"({"title":{"id":2,"title":"drums"},"counter":19},)"
                          R"({"title":{"id":3,"title":"piano"},"counter":5}])")
            << "value:piano=5,drums=19";
        QTest::newRow("moods")
            << "moods"
            << QByteArray(R"([{"mood":{"id":1,"title":"Calm"},"counter":23},)"
                          R"({"mood":{"id":2,"title":"Calm"},"counter":1},)"
                          R"({"mood":{"id":3,"title":"Dark"},"counter":22}])")
            << "value:Calm=1,Dark=22";
        QTest::newRow("super tags")
            << "supercount"
            << QByteArray(R"([{"tag":{"id":1,"title":"X","eng_title":"","ch_title":"","decor":""},"counter":2},)"
                          R"({"tag":{"id":2,"title":"Y","eng_title":"","ch_title":"","decor":""},"counter":3},)"
                          R"({"tag":{"id":3,"title":"X","eng_title":"","ch_title":"","decor":""},"counter":4}])")
            << "value:X=4,Y=3";
        // An empty map is still a value, so nothing follows the colon.
        QTest::newRow("empty list") << "count" << QByteArray("[]") << "value:";
        // An empty body column is the sign for a 403 answer; the row above uses [] and so is
        // answered normally.
        QTest::newRow("failure passed on") << "supercount" << QByteArray() << "failure:Denied";
    }

    void countMapsKeepFirstPlaceAndLaterCount()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server->setFallback(body.isEmpty() ? FakeHttpServer::Response::withStatus(403)
                                             : FakeHttpServer::Response::json(body));
        // The locale has no bearing on the result, since the fallback answers any path.
        const QLocale ru(QLocale::Russian);
        QString actual;
        if (op == u"count")
            actual = describe(GetCountTegs(m_tegs).call(ru), entries);
        else if (op == u"moods")
            actual = describe(GetCountMoods(m_tegs).call(), entries);
        else
            actual = describe(GetSuperTagsCount(m_tegs).call(ru), entries);
        QCOMPARE(actual, expected);
    }

    void downloadStatsGuard()
    {
        // A separate guard instead of the shared instance, so ids recorded here do not reach other
        // users of it.
        DownloadStatsGuard guard;
        // 0 stands for "no audio file": never remembered, always counted.
        QVERIFY(!guard.alreadyCounted(0));
        QVERIFY(guard.shouldCount(0));
        QVERIFY(guard.shouldCount(0));
        QVERIFY(!guard.alreadyCounted(0));

        QVERIFY(!guard.alreadyCounted(5));
        // shouldCount() both answers and records: the first call for 5 returns true and remembers
        // it, so the second returns false. alreadyCounted() only looks, which is why asking it
        // first does not use up the count.
        QVERIFY(guard.shouldCount(5));
        QVERIFY(guard.alreadyCounted(5));
        QVERIFY(!guard.shouldCount(5));
        // After forget() the id is treated as new, so the next shouldCount() returns true again.
        guard.forget(5);
        QVERIFY(!guard.alreadyCounted(5));
        QVERIFY(guard.shouldCount(5));
        QVERIFY(&DownloadStatsGuard::instance() == &DownloadStatsGuard::instance());
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::shared_ptr<GuardedHttpClient> m_client;
    // Held by their interfaces, so the use cases are called through the same types the
    // repositories implement.
    std::shared_ptr<SoundRepository> m_sounds;
    std::shared_ptr<TegRepository> m_tegs;
    std::shared_ptr<SoundtrackRepository> m_soundtracks;
    // Lines logged during the current row; the sink set in init() fills it, and the super tag test
    // reads it.
    QStringList m_log;
};

KV_TEST_GUILESS_MAIN(TestCatalogueData)
#include "test_catalogue_data.moc"
