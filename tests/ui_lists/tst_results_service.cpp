// The main page's results against the reference service, as someone using it all day meets
// them: a service that went away is said to be out of reach (never "nothing found") and the
// results come when it is back; a title typed into the tag mode is one key away; one Return is
// one request.
#include "../state/state_support.h"
#include "await_task.h"
#include "reference_service.h"

#include "common/navigation_service.h"
#include "core/services/account.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "feature/presentation/pages/main_page.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "l10n/app_localizations.h"
#include "services/sse.h"

#include <QApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTest>
#include "test_main.h"

using namespace state_support;

namespace {

// Counts the searches the page sends.
class CountingNetworkAccessManager : public QNetworkAccessManager {
public:
    // Tests compare it with a value read earlier on the same page, so searches sent before that
    // reading do not matter.
    int searches = 0;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override {
        // Only the path is compared, so a query string makes no difference. The count rises when
        // the request is created, before any reply, so a search that fails is counted too.
        if (request.url().path() == QLatin1String("/v1/sound/search"))
            ++searches;
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

// One signed-in main page with its own state. Member order matters: the HTTP client keeps a
// pointer to network, so network is declared first and destroyed last.
struct Page {
    CountingNetworkAccessManager network;
    StateGraph graph{std::make_shared<GuardedHttpClient>(&network)};
    std::unique_ptr<ManagerCubit> manager = graph.manager();
    std::unique_ptr<AccountCubit> account = graph.account();
    std::unique_ptr<SoundSearchBloc> search = graph.search();
    std::unique_ptr<AutocompleteCubit> autocomplete = graph.autocomplete();
    std::unique_ptr<SoundtrackBloc> soundtrack = graph.soundtrack();
    std::unique_ptr<HomePage> page;

    explicit Page(const ReferenceService &service) {
        // The catalogue answers signed-in users only.
        awaitTask(account->login(service.user(), service.password(), false));
        // The page gets raw pointers; ownership of the cubits and blocs stays with this struct.
        page = std::make_unique<HomePage>(HomePageHolders{manager.get(), account.get(),
                                                          search.get(), autocomplete.get(),
                                                          soundtrack.get()});
        page->resize(1280, 800);
        page->show();
        // Qt gives keyboard focus only to widgets of the active window, and the tests rely on
        // setFocus.
        QApplication::setActiveWindow(page.get());
    }
    // The page is dropped first, while the objects it points to still exist. The Sse instance is
    // not owned here, so its stream is closed explicitly, if there is one.
    ~Page() {
        page.reset();
        if (Sse *sse = Sse::instance())
            sse->close();
    }

    // Non-empty types show that start-up data has arrived. Tests wait for this before typing or
    // stopping the service.
    bool started() const { return !manager->state().types.isEmpty(); }
    QLineEdit *field() const { return page->appBar()->leading()->searchField()->lineEdit(); }
    // Null while the main scene shows anything other than search results, so check it before use.
    SearchListWidget *list() const {
        auto *results =
            qobject_cast<SearchResultWidget *>(page->sceneContent(SelectedScene::mainScene));
        return results ? results->list() : nullptr;
    }
    // False while there is no list, which makes it suitable for polling; once it is true, list()
    // can be dereferenced.
    bool listShows(SoundListModel::Status status) const {
        return list() && list()->model()->status() == status;
    }
    // Replaces the field's text through real key events and leaves Return to the caller.
    void type(const QString &text) const {
        field()->setFocus(Qt::OtherFocusReason);
        field()->clear();
        QTest::keyClicks(field(), text);
    }
};

} // namespace

class TestResultsService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        AppLocalizations::setCurrent(QStringLiteral("en"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        // Set after start(), when the base URL is known, and before the first Page is built.
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
    }

    void init() {
        Account::resetForTests();
        JustTooltipControllers::resetForTests();
        NavigationService::resetForTests();
        // A failed check in the outage test returns before its own serveAgain(), which would leave
        // the service down for the next test.
        if (!m_service.isRunning())
            QVERIFY2(m_service.serveAgain(), qPrintable(m_service.errorString()));
    }

    void outageIsSaidAndTheResultsComeWhenTheServiceIsBack() {
        Page p(m_service);
        QVERIFY(p.account->isSignedIn());
        QTRY_VERIFY_WITH_TIMEOUT(p.started(), 15000);
        m_service.stop();
        p.type(QStringLiteral("piano"));
        QTest::keyClick(p.field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(p.listShows(SoundListModel::Status::unreachable), 10000);
        QCOMPARE(p.list()->model()->statusText(),
                 QStringLiteral("Korvalune can't reach the service. Retrying…"));
        QCOMPARE(p.list()->model()->soundCount(), 0);
        // The offer belongs to an empty result, and an outage must not look like one.
        QVERIFY(!p.list()->titleSearchButton()->isVisible());

        QVERIFY2(m_service.serveAgain(), qPrintable(m_service.errorString()));
        // No key is pressed after the service returns, so the results have to come from the page's
        // own retry.
        QTRY_VERIFY_WITH_TIMEOUT(p.list()->model()->soundCount() > 0, 15000);
        QVERIFY(p.list()->model()->status() != SoundListModel::Status::unreachable);
    }

    // Return on a title in the tag mode: nothing found as a tag, the same words offered as a
    // title search, taken with one more key or a click; each Return asks once.
    void emptyTagSearchOffersTheTitles_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on the offer") << "click";
        QTest::newRow("Enter on the offer") << "enter";
        QTest::newRow("Return again in the field") << "return";
    }

    void emptyTagSearchOffersTheTitles() {
        QFETCH(QString, how);
        Page p(m_service);
        QVERIFY(p.account->isSignedIn());
        QTRY_VERIFY_WITH_TIMEOUT(p.started(), 15000);
        QCOMPARE(p.page->appBar()->leading()->searchField()->searchType(), SearchOptions::tags);
        // Read before typing, so a search fired by the typing itself would break the counts. If it
        // is 0 here, the first Return must make it 1 and accepting the offer 2.
        const int before = p.network.searches;
        p.type(QStringLiteral("Test Track 07"));
        QTest::keyClick(p.field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(p.listShows(SoundListModel::Status::empty), 10000);
        QCOMPARE(p.network.searches, before + 1);
        QCOMPARE(p.list()->paging()->event().search->type, QStringLiteral("tags"));

        QPushButton *offer = p.list()->titleSearchButton();
        QTRY_VERIFY(offer->isVisible());
        QCOMPARE(offer->text(), QStringLiteral("Search titles for “Test Track 07”"));
        if (how == u"click") {
            QTest::mouseClick(offer, Qt::LeftButton);
        } else if (how == u"enter") {
            offer->setFocus(Qt::TabFocusReason);
            QTest::keyClick(offer, Qt::Key_Return);
        } else {
            // The field still holds the same words; this second Return must switch to titles, not
            // repeat the tag search.
            QTest::keyClick(p.field(), Qt::Key_Return);
        }
        // The empty tag search left no sounds, so a positive count means the title search has
        // answered. list() is checked again on each poll because it can be null.
        QTRY_VERIFY_WITH_TIMEOUT(p.list() && p.list()->model()->soundCount() > 0, 10000);
        const SearchSoundsEv &event = p.list()->paging()->event();
        QCOMPARE(event.search->type, QStringLiteral("file_name"));
        QCOMPARE(event.search->keyword, QStringLiteral("Test Track 07"));
        QCOMPARE(p.list()->model()->soundAt(0)->title, QStringLiteral("Test Track 07"));
        QVERIFY(!p.list()->titleSearchButton()->isVisible());
        QCOMPARE(p.network.searches, before + 2);
    }

private:
    // Shared by all tests and started once; each test builds its own Page against it.
    ReferenceService m_service;
};

KV_TEST_MAIN(TestResultsService)
#include "tst_results_service.moc"
