/*
 * Tests a SoundSearchBloc and the SearchPagingController that loads result pages through it,
 * against a fake server. Adding an event to the bloc publishes Loading and then an empty Loaded
 * state without any request; the sounds are fetched separately by getSounds(), which the pager
 * calls page by page with a growing offset. A refused request becomes an empty page and one log
 * line, while a reply that cannot be parsed becomes an error of the list. Tests read the sent JSON
 * bodies and the captured log lines to tell these paths apart.
 */
#include "await_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "fake_http_server.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "state_support.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include "l10n/app_localizations.h"
#include <QTest>
#include <stdexcept>
#include "test_main.h"

using namespace state_support;

namespace {

// Flattens a state to text so that a sequence of publications can be compared in one go, for
// example "Loaded(piano,0)". Anything that is neither empty nor loading must be loaded, or
// std::get throws.
QString stateName(const SoundSearchState &state) {
    if (std::holds_alternative<SearchEmpty>(state))
        return QStringLiteral("Empty");
    if (std::holds_alternative<SearchLoading>(state))
        return QStringLiteral("Loading");
    const auto &loaded = std::get<SearchLoaded>(state);
    return QStringLiteral("Loaded(%1,%2)").arg(loaded.keyword).arg(loaded.sounds.size());
}

// Each call makes a new search object, which matters for event equality and for the offset that a
// pager writes into it. The filter ids 3, 4 and 1 differ so that a mix-up shows in the request
// body.
SearchSoundsEv searchEvent(const QString &keyword, const QString &type = QStringLiteral("tags")) {
    SearchSoundsEv event;
    event.search = makeSearchType(keyword, type);
    event.libs = {LibraryEntity{3, QStringLiteral("L"), 1, true}};
    event.packs = {PackEntity{4, QStringLiteral("P")}};
    event.types = {TypeEntity{1, QStringLiteral("Music")}};
    return event;
}

// A body that isn't a JSON object yields an empty one, so lookups return their defaults and don't
// crash.
QJsonObject bodyOf(const FakeHttpServer::Request &request) {
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TestSoundSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        Account::resetForTests();
        m_logLines.clear();
        // The sink captures this test object, so cleanup() removes it before anything else is torn
        // down.
        logger().setSink([this](const QString &line) { m_logLines.append(line); });
        m_graph = std::make_unique<StateGraph>();
        m_bloc = m_graph->search();
    }

    void cleanup() {
        logger().setSink({});
        m_bloc.reset();
        m_graph.reset();
        m_server.reset();
    }

    void eventPublishesLoadingThenLoadedAndFetchesNothing() {
        QList<QString> published;
        connect(m_bloc.get(), &SoundSearchBloc::stateChanged, this,
                [&](const SoundSearchState &state) { published.append(stateName(state)); });
        QCOMPARE(stateName(m_bloc->state()), QStringLiteral("Empty"));

        // The same event twice must run through both states twice; an equal search is not skipped.
        // The states are compared without waiting, so add() has to publish them before it returns.
        m_bloc->add(searchEvent(QStringLiteral("piano")));
        m_bloc->add(searchEvent(QStringLiteral("piano")));

        QCOMPARE(published,
                 (QList<QString>{"Loading", "Loaded(piano,0)", "Loading", "Loaded(piano,0)"}));
        QVERIFY(m_server->requests().isEmpty());
    }

    void failureGivesEmptyPageAndOneLogLine_data() {
        QTest::addColumn<FakeHttpServer::Response>("answer");
        QTest::addColumn<QString>("line");
        QTest::newRow("500 server")
            << FakeHttpServer::Response::withStatus(500) << l10n(L10n::failureServer);
        QTest::newRow("404 not found") << FakeHttpServer::Response::withStatus(404) << l10n(L10n::failureNotFound);
        // A successful status with a null body is reported like a 404, not as a parse error.
        QTest::newRow("null body") << FakeHttpServer::Response::json("null") << l10n(L10n::failureNotFound);
        QTest::newRow("403 denied")
            << FakeHttpServer::Response::withStatus(403) << l10n(L10n::failureUnexpected);
    }

