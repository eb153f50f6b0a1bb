// The browsing grids and the left panels of the main page, driven by mouse and keyboard
// over the real state holders and data layer, against a scripted service on loopback.

#include "../state/state_support.h"
#include "await_task.h"
#include "scoped_language.h"
#include "fake_http_server.h"

#include "core/services/account.h"
#include "feature/presentation/pages/submit_alert.h"
#include "feature/presentation/widgets/collection/collection_list_widget.h"
#include "feature/presentation/widgets/collection/library_widget.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "feature/presentation/widgets/collection/sounds_collection_widget.h"
#include "feature/presentation/widgets/set_widgets/collections_widget.h"
#include "feature/presentation/widgets/set_widgets/new_set_dialog.h"
#include "feature/presentation/widgets/set_widgets/set_entry_button.h"
#include "feature/presentation/widgets/sound_list/track_drag.h"
#include "feature/presentation/widgets/tags/browse_grid_widget.h"
#include "feature/presentation/widgets/tags/card_grid_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include "test_main.h"

using namespace state_support;
using Response = FakeHttpServer::Response;

namespace {

// QJsonDocument takes an array or an object through separate constructors, hence the branch. A
// bare scalar would turn into an empty object here, so scalar replies such as true are passed to
// Response::json as raw text instead.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Builds one element of the /v1/genres reply, with the count beside the nested genre rather than
// inside it. The decor string is a decimal ARGB value: 4294901760 is 0xFFFF0000, the opaque red
// that the genre card test expects. Both title fields get the same text, so a test cannot tell
// which of them was used.
QJsonObject genreJson(int id, const QString &title, int count)
{
    return QJsonObject{{"genre", QJsonObject{{"id", id},
                                             {"title", title},
                                             {"eng_title", title},
                                             {"decor", "4294901760"}}},
                       {"counter", count}};
}

// Filters the server's log by exact method and path and keeps the order of arrival. A path with a
// trailing slash counts as a different one.
QList<FakeHttpServer::Request> requestsTo(const FakeHttpServer &server, const QByteArray &method,
                                          const QByteArray &path)
{
    QList<FakeHttpServer::Request> out;
    for (const FakeHttpServer::Request &request : server.requests())
        if (request.method == method && request.path == path)
            out.append(request);
    return out;
}

// visualItemRect() works in viewport coordinates, so the click goes to the viewport and not to the
// tree itself. The rectangle is invalid for an item under a collapsed parent, which the check
// catches. A failed QVERIFY leaves only this helper: the test is marked as failed, but its
// remaining lines still run.
void clickItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    const QRect rect = tree->visualItemRect(item);
    QVERIFY(rect.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

// Every test gets its own server, state graph and state holders from init(), then builds the
// widgets it needs on the stack. Replies are queued before the load or click that asks for them,
// and results are read from three sides: the widget, the manager's state and the requests the
// server recorded. Widgets are locals, so they are gone before cleanup() destroys the holders they
// were given.
class TstPanels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, and before each row of a data-driven one. The
    // order matters: the server must be listening before its base URL is taken, and the address is
    // put in the environment before the graph is built.
    void init()
    {
        // The panels are checked in English unless a test says otherwise.
        AppLocalizations::setCurrent(QStringLiteral("en"));
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        Account::resetForTests();
        m_graph = std::make_unique<StateGraph>();
        m_manager = m_graph->manager();
        m_search = m_graph->search();
        m_account = m_graph->account();
    }

    // Tears down in the reverse order of init(). Left to the next init(), the old server would be
    // replaced first, while the previous graph and state holders were still alive.
    void cleanup()
    {
        m_account.reset();
        m_search.reset();
        m_manager.reset();
        m_graph.reset();
        m_server.reset();
    }

    void genreCardSearchesTheGenreAndRecordsSuperTags()
    {
        signIn();
        m_server->enqueue("GET", "/v1/genres",
                          Response::json(json(QJsonArray{genreJson(12, "ROCK", 30),
                                                         genreJson(4, "ambient", 10)})));
        GenresListWidget grid(m_manager.get(), m_account.get(), m_search.get());
        grid.resize(800, 600);
        grid.show();
        // The user is signed in but nothing is loaded yet, so the grid shows progress and not the
        // registration text.
        QCOMPARE(grid.grid()->mode(), CardGridWidget::Mode::progress);

        awaitTask(m_manager->genresGet());
        QCOMPARE(grid.grid()->mode(), CardGridWidget::Mode::cards);
        const QList<CardWidget *> cards = grid.grid()->cards();
        QCOMPARE(cards.size(), 2);
        // Sorted by character code: upper case before lower case.
        QCOMPARE(cards[0]->shownTitle(), QStringLiteral("Rock"));
        QCOMPARE(cards[1]->accessibleName(), QStringLiteral("Ambient"));
        // The card colour comes from the decor value set in genreJson().
        QCOMPARE(cards[0]->color(), QColor(255, 0, 0, 255));

        QTest::mouseClick(cards[0], Qt::LeftButton);

        const ManagerState &state = m_manager->state();
        QCOMPARE(state.scene, SelectedScene::mainScene);
        QVERIFY(state.currentSearch.has_value());
        const SearchType &search = *state.currentSearch->search;
        // The card shows "Rock", but the search must carry the title as the service sent it,
        // "ROCK", together with the genre's id.
        QCOMPARE(search.keyword, QStringLiteral("ROCK"));
        QCOMPARE(search.type, QStringLiteral("genre"));
        QCOMPARE(search.id, std::optional<int>(12));
        QVERIFY(state.currentSearch->types.isEmpty());
        // Checked without waiting, so the search state has to be in place by the time the click
        // returns.
        QVERIFY(std::holds_alternative<SearchLoaded>(m_search->state()));
        // The recorded action is labelled super_tags even though the search type is genre; the two
        // strings are separate values and are checked separately.
        QCOMPARE(state.userActions.last(),
                 UserAction::searchFor(QStringLiteral("ROCK"), QStringLiteral("super_tags")));
    }

    void signedOutGridsShowTheRegistrationText_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("categories");
        QTest::addColumn<QString>("collections");
        QTest::newRow("ru") << "ru" << "Категории станут доступны после регистрации"
                            << "Коллекции станут доступны после регистрации";
        QTest::newRow("en") << "en" << "Categories will be available after registration"
                            << "The collections will be available after registration";
        QTest::newRow("de") << "de" << "Kategorien werden nach der Registrierung verfügbar sein"
                            << "Die Sammlungen werden nach der Registrierung verfügbar sein";
    }

