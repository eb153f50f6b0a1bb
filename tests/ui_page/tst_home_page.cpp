// The main page as a whole: scenes kept while the user moves between them and signs in, one
// request per search wherever it starts, and a start with a remembered session.

#include "await_task.h"
#include "fake_http_server.h"
#include "state_support.h"

#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/services/account.h"
#include "core/services/profile.h"
#include "feature/domain/entities/profile_entity.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/pages/main_page.h"
#include "feature/presentation/widgets/appbar/ai_search_prompt_field.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/key_sheet.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/widgets/shower_waveform/widget_streming.h"
#include "feature/presentation/widgets/appbar/start_search.h"
#include <QLineEdit>
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "feature/presentation/widgets/tags/browse_search.h"
#include "services/sse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QTest>
#include <stdexcept>
#include "test_main.h"

using namespace state_support;

namespace {

using R = FakeHttpServer::Response;

// The main page over the real state holders, all talking to one fake service.
struct PageFixture
{
    // Declaration order is also a lifetime rule. Members are destroyed in reverse, so the page
    // goes before the holders it points to with raw pointers, the holders before the graph that
    // made them, and the server last.
    FakeHttpServer server;
    std::unique_ptr<StateGraph> graph;
    std::unique_ptr<ManagerCubit> manager;
    std::unique_ptr<AccountCubit> account;
    std::unique_ptr<SoundSearchBloc> search;
    std::unique_ptr<AutocompleteCubit> autocomplete;
    std::unique_ptr<SoundtrackBloc> soundtrack;
    std::unique_ptr<HomePage> page;

    // Prepares the service and the graph but builds no holder and no page. A test can therefore
    // still fill the store or queue answers before it calls open().
    PageFixture()
    {
        if (!server.listen())
            qFatal("fake service did not listen");
        // The address must be in the environment before the graph is built, so that nothing made
        // from the graph can read an older value.
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        server.enqueue("GET", "/v1/activity", R::json(R"({"listen":[],"searches":[]})"));
        server.enqueue("GET", "/v1/collections", R::json(R"({"tags":[],"moods":[]})"));
        // A request without a queued answer gets an empty JSON array, so a test queues just the
        // answers it depends on.
        server.setFallback(R::json("[]"));
        graph = std::make_unique<StateGraph>();
    }

    // The page goes first, while its holders are still alive. The event stream is closed next,
    // before the members and with them the server are destroyed; instance() may be null, hence the
    // check.
    ~PageFixture()
    {
        page.reset();
        if (Sse *sse = Sse::instance())
            sse->close();
    }

    // Takes the holders from the graph and shows the page over them. The holders stay owned by the
    // fixture, and the page receives plain pointers. Queue answers and stored values for the start
    // before this call.
    void open()
    {
        manager = graph->manager();
        account = graph->account();
        search = graph->search();
        autocomplete = graph->autocomplete();
        soundtrack = graph->soundtrack();
        page = std::make_unique<HomePage>(HomePageHolders{manager.get(), account.get(),
                                                          search.get(), autocomplete.get(),
                                                          soundtrack.get()});
        // The low window matters to the scrolling test: twenty rows have to be taller than the
        // list, or it would have nothing to scroll.
        page->resize(1200, 560);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            qWarning("page not exposed");
    }

    // The manager's start has run to its end (the kinds are its last step).
    bool started() const { return manager && !manager->state().types.isEmpty(); }

    // Counts from the server's start, not from the last call, and compares the whole path. A test
    // that searches twice must add up both searches.
    int requestsTo(const QByteArray &path) const
    {
        return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                                 [&](const auto &request) { return request.path == path; }));
    }

    // Asks for the main scene's content whichever scene is on show. Null while that content is
    // missing or is not a result widget, so callers wait for it or test it first.
    SearchResultWidget *results() const
    {
        return qobject_cast<SearchResultWidget *>(page->sceneContent(SelectedScene::mainScene));
    }
};

// The body is a bare word; the session itself travels in the Set-Cookie header that the tests
// queue beside it.
QByteArray loginAnswer()
{
    return "ok";
}

} // namespace

