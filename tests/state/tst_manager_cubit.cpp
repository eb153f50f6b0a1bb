/*
 * Checks how a ManagerCubit changes its state and which HTTP requests it sends, with a fake server
 * standing in for the real service. Before a test runs, init() starts a fresh server, puts its
 * address in the environment, builds a StateGraph and takes a cubit from it, so queued answers and
 * recorded requests don't leak between tests. A test queues answers by method and path, awaits the
 * cubit's tasks, then compares state(), the recorded requests and m_publications, which counts
 * stateChanged signals. That count catches missing or surplus notifications that the final state
 * alone would hide.
 */
#include "await_task.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "fake_http_server.h"
#include "state_support.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include "l10n/app_localizations.h"
#include <QTest>
#include "test_main.h"

using namespace state_support;

// Makes the scene type known to Qt's meta-type system, through which addColumn and QFETCH carry it
// in the back-and-forward table. It stays outside the unnamed namespace because the macro
// specialises a Qt template.
Q_DECLARE_METATYPE(SelectedScene)

namespace {

SetEntity setWith(int id, const QString &name) {
    return SetEntity{id, name, {}};
}

// Two calls with the same id give equal entities, so a test can compare a fresh sound(4) with the
// one the cubit stored.
SoundEntity sound(int id) {
    SoundEntity s;
    s.id = id;
    s.title = QStringLiteral("Track %1").arg(id);
    return s;
}

// Answers for every request of init, by path.
void answerInit(FakeHttpServer &server) {
    using R = FakeHttpServer::Response;
    server.enqueue("GET", "/v1/activity", R::json(R"({"listen":[],"searches":[]})"));
    // An answer queued earlier for the same method and path is served first. That lets a test put
    // a failing favourites reply in front of this one, which then stays unused.
    server.enqueue("GET", "/v1/favorites", R::json("[]"));
    server.enqueue("GET", "/v1/set", R::json("[]"));
    // The two libraries differ in stems_allowed, so the check that init selects both also shows
    // that this flag plays no part in the selection.
    server.enqueue("GET", "/v1/lib",
                   R::json(R"([{"id":1,"title":"A","sounds_count":3,"stems_allowed":true},)"
                           R"({"id":2,"title":"B","sounds_count":4}])"));
    server.enqueue("GET", "/v1/pack", R::json(R"([{"id":9,"title":"P"}])"));
    server.enqueue("GET", "/v1/collections", R::json(R"({"tags":[],"moods":[]})"));
    server.enqueue("GET", "/v1/collection/", R::json("[]"));
    // The last path segment follows the locale. This answer fits an English init; German asks for
    // /v1/tag/super/de and Russian for /v1/tag/super.
    server.enqueue("GET", "/v1/tag/super/en", R::json("[]"));
    server.enqueue("GET", "/v1/genres", R::json("[]"));
}

// The order is part of the contract: the test compares the recorded paths with this list position
// by position, so reordering the loads in the cubit means changing it here too.
const QList<QByteArray> kInitPaths = {"/v1/activity",    "/v1/favorites",    "/v1/set",
                                      "/v1/lib",         "/v1/pack",         "/v1/collections",
                                      "/v1/collection/", "/v1/tag/super/en", "/v1/genres"};

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a _data
// table, so table rows also start with an empty history and a zero count.
class TestManagerCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        // Set before Account is reset and the graph is built, so that whatever reads the address
        // from then on finds this test's server and not the previous one's.
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        Account::resetForTests();
        m_graph = std::make_unique<StateGraph>();
        m_cubit = m_graph->manager();
        // Cleared before the connection is made, so the count covers just what the test itself
        // triggers on this cubit.
        m_publications = 0;
        connect(m_cubit.get(), &ManagerCubit::stateChanged, this, [this] { ++m_publications; });
    }

    void cleanup() {
        logger().setSink({});
        // Torn down in the reverse order of construction: the cubit goes before the graph that
        // made it, and the server goes last so it outlives both.
        m_cubit.reset();
        m_graph.reset();
        m_server.reset();
    }

    // A click on the entry already shown keeps it on screen; only another entry changes it.
    void clickOnTheShownEntryKeepsIt() {
        m_cubit->changeScene(SelectedScene::favoriteScene);
        QCOMPARE(m_cubit->state().scene, SelectedScene::favoriteScene);
        m_cubit->changeScene(SelectedScene::favoriteScene);
        QCOMPARE(m_cubit->state().scene, SelectedScene::favoriteScene);

        const SetEntity set = setWith(5, QStringLiteral("Mine"));
        m_cubit->collectionSelect(set);
        QCOMPARE(m_cubit->state().scene, SelectedScene::collectionScene);
        QCOMPARE(m_cubit->state().selectedSet, std::optional<SetEntity>(set));
        // Asking for the collection scene while it is shown must leave the selected set in place,
        // unlike the move to another scene further down, which clears it.
        m_cubit->changeScene(SelectedScene::collectionScene);
        QCOMPARE(m_cubit->state().scene, SelectedScene::collectionScene);
        QVERIFY(m_cubit->state().selectedSet);
        m_cubit->collectionSelect(set);
        QCOMPARE(m_cubit->state().scene, SelectedScene::collectionScene);
        QCOMPARE(m_cubit->state().selectedSet, std::optional<SetEntity>(set));

        // Leaving the set drops it.
        m_cubit->changeScene(SelectedScene::listenedScene);
        QVERIFY(!m_cubit->state().selectedSet);

        m_cubit->activitySelectSearch(QStringLiteral("rain"));
        QCOMPARE(m_cubit->state().scene, SelectedScene::historySearchScene);
        m_cubit->activitySelectSearch(QStringLiteral("rain"));
        QCOMPARE(m_cubit->state().scene, SelectedScene::historySearchScene);
        QCOMPARE(m_cubit->state().historyQuery, std::optional<QString>(QStringLiteral("rain")));
        // Back to the same history entry from elsewhere shows it, too.
        m_cubit->changeScene(SelectedScene::favoriteScene);
        m_cubit->activitySelectSearch(QStringLiteral("rain"));
        QCOMPARE(m_cubit->state().scene, SelectedScene::historySearchScene);
        // Ten calls were made above, repeats included, and ten publications are expected.
        // Swallowing a repeated click or publishing twice for one call would change the total.
        QCOMPARE(m_publications, 10);
    }

    void onlyTheLastTwentyErrorsAreKept() {
        // The first failure gets a status of its own, so its text differs from the later ones and
        // marks the oldest entry. The queued answer is used up once; after that the fallback 500
        // applies.
        m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::withStatus(302));
        m_server->setFallback(FakeHttpServer::Response::withStatus(500));
        awaitTask(m_cubit->favoriteGet());
        QCOMPARE(m_cubit->state().errors, QList<QString>{l10n(L10n::failureAccess)});
        // One access error plus 19 server errors makes exactly 20, the limit, so the oldest entry
        // must still be there.
        for (int i = 0; i < 19; ++i)
            awaitTask(m_cubit->favoriteGet());
        QCOMPARE(m_cubit->state().errors.size(), 20);
        QCOMPARE(m_cubit->state().errors.constFirst(), l10n(L10n::failureAccess));

        // The 21st failure pushes out the oldest entry: the size stays at 20 and the access text,
        // which occurred once, is gone.
        awaitTask(m_cubit->favoriteGet());
        QCOMPARE(m_cubit->state().errors.size(), 20);
        QVERIFY(!m_cubit->state().errors.contains(l10n(L10n::failureAccess)));
        // One publication for each of the 21 failed loads, including the last, where the list's
        // length did not change.
        QCOMPARE(m_publications, 21);
    }

    void selectionsToggleAsSets() {
        // The types come from the cubit's own fixed list, so there is no answer to queue and no
        // task to await.
        m_cubit->typesGet();
        QCOMPARE(m_cubit->state().types, ManagerCubit::fixedTypes());
        QCOMPARE(m_cubit->state().types.constFirst(), (TypeEntity{1, QStringLiteral("Music")}));
        QCOMPARE(m_cubit->state().types.constLast(), (TypeEntity{2, QStringLiteral("Sound")}));
        m_cubit->typeSelect(m_cubit->state().types.at(0));
        QCOMPARE(m_cubit->typeGetSelected().size(), 1);
        // With one of two types selected, this completes the selection instead of inverting it. It
        // clears the selection just when all are already selected, as the next call shows.
        m_cubit->typesSelectAll();
        QCOMPARE(m_cubit->typeGetSelected().size(), 2);
        m_cubit->typesSelectAll();
        QVERIFY(m_cubit->typeGetSelected().isEmpty());

        // The selection keeps the order in which ids were given: {3, 1, 2} is not sorted.
        m_cubit->toggleAllDownloadedSoundNumbersForIds({3, 1, 2});
        QCOMPARE(m_cubit->state().downloadSelection, (QList<int>{3, 1, 2}));
        // The same ids in another order count as the same set, so this call deselects them all and
        // does not append duplicates.
        m_cubit->toggleAllDownloadedSoundNumbersForIds({1, 2, 3});
        QVERIFY(m_cubit->state().downloadSelection.isEmpty());

        // Toggling 7, 8, 7 adds 7, adds 8 and removes 7, which leaves {8} as the starting point
        // for the steps below.
        m_cubit->toggleDownloadedSoundNumber(7);
        m_cubit->toggleDownloadedSoundNumber(8);
        m_cubit->toggleDownloadedSoundNumber(7);
        QCOMPARE(m_cubit->state().downloadSelection, QList<int>{8});

        const int before = m_publications;
        // Both calls ask for what already holds: 8 is selected and 9 is not. Neither may publish,
        // in contrast to the toggles, which change something each time.
        m_cubit->setDownloadedSoundSelected(8, true);
        m_cubit->setDownloadedSoundSelected(9, false);
        QCOMPARE(m_publications, before);
        // Two real changes, {8} to {8, 9} to {9}, with one publication each.
        m_cubit->setDownloadedSoundSelected(9, true);
        m_cubit->setDownloadedSoundSelected(8, false);
        QCOMPARE(m_cubit->state().downloadSelection, QList<int>{9});
        QCOMPARE(m_publications, before + 2);
    }

    void backAndForwardReplayARecordedAction_data() {
        QTest::addColumn<int>("recorded");
        QTest::addColumn<SelectedScene>("afterBackward");
        QTest::addColumn<SelectedScene>("afterForward");
        // Recorded in this order: favourites, listened, downloads.
        // Stepping to the scene already shown keeps it.
        QTest::newRow("one") << 1 << SelectedScene::favoriteScene << SelectedScene::favoriteScene;
        // With two entries the position starts at the newest, listened. One step back gives
        // favourites and one step forward returns to listened.
        QTest::newRow("two") << 2 << SelectedScene::favoriteScene << SelectedScene::listenedScene;
        QTest::newRow("three") << 3 << SelectedScene::listenedScene
                               << SelectedScene::downloadsScene;
    }

    void backAndForwardReplayARecordedAction() {
        QFETCH(int, recorded);
        QFETCH(SelectedScene, afterBackward);
        QFETCH(SelectedScene, afterForward);
        const QList<SelectedScene> scenes = {SelectedScene::favoriteScene,
                                             SelectedScene::listenedScene,
                                             SelectedScene::downloadsScene};
        auto search = m_graph->search();
        // With nothing recorded, both steps must do nothing at all; the zero count shows that they
        // don't even publish an unchanged state.
        m_cubit->backward(*search);
        m_cubit->forward(*search);
        QCOMPARE(m_publications, 0);

        // Records the actions directly in the history, which is what backward() and forward() walk
        // through.
        for (int i = 0; i < recorded; ++i)
            m_cubit->setLastActions(UserAction::sceneChange(scenes.at(i)));
        m_cubit->backward(*search);
        QCOMPARE(m_cubit->state().scene, afterBackward);
        m_cubit->forward(*search);
        QCOMPARE(m_cubit->state().scene, afterForward);
        // Replaying an action must not record it again, or each step would lengthen the history
        // and forward() would lose its target.
        QCOMPARE(m_cubit->state().userActions.size(), recorded);
    }

    void stepBackToASearchRepeatsTextAndTypeWithoutId() {
        // A selected library gives the repeated search something to pick up; it is compared with
        // currentSearch->libs below.
        m_cubit->libSelect(LibraryEntity{1, QStringLiteral("A"), 3, true});
        m_cubit->setLastActions(
            UserAction::searchFor(QStringLiteral("Ambient"), QStringLiteral("super_tags")));
        // Moves the screen away without adding to the history: the final size of 1 counts the
        // search alone. The replay therefore has to bring the main scene back itself.
        m_cubit->changeScene(SelectedScene::favoriteScene);
        auto search = m_graph->search();
        QList<QString> keywords;
        // Loading states are skipped, so the list holds one keyword for each completed search.
        connect(search.get(), &SoundSearchBloc::stateChanged, this,
                [&](const SoundSearchState &state) {
                    if (auto loaded = std::get_if<SearchLoaded>(&state))
                        keywords.append(loaded->keyword);
                });

        // The search is the single entry, so both steps land on it and run it again, which gives
        // "Ambient" twice.
        m_cubit->backward(*search);
        m_cubit->forward(*search);

        QCOMPARE(keywords, (QList<QString>{"Ambient", "Ambient"}));
        QCOMPARE(m_cubit->state().scene, SelectedScene::mainScene);
        const auto &current = m_cubit->state().currentSearch;
        QVERIFY(current);
        QCOMPARE(current->search->keyword, QStringLiteral("Ambient"));
        QCOMPARE(current->search->type, QStringLiteral("super_tags"));
        // A replay has just the recorded text and type to go on. The id stays unset, while the
        // limit, the language and the libraries are filled in by the cubit.
        QVERIFY(!current->search->id);
        QCOMPARE(current->search->limit, 20);
        QCOMPARE(current->lang, (LangEntity{1, QStringLiteral("any")}));
        QCOMPARE(current->libs, m_cubit->libGetSelected());
        QVERIFY(current->types.isEmpty());
        QCOMPARE(m_cubit->state().userActions.size(), 1);
    }

    void initLoadsInOrderAndGoesOnAfterAFailure_data() {
        QTest::addColumn<QByteArray>("favourites");
        QTest::addColumn<QList<QString>>("errors");
        QTest::addColumn<int>("uncaught");
        QTest::newRow("all answer") << QByteArray() << QList<QString>{} << 0;
        // A refused request is an expected failure: its text goes to state.errors and the uncaught
        // handler is not called.
        QTest::newRow("favourites 500")
            << QByteArray("500") << QList<QString>{l10n(L10n::failureServer)} << 0;
        // The id is a string where a number belongs, so the reply arrives but cannot be parsed.
        // That surfaces through the uncaught handler and leaves state.errors empty, the reverse of
        // the 500 row.
        QTest::newRow("favourites malformed")
            << QByteArray(R"([{"exp":"2024-01-01T00:00:00Z","sound":{"id":"x"}}])")
            << QList<QString>{} << 1;
    }

    void initLoadsInOrderAndGoesOnAfterAFailure() {
        QFETCH(QByteArray, favourites);
        QFETCH(QList<QString>, errors);
        QFETCH(int, uncaught);
        // Must come before answerInit(), which queues a good favourites reply as well; the first
        // one queued wins.
        if (favourites == "500")
            m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::withStatus(500));
        else if (!favourites.isEmpty())
            m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::json(favourites));
        answerInit(*m_server);
        int uncaughtErrors = 0;
        setUncaughtErrorHandler([&](const QString &, const QString &) { ++uncaughtErrors; });

        // Switched off beforehand so that the autoPlay check below proves init() turns it on, and
        // does not merely see a value left over from before.
        m_cubit->setAutoPlay(false);
        awaitTask(m_cubit->init(QLocale(QLocale::English)));
        // The handler refers to a local variable, so it is removed before the first check that
        // could return from this function.
        setUncaughtErrorHandler({});

        QList<QByteArray> paths;
        for (const auto &request : m_server->requests()) {
            QCOMPARE(request.method, QByteArray("GET"));
            paths.append(request.path);
        }
        // Holds for all three rows: after a failed favourites load, the seven requests behind it
        // are still sent, in the same order.
        QCOMPARE(paths, kInitPaths);
        QCOMPARE(uncaughtErrors, uncaught);
        const ManagerState &state = m_cubit->state();
        QCOMPARE(state.errors, errors);
        QVERIFY(state.autoPlay);
        QCOMPARE(state.scene, SelectedScene::categoriesScene);
        QCOMPARE(state.libraries.size(), 2);
        QCOMPARE(state.selectedLibraries, state.libraries);
        QCOMPARE(state.selectedPacks, state.packs);
        QCOMPARE(state.selectedTypes, ManagerCubit::fixedTypes());
        // init() records the opening scene, so the history starts with one entry that a later step
        // back can return to.
        QCOMPARE(state.userActions,
                 QList<UserAction>{UserAction::sceneChange(SelectedScene::categoriesScene)});
        QVERIFY(state.collections && state.activity);
        QVERIFY(state.downloadDirectory);
    }

    void superTagsNeedALocale() {
        // Without a locale there is no path to ask for, so the call ends with neither a request
        // nor a publication.
        awaitTask(m_cubit->superTagsGet(std::nullopt));
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_publications, 0);
        // Russian uses the bare path with no language segment, unlike the /en and /de forms.
        m_server->enqueue("GET", "/v1/tag/super", FakeHttpServer::Response::json("[]"));
        awaitTask(m_cubit->superTagsGet(QLocale(QLocale::Russian)));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().constFirst().path, QByteArray("/v1/tag/super"));
    }

    void editsKeepTheListsInStep() {
        using R = FakeHttpServer::Response;
        m_server->enqueue("POST", "/v1/set", R::json(R"({"id":12,"name":"New"})"));
        m_server->enqueue("POST", "/v1/set/add", R::text("true"));
        m_server->enqueue("POST", "/v1/set/remove", R::text("true"));
        m_server->enqueue("POST", "/v1/favorites/add", R::text(""));
        m_server->enqueue("POST", "/v1/favorites/del", R::text(""));
        m_server->enqueue("POST", "/v1/activity/listen", R::text("", 200));
        m_server->enqueue("DELETE", "/v1/set/12", R::text("true"));

        awaitTask(m_cubit->collectionNew(QStringLiteral("New")));
        QCOMPARE(m_cubit->state().sets.size(), 1);
        // Taken by value because the calls below change the set's entry in the list and finally
        // delete it.
        const SetEntity created = m_cubit->state().sets.constFirst();
        QCOMPARE(created.id, 12);
        m_cubit->collectionSelect(created);

        awaitTask(m_cubit->collectionAdd(created, sound(4)));
        // The open set is held apart from the list, so an edit has to reach both copies. Updating
        // one alone would leave the open page and the set list showing different contents.
        QCOMPARE(m_cubit->state().sets.constFirst().stores.size(), 1);
        QCOMPARE(m_cubit->state().selectedSet->stores.size(), 1);
        awaitTask(m_cubit->collectionRemoveSound(sound(4)));
        QVERIFY(m_cubit->state().sets.constFirst().stores.isEmpty());
        QVERIFY(m_cubit->state().selectedSet->stores.isEmpty());

        // The same call adds or removes depending on whether the sound is already a favourite:
        // first /favorites/add, then /favorites/del.
        awaitTask(m_cubit->favoriteMoveSound(sound(4)));
        QCOMPARE(m_cubit->state().favorites, QList<SoundEntity>{sound(4)});
        awaitTask(m_cubit->favoriteMoveSound(sound(4)));
        QVERIFY(m_cubit->state().favorites.isEmpty());

        // A listen report answered 200 is refused: its text is kept, nothing else changes.
        awaitTask(m_cubit->activityListen(sound(4)));
        QCOMPARE(m_cubit->state().errors, QList<QString>{l10n(L10n::failureServer)});

        // The deleted set was the open one: its scene must not stay on a deleted id.
        QCOMPARE(m_cubit->state().scene, SelectedScene::collectionScene);
        awaitTask(m_cubit->collectionDelete(created));
        QVERIFY(m_cubit->state().sets.isEmpty());
        QVERIFY(!m_cubit->state().selectedSet);
        QCOMPARE(m_cubit->state().scene, SelectedScene::mainScene);

        QList<QByteArray> sent;
        for (const auto &request : m_server->requests())
            sent.append(request.method + ' ' + request.path);
        // Also shows that no edit triggers a reload: seven actions, seven requests, and the lists
        // were updated from local data and the replies.
        QCOMPARE(sent, (QList<QByteArray>{"POST /v1/set", "POST /v1/set/add", "POST /v1/set/remove",
                                          "POST /v1/favorites/add", "POST /v1/favorites/del",
                                          "POST /v1/activity/listen", "DELETE /v1/set/12"}));
    }

    void secondFavouriteToggleWhileTheFirstRunsIsIgnored() {
        using R = FakeHttpServer::Response;
        R slow = R::text("");
        // Long enough for the second press to fall while the first request is still waiting for
        // its answer.
        slow.delayMs = 200;
        m_server->enqueue("POST", "/v1/favorites/add", slow);
        // Answers the later removal. It would also answer a second request that slipped through,
        // which the request count would then reveal.
        m_server->setFallback(R::text(""));

        // Both tasks are created before either is awaited. Awaiting the first straight away would
        // let it finish, and the second press would then be a genuine removal.
        auto first = m_cubit->favoriteMoveSound(sound(4));
        auto second = m_cubit->favoriteMoveSound(sound(4));
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(m_cubit->state().favorites, QList<SoundEntity>{sound(4)});
        QCOMPARE(m_server->requests().size(), 1);

        // Once answered, the next press toggles again.
        awaitTask(m_cubit->favoriteMoveSound(sound(4)));
        QVERIFY(m_cubit->state().favorites.isEmpty());
        QCOMPARE(m_server->requests().constLast().path, QByteArray("/v1/favorites/del"));
    }

    void listenedTrackAlreadyFirstIsNotAddedTwice() {
        using R = FakeHttpServer::Response;
        const QByteArray activity = R"({"listen":[{"exp":"2024-01-01T00:00:00Z","sound":)" +
                                    QJsonDocument(trackJson(4)).toJson(QJsonDocument::Compact) +
                                    R"(}],"searches":[]})";
        m_server->enqueue("GET", "/v1/activity", R::json(activity));
        // A listen report is accepted with 201; a 200 would be refused, as the edits test shows.
        m_server->setFallback(R::text("", 201));
        awaitTask(m_cubit->activityGet());
        const SoundEntity first = m_cubit->state().activity->listen.constFirst();
        const int before = m_publications;
        awaitTask(m_cubit->activityListen(first));
        QCOMPARE(m_cubit->state().activity->listen.size(), 1);
        // The list is unchanged, yet the accepted report still publishes once.
        QCOMPARE(m_publications, before + 1);
        // A different track goes to the front, which makes the list newest first: 5, then 4.
        awaitTask(m_cubit->activityListen(sound(5)));
        QCOMPARE(m_cubit->state().activity->listen.size(), 2);
        QCOMPARE(m_cubit->state().activity->listen.constFirst().id, 5);
    }

    void downloadPathFallsBackToTheDownloadsFolder() {
        m_cubit->setDownloadPath(QStringLiteral("/tmp/chosen"));
        QCOMPARE(m_cubit->state().downloadDirectory, std::optional<QString>("/tmp/chosen"));
        // Called without an argument, it drops the chosen folder in favour of the platform's
        // download location.
        m_cubit->setDownloadPath();
        QCOMPARE(m_cubit->state().downloadDirectory,
                 std::optional<QString>(
                     QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<ManagerCubit> m_cubit;
    // Counts stateChanged signals since init(); tests compare it with a fixed total or with a
    // value saved just before a step.
    int m_publications = 0;
};

// The class with Q_OBJECT lives in this .cpp, so its generated moc code has to be included after
// it.
KV_TEST_GUILESS_MAIN(TestManagerCubit)
#include "tst_manager_cubit.moc"