    void failureGivesEmptyPageAndOneLogLine() {
        QFETCH(FakeHttpServer::Response, answer);
        QFETCH(QString, line);
        m_server->enqueue("POST", "/v1/sound/search", answer);
        const QList<SoundEntity> page =
            awaitTask(m_bloc->getSounds(searchEvent(QStringLiteral("piano"))));
        // The caller sees the same empty page for all these failures; the log line is the one
        // place where they differ.
        QVERIFY(page.isEmpty());
        QCOMPARE(m_logLines, QList<QString>{line});
    }

    void pagesUntilAShortPage_data() {
        QTest::addColumn<QList<int>>("pageSizes");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("items");
        QTest::newRow("19 ends at once") << QList<int>{19} << QList<int>{0} << 19;
        // A full page of 20 means there may be more, so the next request starts at 20. The 19 that
        // follow are short of a full page and end the list at 39.
        QTest::newRow("20 asks at 20, 19 ends") << QList<int>{20, 19} << QList<int>{0, 20} << 39;
        // When the total is a multiple of 20, the end shows up only through an extra empty page:
        // 0, 20, 40, with 40 items kept.
        QTest::newRow("20, 20, empty") << QList<int>{20, 20, 0} << QList<int>{0, 20, 40} << 40;
        QTest::newRow("nothing found") << QList<int>{0} << QList<int>{0} << 0;
    }

    void pagesUntilAShortPage() {
        QFETCH(QList<int>, pageSizes);
        QFETCH(QList<int>, offsets);
        QFETCH(int, items);
        int firstId = 1;
        for (int size : pageSizes) {
            m_server->enqueue("POST", "/v1/sound/search",
                              FakeHttpServer::Response::json(tracksPage(size, firstId)));
            // Ids run on across pages: for {20, 19} the second page starts at 21.
            firstId += size;
        }
        SearchSoundsEv event = searchEvent(QStringLiteral("piano"));
        // A source may have left anything in the shared search; the list sets its own.
        event.search->limit = 5;
        SearchPagingController pager(event, m_bloc.get());
        QSignalSpy appended(&pager, &SearchPagingController::itemsAppended);
        // Two calls more than there are pages. For {20, 19} that is four calls but two requests,
        // which shows that a completed list asks for nothing further.
        for (int i = 0; i < pageSizes.size() + 2; ++i)
            awaitTask(pager.fetchNextPage());

        QCOMPARE(pager.status(), SearchPagingController::Status::Completed);
        QCOMPARE(pager.items().size(), items);
        QList<int> sentOffsets;
        for (const auto &request : m_server->requests()) {
            const QJsonObject body = bodyOf(request);
            // The pager replaces the 5 set above with its own page size, on which the short-page
            // rule depends.
            QCOMPARE(body.value("limit").toInt(), 20);
            QCOMPARE(body.value("search").toObject().value("keyword").toString(),
                     QStringLiteral("piano"));
            // The default of -1 keeps a missing offset from passing as 0.
            sentOffsets.append(body.value("offset").toInt(-1));
        }
        QCOMPARE(sentOffsets, offsets);
        if (items > 0)
            QCOMPARE(pager.items().constFirst().id, 1);
    }

    void failingSecondPageKeepsTheFirstAndEnds() {
        m_server->enqueue("POST", "/v1/sound/search",
                          FakeHttpServer::Response::json(tracksPage(20)));
        m_server->enqueue("POST", "/v1/sound/search", FakeHttpServer::Response::withStatus(500));
        SearchPagingController pager(searchEvent(QStringLiteral("piano")), m_bloc.get());
        // The 500 turns into an empty page, which counts as short. The list thus ends as
        // Completed, not Error, and the third call sends nothing.
        awaitTask(pager.fetchNextPage());
        awaitTask(pager.fetchNextPage());
        awaitTask(pager.fetchNextPage());

        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(pager.items().size(), 20);
        QCOMPARE(pager.status(), SearchPagingController::Status::Completed);
        QCOMPARE(m_logLines, QList<QString>{l10n(L10n::failureServer)});
    }

