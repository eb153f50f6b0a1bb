// The registry as the application fills it: every main-page holder resolves, holders are new
// on each request while what they stand on is shared, and the holders it builds reach the
// service paths the data sources are meant to have.

#include "await_task.h"
#include "core/platform/logger.h"
#include "core/platform/service_locator.h"
#include "core/services/account.h"
#include "fake_http_server.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "locator_service/locator_service.h"
#include "state_support.h"

#include <QStandardPaths>
#include <QTest>
#include "test_main.h"

using namespace state_support;

// Unlike the other state tests, this class shares one server and one filled registry between its
// tests, so the recorded requests add up over the whole run.
class TestRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Redirects Qt's standard locations to test folders, so filling the registry doesn't touch
        // the user's real application data.
        QStandardPaths::setTestModeEnabled(true);
        logger().setSink([](const QString &) {});
        QVERIFY(m_server.listen());
        qputenv("KORVALUNE_API_BASE", m_server.baseUrl().toString().toUtf8());
        Account::resetForTests();
        // Starts from an empty registry. The server address is already in the environment at this
        // point, before init() builds anything that may read it.
        sl().reset();
        awaitTask(locator_service::init());
    }

    void cleanupTestCase() {
        sl().reset();
        logger().setSink({});
    }

    void holdersAreNewEachTimeOnSharedUseCases() {
        // Both results are temporaries that live until the comparison ends, so a second holder
        // can't reuse the first one's address and look identical.
        QVERIFY(sl().get<ManagerCubit>() != sl().get<ManagerCubit>());
        QVERIFY(sl().get<SoundSearchBloc>() != sl().get<SoundSearchBloc>());
        QVERIFY(sl().get<SoundtrackBloc>() != sl().get<SoundtrackBloc>());
        QVERIFY(sl().get<AccountCubit>() != sl().get<AccountCubit>());
        QVERIFY(sl().get<AutocompleteCubit>());
        QCOMPARE(sl().get<SearchSounds>(), sl().get<SearchSounds>());
        QCOMPARE(sl().get<RefreshToken>(), sl().get<RefreshToken>());
        QCOMPARE(sl().get<SoundRepository>(), sl().get<SoundRepository>());
    }

    void builtHoldersReachTheirPaths() {
        using R = FakeHttpServer::Response;
        // These two replies must be objects, so they are queued by path; the "[]" fallback serves
        // the other loads and the search.
        m_server.enqueue("GET", "/v1/activity", R::json(R"({"listen":[],"searches":[]})"));
        m_server.enqueue("GET", "/v1/collections", R::json(R"({"tags":[],"moods":[]})"));
        m_server.setFallback(R::json("[]"));

        auto manager = sl().get<ManagerCubit>();
        awaitTask(manager->init(QLocale(QLocale::German)));
        // Prints the collected error texts on failure, which tells at once which kind of load went
        // wrong.
        QVERIFY2(manager->state().errors.isEmpty(), qPrintable(manager->state().errors.join(',')));

        auto search = sl().get<SoundSearchBloc>();
        SearchSoundsEv event;
        event.search = makeSearchType(QStringLiteral("piano"), QStringLiteral("tags"));
        // The page itself is dropped; what matters is that the request shows up in the list below.
        awaitTask(search->getSounds(event));

        m_server.enqueue("GET", "/v1/soundtrack/1001",
                         R::json(R"({"id":1001,"title":"f","ext":"mp3"})"));
        auto soundtrack = sl().get<SoundtrackBloc>();
        SoundEntity track;
        // The soundtrack path is built from the id of the inner track, and the sound's own id is
        // left unset.
        track.track.id = 1001;
        awaitTask(soundtrack->add(SoundtrackEventExt{track}));
        QVERIFY(std::holds_alternative<SoundtrackStateLoaded>(soundtrack->state()));

        QList<QByteArray> sent;
        for (const auto &request : m_server.requests())
            sent.append(request.method + ' ' + request.path);
        // Covers the requests since the server started, so anything sent while the registry was
        // filled or by the other test would appear here too.
        QCOMPARE(sent,
                 (QList<QByteArray>{"GET /v1/activity", "GET /v1/favorites", "GET /v1/set",
                                    "GET /v1/lib", "GET /v1/pack", "GET /v1/collections",
                                    "GET /v1/collection/", "GET /v1/tag/super/de", "GET /v1/genres",
                                    "POST /v1/sound/search", "GET /v1/soundtrack/1001"}));
    }

private:
    FakeHttpServer m_server;
};

KV_TEST_MAIN(TestRegistry)
#include "tst_registry.moc"