// Each case builds its own PageFixture, so server, graph and page are new every time. The
// process-wide singletons are not part of the fixture and are reset in init() instead.
class TestHomePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Account::resetForTests();
        JustTooltipControllers::resetForTests();
        NavigationService::resetForTests();
    }

    void scenesComeBackAsTheyWereLeft()
    {
        PageFixture f;
        f.open();
        QTRY_VERIFY(f.started());
        QCOMPARE(f.page->sceneContent(), f.page->sceneContent(SelectedScene::categoriesScene));
        QWidget *playerSlot = f.page->playerSlot();

        // Three pages of 20, 20 and 5 tracks, with starting numbers 1, 21 and 41. They add up to
        // 45, and the short third page is what lets the list reach its end.
        for (int page = 0; page < 3; ++page)
            f.server.enqueue("POST", "/v1/sound/search",
                             R::json(tracksPage(page < 2 ? 20 : 5, 1 + 20 * page)));
        startSearch(*f.manager, *f.search, SearchRequest{QStringLiteral("a"),
                                                         QStringLiteral("file_name")});
        // Compared without waiting: the scene has to change within startSearch itself, before the
        // answer arrives.
        QCOMPARE(f.page->sceneContent(), f.results());
        QTRY_VERIFY(f.results()->list());
        SearchListWidget *list = f.results()->list();
        QTRY_COMPARE(list->model()->soundCount(), 20);
        // The first page fills more than the view: nothing more until the user scrolls.
        QTest::qWait(200);
        // The pause gives an unwanted second request time to show up; a check right after the
        // first page could pass too early.
        QCOMPARE(f.requestsTo("/v1/sound/search"), 1);

        QScrollBar *bar = list->view()->verticalScrollBar();
        // Every jump to the bottom must fetch one more page: 20 + 20 = 40, then 40 + 5 = 45. The
        // scroll range is awaited first, because with a maximum of 0 setting the value would move
        // nothing.
        for (int rows : {40, 45}) {
            QTRY_VERIFY(bar->maximum() > 0);
            bar->setValue(bar->maximum());
            QTRY_COMPARE(list->model()->soundCount(), rows);
        }
        QTRY_COMPARE(list->model()->status(), SoundListModel::Status::end);
        // Halfway is neither the top nor the bottom, so a list that jumped to either end on return
        // would fail the comparisons below.
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        // Marks the place in the request log from which a new search would be a mistake; the three
        // page requests lie before it.
        const int requestsBefore = int(f.server.requests().size());

        f.manager->changeScene(SelectedScene::favoriteScene);
        QVERIFY(f.page->sceneContent() != f.results());
        f.manager->changeScene(SelectedScene::mainScene);
        QCOMPARE(f.page->sceneContent(), f.results());
        // The same pointer, not just equal contents: the list widget must survive the scene change
        // rather than be built again.
        QCOMPARE(f.results()->list(), list);
        QCOMPARE(list->model()->soundCount(), 45);
        QCOMPARE(bar->value(), scrolled);

        // Signing in keeps the loaded results where they were.
        f.server.enqueue("POST", "/0/user/login",
                         R{200, {{"Set-Cookie", "sid=abc"}}, loginAnswer()});
        QVERIFY(awaitTask(f.account->login(QStringLiteral("anna"), QStringLiteral("pw"), true)));
        QVERIFY(f.account->isSignedIn());
        // Leaves time for a reload set off by the sign-in to reach the server or the list before
        // both are checked.
        QTest::qWait(100);
        QCOMPARE(f.results()->list(), list);
        QCOMPARE(list->model()->soundCount(), 45);
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(f.page->playerSlot(), playerSlot);

        // Looks at the requests made since the mark, that is during the scene changes and the
        // sign-in. Each match adds 1, so the sum must stay 0.
        int searches = 0;
        for (qsizetype i = requestsBefore; i < f.server.requests().size(); ++i)
            searches += f.server.requests()[i].path == "/v1/sound/search";
        QCOMPARE(searches, 0);

        // A search from another scene asks for its own first page, once.
        f.manager->changeScene(SelectedScene::categoriesScene);
        f.server.enqueue("POST", "/v1/sound/search", R::json(tracksPage(3, 500)));
        makeBrowseSearch(*f.manager, *f.search, QStringLiteral("Ambient"),
                         QStringLiteral("super_tags"), 31, QStringLiteral("super_tags"));
        QCOMPARE(f.page->sceneContent(), f.results());
        // The list is asked for again instead of using the earlier pointer, since a new search may
        // bring a new widget. Three tracks are a short page, so the end is reached at once.
        QTRY_COMPARE(f.results()->list()->model()->status(), SoundListModel::Status::end);
        QTest::qWait(100);
        // Three pages of the first search plus one of this search make 4. A second request for the
        // same first page would give 5.
        QCOMPARE(f.requestsTo("/v1/sound/search"), 4);
        const QJsonObject body =
            QJsonDocument::fromJson(f.server.requests().constLast().body).object();
        QCOMPARE(body.value("search").toObject().value("keyword").toString(),
                 QStringLiteral("Ambient"));
    }

    void rememberedSessionIsSentFromTheFirstRequest()
    {
        PageFixture f;
        // Stored before open(), because the holders are created there and the first requests
        // follow from them. Written later, the session would miss the start.
        f.graph->store->setString("CACHED_ACCOUNT_USER", "anna");
        f.graph->store->setString("CACHED_ACCOUNT_SESSION", "sid=stored");
        f.graph->store->setString("CACHED_ACCOUNT_REMEMBER", "1");
        f.server.enqueue("GET", "/v1/lang", R::withStatus(200));
        f.open();
        QTRY_VERIFY(f.started());
        // This request is awaited so that it is in the log when the cookies are checked below.
        QTRY_COMPARE(f.requestsTo("/v1/lang"), 1);

        QVERIFY(f.account->isSignedIn());
        // Without this check an empty log would let the loop below pass without testing anything.
        QVERIFY(!f.server.requests().isEmpty());
        for (const auto &request : f.server.requests())
            QVERIFY2(request.header("Cookie") == "sid=stored", request.target.constData());
        QCOMPARE(Account::instance().dialogTrigger(), 0);
    }

    // After a logout nothing of the last user stays on screen: not their track in the player,
    // not their results, not their selection or profile.
    void logoutLeavesNoTraceOfTheUser()
    {
        PageFixture f;
        f.open();
        QTRY_VERIFY(f.started());
        f.server.enqueue("POST", "/0/user/login",
                         R{200, {{"Set-Cookie", "sid=abc"}}, loginAnswer()});
        QVERIFY(awaitTask(f.account->login(QStringLiteral("anna"), QStringLiteral("pw"), true)));
        // The profile is put in place by hand, so that the logout has something to clear without a
        // profile request.
        Profile::instance().put(ProfileEntity{QStringLiteral("Anna"), QStringLiteral("a@x.org"),
                                              QStringLiteral("Berg"), QString()});

        f.server.enqueue("POST", "/v1/sound/search", R::json(tracksPage(3, 1)));
        // Both fields are looked up once and read again after the logout, so the page has to empty
        // these same widgets.
        QLineEdit *typed = f.page->appBar()->leading()->searchField()->lineEdit();
        QLineEdit *prompt = f.page->appBar()->leading()->promptField()->lineEdit();
        typed->setText(QStringLiteral("a"));
        prompt->setText(QStringLiteral("calm strings"));
        startSearch(*f.manager, *f.search, SearchRequest{QStringLiteral("a"),
                                                         QStringLiteral("file_name")});
        QTRY_VERIFY(f.results()->list());
        QTRY_COMPARE(f.results()->list()->model()->soundCount(), 3);
        // A copy, not a reference: the list that owns the track goes away with the logout.
        const SoundEntity picked = *f.results()->list()->model()->soundAt(0);
        f.manager->toggleDownloadedSoundNumber(picked.id);
        QVERIFY(!f.manager->state().downloadSelection.isEmpty());
        // Not awaited on purpose. The next line demands that the player has left its empty state
        // already, so the event must change the state before it first waits for the network.
        fireAndForget(f.soundtrack->add(SoundtrackEventExt{picked}));
        QVERIFY(!std::holds_alternative<SoundtrackStateEmpty>(f.soundtrack->state()));

        awaitTask(f.account->logout());
        QVERIFY(!f.account->isSignedIn());
        // Player and search are checked with no waiting, so both must be cleared by the time
        // logout() finishes. The list widget below gets a few turns of the event loop.
        QVERIFY(std::holds_alternative<SoundtrackStateEmpty>(f.soundtrack->state()));
        QVERIFY(std::holds_alternative<SearchEmpty>(f.search->state()));
        QTRY_VERIFY(!f.results() || !f.results()->list());
        QVERIFY(f.manager->state().downloadSelection.isEmpty());
        QVERIFY(!f.manager->state().currentSearch);
        QVERIFY(Profile::instance().firstName().isEmpty());
        QVERIFY(Profile::instance().email().isEmpty());
        // What they typed is theirs too.
        QVERIFY2(typed->text().isEmpty(), qPrintable(typed->text()));
        QVERIFY(prompt->text().isEmpty());
    }

    // The player's keys work wherever the focus is on the page, except in a text field, which
    // keeps its letters; "?" and the info button show the sheet of keys.
    void pageKeysReachThePlayerOutsideTextFields()
    {
        JustTooltipControllers::resetForTests();
        PageFixture f;
        f.open();
        QTRY_VERIFY(f.started());
        f.server.enqueue("POST", "/v1/sound/search", R::json(tracksPage(3, 1)));
        startSearch(*f.manager, *f.search, SearchRequest{QStringLiteral("a"),
                                                         QStringLiteral("file_name")});
        QTRY_VERIFY(f.results() && f.results()->list());
        QTRY_COMPARE(f.results()->list()->model()->soundCount(), 3);
        f.server.enqueue("GET", "/v1/soundtrack/1001",
                         R::json(R"({"id":1001,"title":"f","ext":"mp3","waveform":{"data":[1,5,3]}})"));
        awaitTask(f.soundtrack->add(SoundtrackEventExt{*f.results()->list()->model()->soundAt(0)}));
        PlayerWidget *panel = f.page->streaming()->panel();
        // The panel must exist and have its waveform before a key is sent, otherwise the speed
        // check would say nothing about how keys are passed on.
        QVERIFY(panel && panel->selectWaveform());
        SoundRowsView *rows = f.results()->list()->view();

        // The key goes to the list, not to the player, so the slider can move only if the page
        // hands the key on.
        QTest::keyClick(rows, Qt::Key_BracketLeft);
        QCOMPARE(panel->speedSlider()->value(), 94);
        QLineEdit *field = f.page->appBar()->leading()->searchField()->lineEdit();
        // The opposite key typed into the search field must leave the speed at 94 and appear as a
        // letter in the text. Both halves are needed: a key that was swallowed would also leave
        // the speed alone.
        QTest::keyClick(field, Qt::Key_BracketRight);
        QCOMPARE(panel->speedSlider()->value(), 94);
        QVERIFY(field->text().endsWith(u']'));

        QTest::keyClick(rows, Qt::Key_Question, Qt::ShiftModifier);
        QVERIFY(f.page->keySheet() && f.page->keySheet()->isVisible());
        // One key cap for each entry of the sheet's table, so an entry added there without a label
        // fails here.
        QCOMPARE(f.page->keySheet()->findChildren<QLabel *>(QStringLiteral("keyCap")).size(),
                 KeySheet::entries().size());
        QTest::keyClick(rows, Qt::Key_Question, Qt::ShiftModifier);
        // Closing is awaited because the page may drop the sheet in a later turn of the event
        // loop.
        QTRY_VERIFY(!f.page->keySheet());
        QToolButton *info = f.page->appBar()->leading()->infoButton();
        info->click();
        QVERIFY(f.page->keySheet() && f.page->keySheet()->isVisible());
        info->click();
        QTRY_VERIFY(!f.page->keySheet());
        // Another page taking the window's place closes it: its keys are this page's.
        info->click();
        QVERIFY(f.page->keySheet() && f.page->keySheet()->isVisible());
        f.page->hide();
        QTRY_VERIFY(!f.page->keySheet());
    }

    void missingStateHolderStopsThePage()
    {
        // The fixture is never opened here; its page stays null, which the destructor accepts.
        PageFixture f;
        auto manager = f.graph->manager();
        auto search = f.graph->search();
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            HomePage(HomePageHolders{manager.get(), nullptr, search.get(), nullptr, nullptr}));
    }
};

// The test class has Q_OBJECT and is declared in this source file, so the moc output has to be
// included at the end, after the class is complete.
KV_TEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