    void signedOutGridsShowTheRegistrationText()
    {
        QFETCH(QString, lang);
        QFETCH(QString, categories);
        QFETCH(QString, collections);

        // No account entries have been stored as signIn() does, so init() ends signed out.
        awaitTask(m_account->init());
        QVERIFY(!m_account->isSignedIn());
        // Loaded lists do not matter to a signed-out user.
        m_server->enqueue("GET", "/v1/genres",
                          Response::json(json(QJsonArray{genreJson(1, "Rock", 3)})));
        awaitTask(m_manager->genresGet());
        QCOMPARE(m_manager->state().genres.size(), 1);

        // The language is switched before the widgets are built, so their texts are produced in it
        // from the start. The guard is declared before them and therefore outlives them.
        const ScopedLanguage language(lang);
        SuperTagsListWidget superTags(m_manager.get(), m_account.get(), m_search.get());
        GenresListWidget genres(m_manager.get(), m_account.get(), m_search.get());
        CollectionListWidget collectionGrid(m_manager.get(), m_account.get(), m_search.get());
        QCOMPARE(superTags.grid()->mode(), CardGridWidget::Mode::message);
        QCOMPARE(superTags.grid()->message(), categories);
        QCOMPARE(genres.grid()->mode(), CardGridWidget::Mode::message);
        QCOMPARE(genres.grid()->message(), categories);
        QCOMPARE(collectionGrid.grid()->message(), collections);
    }