    void trackThatFailsToParseIsTheListsError() {
        m_server->enqueue("POST", "/v1/sound/search",
                          FakeHttpServer::Response::json(tracksPage(20)));
        // Track 21 is valid and track 22 has text for its duration. One bad track rejects the
        // whole page, so 21 isn't added and the list stays at 20.
        QJsonArray broken{trackJson(21)};
        QJsonObject bad = trackJson(22);
        bad.insert("duration", "long");
        broken.append(bad);
        m_server->enqueue("POST", "/v1/sound/search",
                          FakeHttpServer::Response::json(QJsonDocument(broken).toJson()));
        SearchPagingController pager(searchEvent(QStringLiteral("piano")), m_bloc.get());
        awaitTask(pager.fetchNextPage());
        awaitTask(pager.fetchNextPage());
        // After an error the list stays put: this call sends no request, hence two in total.
        awaitTask(pager.fetchNextPage());

        QCOMPARE(pager.status(), SearchPagingController::Status::Error);
        QVERIFY2(pager.errorText().contains(QStringLiteral("duration")),
                 qPrintable(pager.errorText()));
        QCOMPARE(pager.items().size(), 20);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void identicalSearchesAreDifferentEventsWithFreshLists() {
        const SearchSoundsEv first = searchEvent(QStringLiteral("piano"));
        const SearchSoundsEv second = searchEvent(QStringLiteral("piano"));
        // Equality is not by content: the two hold the same values yet differ, while a copy equals
        // its source. Repeating a search can therefore start a fresh list.
        QVERIFY(!(first == second));
        QVERIFY(first == SearchSoundsEv(first));

        m_server->setFallback(FakeHttpServer::Response::json(tracksPage(20)));
        SearchPagingController one(first, m_bloc.get());
        awaitTask(one.fetchNextPage());
        awaitTask(one.fetchNextPage());
        SearchPagingController two(second, m_bloc.get());
        awaitTask(two.fetchNextPage());

        QList<int> offsets;
        for (const auto &request : m_server->requests())
            offsets.append(bodyOf(request).value("offset").toInt(-1));
        QCOMPARE(offsets, (QList<int>{0, 20, 0}));
        // The pager works on a copy of the event, but the search object is shared, so its last
        // offset can be read here. The second list has its own search and starts at 0.
        QCOMPARE(*first.search->offset, 20);
        QCOMPARE(*second.search->offset, 0);
    }

    void searchBodyCarriesTheFilters() {
        m_server->enqueue("POST", "/v1/sound/search", FakeHttpServer::Response::json("[]"));
        SearchSoundsEv event = searchEvent(QStringLiteral("rain"));
        // With the type "tags", the id is sent as an entry in the body's tags list.
        event.search->id = 57;
        event.search->offset = 0;
        awaitTask(m_bloc->getSounds(event));
        QCOMPARE(m_server->requests().size(), 1);
        const QJsonObject body = bodyOf(m_server->requests().constFirst());
        QCOMPARE(body.value("tags").toArray(), (QJsonArray{QJsonObject{{"id", 57}}}));
        // The event sets no language, so the default with id 1 is sent. Filters go out as bare
        // ids, without their titles.
        QCOMPARE(body.value("lang").toObject(), (QJsonObject{{"id", 1}}));
        QCOMPARE(body.value("libs").toArray(), (QJsonArray{QJsonObject{{"id", 3}}}));
        QCOMPARE(body.value("packs").toArray(), (QJsonArray{QJsonObject{{"id", 4}}}));
        QCOMPARE(body.value("types").toArray(), (QJsonArray{QJsonObject{{"id", 1}}}));
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<StateGraph> m_graph;
    // Pagers get this as a raw pointer; being locals of a test, they are gone before cleanup()
    // resets it.
    std::unique_ptr<SoundSearchBloc> m_bloc;
    QList<QString> m_logLines;
};

KV_TEST_GUILESS_MAIN(TestSoundSearch)
#include "tst_sound_search.moc"