    void selectionTreeEntriesShortenAndSearch()
    {
        SoundsCollectionWidget panel(m_manager.get(), m_search.get());
        panel.resize(250, 400);
        panel.show();
        QVERIFY(!panel.isTreeLoaded());
        // Until the selections arrive, the panel offers inactive labels in place of the tree.
        QCOMPARE(panel.inactiveLabels().size(), 3);

        const QString longMood = QStringLiteral("Melancholic evening");
        m_server->enqueue("GET", "/v1/collections",
                          Response::json(json(QJsonObject{
                              {"tags", QJsonArray{QJsonObject{{"id", 3}, {"title", "piano"}}}},
                              {"moods", QJsonArray{QJsonObject{{"id", 5}, {"title", longMood}}}},
                          })));
        awaitTask(m_manager->collectionsGet());
        QVERIFY(panel.isTreeLoaded());
        QTreeWidget *tree = panel.tree();
        QCOMPARE(tree->topLevelItemCount(), 5);
        QCOMPARE(tree->topLevelItem(3)->text(0), QStringLiteral("Moods"));
        QTreeWidgetItem *mood = tree->topLevelItem(3)->child(0);
        // The title has 19 characters and the panel is 250 wide, so the first 15 are kept,
        // "Melancholic eve", followed by three dots.
        QCOMPARE(mood->text(0), QStringLiteral("Melancholic eve..."));
        panel.resize(400, 400);
        // Widening the panel past 300 must update the text of the existing item. The same pointer
        // is used before and after the resize, so rebuilding the tree on resize would leave it
        // dangling.
        QCOMPARE(mood->text(0), longMood);

        // Keyboard: the mood entry searches its whole title in the mood mode.
        tree->expandItem(tree->topLevelItem(3));
        tree->setFocus();
        tree->setCurrentItem(mood);
        QTest::keyClick(tree, Qt::Key_Return);
        const ManagerState &state = m_manager->state();
        QCOMPARE(state.currentSearch->search->keyword, longMood);
        QCOMPARE(state.currentSearch->search->type, QStringLiteral("moods"));
        // The reply gave this mood the id 5, yet the search goes by title alone, unlike the genre
        // card, which passes its id.
        QVERIFY(!state.currentSearch->search->id.has_value());
        QCOMPARE(state.userActions.last(),
                 UserAction::searchFor(longMood, QStringLiteral("moods")));

        // A top-level entry switches the scene instead of starting a search, and the switch is
        // recorded as a user action too.
        clickItem(tree, tree->topLevelItem(1));
        QCOMPARE(m_manager->state().scene, SelectedScene::genresListScene);
        QCOMPARE(m_manager->state().userActions.last(),
                 UserAction::sceneChange(SelectedScene::genresListScene));
    }

    // Walks the selection through 3, 2, 3 and 0 libraries. Clicking the parent selects everything
    // unless everything is already selected, in which case it clears the selection.
    void cloudSelectAllToggles()
    {
        m_server->enqueue("GET", "/v1/lib",
                          Response::json(json(QJsonArray{
                              QJsonObject{{"id", 1}, {"title", "A"}, {"sounds_count", 10}},
                              QJsonObject{{"id", 2}, {"title", "B"}, {"sounds_count", 20}},
                              QJsonObject{{"id", 3}, {"title", "C"}, {"sounds_count", 30}},
                          })));
        LibraryWidget panel(m_manager.get());
        panel.resize(300, 400);
        panel.show();
        // The panel already exists when the libraries load, so it has to fill its tree from the
        // state change.
        awaitTask(m_manager->libraryGet());
        m_manager->typesGet();

        QTreeWidgetItem *cloud = panel.cloudItem();
        QCOMPARE(cloud->text(0), QStringLiteral("Cloud"));
        QCOMPARE(cloud->childCount(), 3);
        QCOMPARE(cloud->child(1)->text(0), QStringLiteral("B (20)"));
        QCOMPARE(cloud->checkState(0), Qt::Checked);

        // The branch is not expanded first, so the panel itself must show it open; otherwise
        // clickItem() would get an invalid rectangle.
        clickItem(panel.tree(), cloud->child(1));
        QCOMPARE(m_manager->state().selectedLibraries.size(), 2);
        QCOMPARE(cloud->child(1)->checkState(0), Qt::Unchecked);
        // With two of three selected the parent is plainly unchecked, not partially checked.
        QCOMPARE(cloud->checkState(0), Qt::Unchecked);

        clickItem(panel.tree(), cloud);
        // From a partial selection one click on the parent completes it: 2 becomes 3, not 0.
        QCOMPARE(m_manager->state().selectedLibraries.size(), 3);
        QCOMPARE(cloud->checkState(0), Qt::Checked);
        QCOMPARE(cloud->child(1)->checkState(0), Qt::Checked);

        clickItem(panel.tree(), cloud);
        QVERIFY(m_manager->state().selectedLibraries.isEmpty());
        QCOMPARE(cloud->checkState(0), Qt::Unchecked);
        // With nothing selected, the parent's text also takes the inactive label colour.
        QCOMPARE(cloud->foreground(0).color(), PanelStyle::labelColor(false));

        // The kinds by keyboard.
        QTreeWidgetItem *type = panel.typeItem();
        QCOMPARE(type->childCount(), 2);
        panel.tree()->setFocus();
        panel.tree()->setCurrentItem(type->child(0));
        // Space on a kind toggles only that one. With one of the two selected the parent is
        // unchecked, so Return on the parent then selects both.
        QTest::keyClick(panel.tree(), Qt::Key_Space);
        QCOMPARE(m_manager->state().selectedTypes.size(), 1);
        QCOMPARE(type->checkState(0), Qt::Unchecked);
        panel.tree()->setCurrentItem(type);
        QTest::keyClick(panel.tree(), Qt::Key_Return);
        QCOMPARE(m_manager->state().selectedTypes.size(), 2);
        QCOMPARE(type->checkState(0), Qt::Checked);
    }

    void newSetDialogSendsOnlyNonBlankNamesAsTyped()
    {
        CollectionsWidget panel(m_manager.get());
        panel.show();
        QCOMPARE(panel.createButton()->accessibleName(), QStringLiteral("New collection"));
        QTest::mouseClick(panel.createButton(), Qt::LeftButton);
        // The click returns with the dialog already created, so it must open without a nested
        // event loop; a modal exec() would block the test here. QPointer turns null when the
        // dialog is deleted, which is how its end is detected below.
        QPointer<NewSetDialog> dialog = panel.findChild<NewSetDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());

        // Spaces alone must not be sent, either by Return or by the button. They stay in the
        // field, so typing "Mix " later yields "   Mix " with the blanks at both ends.
        QTest::keyClicks(dialog->field(), QStringLiteral("   "));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QVERIFY(dialog->isVisible());

        m_server->enqueue("POST", "/v1/set",
                          Response::json(R"({"id":5,"name":"   Mix ","stores":[]})"));
        QTest::keyClicks(dialog->field(), QStringLiteral("Mix "));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_COMPARE(m_manager->state().sets.size(), 1);
        QTRY_VERIFY(!dialog);

        const QList<FakeHttpServer::Request> sent = requestsTo(*m_server, "POST", "/v1/set");
        // A single request in total also proves that the two blank attempts sent nothing.
        QCOMPARE(sent.size(), 1);
        // The body is the bare name, neither trimmed nor wrapped in JSON.
        QCOMPARE(sent.first().body, QByteArray("   Mix "));
        QCOMPARE(panel.entries().size(), 1);
        // Two spaces before the bracket: one ends the name, the other separates it from the track
        // count.
        QCOMPARE(panel.entries().first()->text(), QStringLiteral("   Mix  (0)"));
    }

    void droppedTrackIsAddedToTheSet()
    {
        m_server->enqueue("GET", "/v1/set",
                          Response::json(json(QJsonArray{QJsonObject{
                              {"id", 5}, {"name", "Mix"}, {"exp", "2024-01-01T10:00:00Z"},
                              {"stores", QJsonArray{}}}})));
        awaitTask(m_manager->collectionGet());
        // Drops the GET that loaded the sets, so that the wait for one request further down is for
        // the POST.
        m_server->clearRequests();
        CollectionsWidget panel(m_manager.get());
        panel.show();
        QCOMPARE(panel.entries().size(), 1);
        SetEntryButton *entry = panel.entries().first();
        QCOMPARE(entry->text(), QStringLiteral("Mix (0)"));

        SoundEntity sound;
        sound.id = 7;
        sound.title = QStringLiteral("Track 7");
        // The test owns the MIME data. Both drag events hold only a raw pointer to it, so it has
        // to outlive them.
        std::unique_ptr<QMimeData> data(TrackDrag::mimeData(sound));
        const QPointF at = QRectF(entry->rect()).center();
        // Real drags need a window system, so the events are built by hand and sent straight to
        // the button. Enter and drop use the same point, the button's centre.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(entry, &enter);
        QVERIFY(enter.isAccepted());

        m_server->enqueue("POST", "/v1/set/add", Response::json("true"));
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(entry, &drop);
        QVERIFY(m_server->waitForRequests(1));
        const QJsonObject body =
            QJsonDocument::fromJson(requestsTo(*m_server, "POST", "/v1/set/add").first().body)
                .object();
        // Comparing objects ignores key order. The extra parentheses are required because the
        // preprocessor would otherwise split the macro's arguments at the commas inside the
        // braces.
        QCOMPARE(body, (QJsonObject{{"sound_id", 7}, {"set_id", 5}}));
        // The button is fetched again rather than reusing the earlier pointer, since the panel may
        // have replaced its entries after the set changed. The count goes from 0 to 1.
        QTRY_COMPARE(panel.entries().first()->text(), QStringLiteral("Mix (1)"));

        // Something that is not a track row is refused.
        QMimeData text;
        // The text matches the track's id, so a refusal shows that the kind of data decides and
        // not its content.
        text.setText(QStringLiteral("7"));
        QDragEnterEvent other(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(panel.entries().first(), &other);
        QVERIFY(!other.isAccepted());
    }

    void deletingASetAsksFirst()
    {
        m_server->enqueue("GET", "/v1/set",
                          Response::json(json(QJsonArray{QJsonObject{
                              {"id", 5}, {"name", "Mix"}, {"exp", "2024-01-01T10:00:00Z"},
                              {"stores", QJsonArray{}}}})));
        awaitTask(m_manager->collectionGet());
        m_server->clearRequests();
        const ScopedLanguage russian(QStringLiteral("ru"));
        CollectionsWidget panel(m_manager.get());
        panel.show();
        // There is one set, so the first tool button found is its delete button, which the
        // accessible name confirms.
        auto *remove = panel.findChild<QToolButton *>();
        QVERIFY(remove);
        QCOMPARE(remove->accessibleName(), QStringLiteral("Удалить Mix"));

        // Escape answers no.
        QTest::mouseClick(remove, Qt::LeftButton);
        QPointer<SubmitAlert> alert = panel.findChild<SubmitAlert *>();
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QTest::keyClick(alert, Qt::Key_Escape);
        // Waits for the alert to be destroyed, not just hidden, so that the next findChild()
        // cannot return the old one.
        QTRY_VERIFY(!alert);
        QCOMPARE(m_manager->state().sets.size(), 1);

        m_server->enqueue("DELETE", "/v1/set/5", Response::json("true"));
        QTest::mouseClick(panel.findChild<QToolButton *>(), Qt::LeftButton);
        alert = panel.findChild<SubmitAlert *>();
        QVERIFY(alert);
        bool asked = false;
        // The question is searched for among all labels of the alert, so the test does not depend
        // on their order or number. The text has to match in full, including the quoted set name.
        for (QLabel *label : alert->findChildren<QLabel *>())
            asked = asked
                    || label->text()
                           == QStringLiteral("Вы действительно хотите удалить коллецию \"Mix\" ?");
        QVERIFY(asked);
        QTest::mouseClick(alert->yesButton(), Qt::LeftButton);
        QTRY_VERIFY(m_manager->state().sets.isEmpty());
        // One DELETE over the whole test means that answering with Escape sent none.
        QCOMPARE(requestsTo(*m_server, "DELETE", "/v1/set/5").size(), 1);
        QTRY_VERIFY(panel.entries().isEmpty());
    }

    void failingEndpointsLeaveThePanelsEmptyOrInactive()
    {
        signIn();
        SoundsCollectionWidget selections(m_manager.get(), m_search.get());
        LibraryWidget libraries(m_manager.get());
        CollectionListWidget collectionGrid(m_manager.get(), m_account.get(), m_search.get());
        m_server->enqueue("GET", "/v1/collections", Response::withStatus(500));
        m_server->enqueue("GET", "/v1/lib", Response::withStatus(500));
        m_server->enqueue("GET", "/v1/collection/", Response::withStatus(500));
        // Errors are counted from here, so entries left by earlier steps do not matter; each of
        // the three failed loads must add exactly one.
        const qsizetype errorsBefore = m_manager->state().errors.size();

        awaitTask(m_manager->collectionsGet());
        awaitTask(m_manager->libraryGet());
        awaitTask(m_manager->collectionItemsGet());

        QCOMPARE(m_manager->state().errors.size(), errorsBefore + 3);
        QVERIFY(!selections.isTreeLoaded());
        for (QLabel *label : selections.inactiveLabels())
            QVERIFY(!label->isEnabled());
        QCOMPARE(libraries.cloudItem()->childCount(), 0);
        // An empty library list must not count as "all selected", although no library in it is
        // unselected.
        QCOMPARE(libraries.cloudItem()->checkState(0), Qt::Unchecked);
        // Being signed in, the user does not get the registration text; after a failed load the
        // grid simply stays on progress.
        QCOMPARE(collectionGrid.grid()->mode(), CardGridWidget::Mode::progress);
    }

private:
    // Signs in through stored data rather than a login request: the three entries must be written
    // before init(), which restores the account from them. Requests recorded so far are then
    // dropped, so a test sees only its own.
    void signIn()
    {
        m_graph->store->setString(QStringLiteral("CACHED_ACCOUNT_USER"), QStringLiteral("tester"));
        m_graph->store->setString(QStringLiteral("CACHED_ACCOUNT_SESSION"),
                                  QStringLiteral("sid=1"));
        m_graph->store->setString(QStringLiteral("CACHED_ACCOUNT_REMEMBER"), QStringLiteral("1"));
        awaitTask(m_account->init());
        QVERIFY(m_account->isSignedIn());
        m_server->clearRequests();
    }

    // Declared in the order init() creates them. Members are destroyed in reverse, so the holders
    // go before the graph and the server even if cleanup() has not run.
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<ManagerCubit> m_manager;
    std::unique_ptr<SoundSearchBloc> m_search;
    std::unique_ptr<AccountCubit> m_account;
};

KV_TEST_MAIN(TstPanels)
#include "tst_panels.moc"
