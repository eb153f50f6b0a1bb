/*
 * Drives the list widgets through whole user actions against a scripted HTTP server: keyboard and
 * mouse selection, search paging, filters, the row menu, set links and the messages shown
 * afterwards. A typical test queues replies, loads libraries and tracks through the manager cubit,
 * picks a scene and then builds the widget with shownList(). It sends input to the view or header
 * and checks the model, the cubit's state, the painted pixels or the requests the server received.
 * Order matters: a reply must be queued before the call that uses it, since an unscripted request
 * is answered with 500. init() and cleanup() renew the server and state objects around a run.
 */
#include "await_task.h"
#include "scoped_language.h"
#include "fake_http_server.h"
#include "state_support.h"

#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "feature/presentation/widgets/sound_list/header_table_widget.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/downloading_dialog.h"
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"
#include "feature/presentation/widgets/sound_list/sound_row_actions.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "feature/presentation/widgets/saved_file_notice.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QAccessible>
#include <QCheckBox>
#include <QListView>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include "test_main.h"

using namespace state_support;

namespace {

// The count and stems flag are the same as in the LibraryEntity that loadLibraries() builds for
// deselecting, so both describe one library.
QJsonObject libraryJson(int id)
{
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("Library %1").arg(id)},
                       {"sounds_count", 10},
                       {"stems_allowed", true}};
}

// The library travels inside the track, and lists of stored tracks are filtered by it. With the
// default of 1 a track shows as long as library 1 is selected.
QJsonObject libTrack(int id, int libraryId = 1)
{
    QJsonObject track = trackJson(id);
    track["library"] = libraryJson(libraryId);
    return track;
}

// Wraps tracks as the favourites and set stores carry them, newest first in the given order.
QJsonArray stored(const QList<QJsonObject> &tracks)
{
    QJsonArray out;
    // The day is 28 - i, padded to two digits, so i = 0 gives 28 and i = 27 gives 01. More than 28
    // tracks would leave the month; the callers here pass at most 20.
    for (int i = 0; i < tracks.size(); ++i)
        out.append(QJsonObject{{"exp", QStringLiteral("2026-01-%1T10:00:00Z").arg(28 - i, 2, 10, QChar('0'))},
                               {"sound", tracks[i]}});
    return out;
}

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Ids run from 1 to `count`, so in a list that keeps this order row r holds track r + 1.
QList<QJsonObject> tracks(int count, int libraryId = 1)
{
    QList<QJsonObject> out;
    for (int i = 1; i <= count; ++i)
        out.append(libTrack(i, libraryId));
    return out;
}

// Takes a copy, so the selection passed in is untouched. Ticked ids are stored in the order of
// ticking, which the tests do not want to depend on.
QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Records which addresses the lists hand to the system.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order of opening; stays empty when a link is refused.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds the method by its name through the meta-object system, so it has to
    // be a slot of a QObject and keep this name.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The test functions use private helpers to reach a starting state: the load functions fill the
// cubit from the server, and rowPoint() and sendMouse() turn rows into mouse events.
class TestLists : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;
    // Hands out the three objects below in init(); cleanup() resets those three before it.
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<ManagerCubit> m_manager;
    std::unique_ptr<SoundtrackBloc> m_soundtrack;
    std::unique_ptr<SoundSearchBloc> m_search;

    // Libraries 1 and 2 exist; `selected` of them stay selected.
    void loadLibraries(const QList<int> &selected = {1, 2})
    {
        m_server->enqueue("GET", "/v1/lib", FakeHttpServer::Response::json(json({libraryJson(1), libraryJson(2)})));
        awaitTask(m_manager->libraryGet());
        // Loaded libraries start out selected and libSelect() flips one, so calling it for the ids
        // missing from `selected` leaves exactly the wanted ones.
        for (int id : {1, 2})
            if (!selected.contains(id))
                m_manager->libSelect(LibraryEntity{id, QStringLiteral("Library %1").arg(id), 10, true});
        m_manager->typesGet();
    }

    // Loads without changing the scene; a test does that itself with changeScene() before it
    // builds the list.
    void loadFavorites(const QList<QJsonObject> &list)
    {
        m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::json(json(stored(list))));
        awaitTask(m_manager->favoriteGet());
    }

    // The history reply holds bare tracks, without the date and "sound" wrapper of the favourites,
    // so the helper stored() is not used.
    void loadDownloads(const QList<QJsonObject> &list)
    {
        QJsonArray array;
        for (const QJsonObject &t : list)
            array.append(t);
        m_server->enqueue("GET", "/v1/soundtrack/download/history",
                          FakeHttpServer::Response::json(json(array)));
        awaitTask(m_manager->downloadedSoundsGet());
    }

    // Opens set 5 holding `list` in the set scene.
    void openSet(const QList<QJsonObject> &list)
    {
        // A set holds its tracks in the wrapped form under "stores". An empty list gives a set
        // without tracks, which the header test needs.
        const QJsonArray sets{QJsonObject{{"id", 5}, {"name", "Mine"}, {"exp", "2026-01-01T00:00:00Z"},
                                          {"stores", stored(list)}}};
        m_server->enqueue("GET", "/v1/set", FakeHttpServer::Response::json(json(sets)));
        awaitTask(m_manager->collectionGet());
        // Inside a helper a failed check returns from the helper alone: the test is marked as
        // failed, yet the caller carries on.
        QCOMPARE(m_manager->state().sets.size(), 1);
        // Selecting a set also switches the scene, so unlike with the other lists no changeScene()
        // follows.
        m_manager->collectionSelect(m_manager->state().sets.first());
        QCOMPARE(m_manager->state().scene, SelectedScene::collectionScene);
    }

    // Reads the scene and tracks already in the cubit, so it is called after loading. The widget
    // keeps plain pointers to the cubit and bloc and must be gone before cleanup(). Exposure is
    // awaited because row positions and pictures are taken from the laid-out window.
    std::unique_ptr<SoundListWidget> shownList()
    {
        auto list = std::make_unique<SoundListWidget>(m_manager.get(), m_soundtrack.get());
        list->resize(1040, 400);
        list->show();
        if (!QTest::qWaitForWindowExposed(list.get()))
            qWarning("list not exposed");
        return list;
    }

    // A point at mid-height of a row, in viewport coordinates. Without `x` it lies at the row's
    // centre; the drag tests pass 8 to land on the tick boxes. The row must be scrolled into view,
    // or the point falls outside the viewport.
    static QPoint rowPoint(SoundRowsView *view, int row, int x = -1)
    {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        return QPoint(x < 0 ? rect.center().x() : x, rect.center().y());
    }

    // Builds the event by hand so that the button that caused it and the buttons held can differ.
    // A move during a drag has no causing button but the left one held; a release has the left one
    // as cause and none held.
    static void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

private Q_SLOTS:
    // The address is set once the server listens and before the state graph is built, so that
    // requests go to the fake. The 500 fallback makes a request nobody scripted fail at once.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_server->setFallback(FakeHttpServer::Response::withStatus(500));
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        m_graph = std::make_unique<StateGraph>();
        m_manager = m_graph->manager();
        m_soundtrack = m_graph->soundtrack();
        m_search = m_graph->search();
    }

    // Blocs and cubit go before the graph they came from, and the server last.
    void cleanup()
    {
        m_search.reset();
        m_soundtrack.reset();
        m_manager.reset();
        m_graph.reset();
        m_server.reset();
    }

    void headingsFitTheSmallestWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ru") << QStringLiteral("ru");
        QTest::newRow("de") << QStringLiteral("de");
    }

    void headingsFitTheSmallestWindow()
    {
        QFETCH(QString, language);
        // Set before any widget is built, so that the texts are created in this language. Declared
        // first, it is also destroyed last, and the old language returns after the list is gone.
        const ScopedLanguage scoped(language);
        loadLibraries();
        loadDownloads(tracks(2));
        m_manager->changeScene(SelectedScene::downloadsScene);
        auto list = shownList();
        // The scene area of a 1280-pixel window.
        list->resize(1280 * 5 / 6, 400);
        // Lets the resize reach the layouts before the label widths are measured.
        QCoreApplication::processEvents();

        int headings = 0;
        // Headings are the visible labels with an accessible name; other labels in the header are
        // passed over.
        for (QLabel *label : list->header()->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->accessibleName().isEmpty())
                continue;
            ++headings;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
            // A heading too long for its column ends in an ellipsis. Its accessible name keeps the
            // full text, and the tooltip must show that same text.
            if (label->text() != label->accessibleName()) {
                QVERIFY(label->text().endsWith(QChar(0x2026)));
                QCOMPARE(label->toolTip(), label->accessibleName());
            }
        }
        // Without this count the loop would also pass if it had found no headings at all.
        QCOMPARE(headings, 7);

        // The rows keep the scroll bar's room whether or not they fill the view.
        const int inset = list->view()->width() - list->view()->viewport()->width();
        QVERIFY(inset > 0);
    }

    void emptyListsSayWhatWouldFillThem_data()
    {
        QTest::addColumn<int>("scene");
        QTest::addColumn<bool>("filteredOut");
        QTest::addColumn<QString>("text");
        QTest::newRow("listened") << int(SelectedScene::listenedScene) << false
                                  << "Tracks you listen to appear here";
        QTest::newRow("favourites") << int(SelectedScene::favoriteScene) << false
                                    << "Tracks you mark with the star appear here";
        QTest::newRow("downloads") << int(SelectedScene::downloadsScene) << false
                                   << "Tracks you download appear here";
        QTest::newRow("favourites hidden by the filters")
            << int(SelectedScene::favoriteScene) << true
            << "No tracks from the selected libraries and types";
    }

    void emptyListsSayWhatWouldFillThem()
    {
        QFETCH(int, scene);
        QFETCH(bool, filteredOut);
        QFETCH(QString, text);
        // The expected texts are English, so the language is fixed regardless of the system's.
        const ScopedLanguage english(QStringLiteral("en"));
        // For the filtered case library 2 alone stays selected while both favourites belong to
        // library 1. The list is then empty for another reason than having no favourites, and the
        // message must say so.
        loadLibraries(filteredOut ? QList<int>{2} : QList<int>{1, 2});
        if (filteredOut)
            loadFavorites(tracks(2, 1));
        m_manager->changeScene(SelectedScene(scene));
        auto list = shownList();
        QCOMPARE(list->model()->soundCount(), 0);
        QCOMPARE(list->model()->status(), SoundListModel::Status::empty);
        QCOMPARE(list->model()->statusText(), text);
    }

    // What a screen reader says for a row: the cells, then the marks that are only painted
    // (star, tick, stems wave, AI badge), and what the painted first-column button does.
    void rowsTellAScreenReaderWhatIsPainted_data()
    {
        QTest::addColumn<int>("scene");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        // The cells as spoken: 318000 ms is 318 s or 05:18, and of the key "C major" the row shows
        // just C.
        const QString cells = QStringLiteral("Battle Epic, 05:18, 135 BPM, C, Epic Library, Dark");
        QTest::newRow("favourite in the results")
            << int(SelectedScene::mainScene) << true << false << false
            << cells + QStringLiteral(", favorite, Stems available") << "Remove from favorites";
        QTest::newRow("not a favourite, made with AI")
            << int(SelectedScene::mainScene) << false << false << true
            << cells + QStringLiteral(", Stems available, Made with AI (as stated by the rights holder)")
            << "Add to favorites";
        // The track is a favourite too, but in the downloads the first column is a tick box, so
        // "selected" is read out and the star is not mentioned.
        QTest::newRow("ticked download") << int(SelectedScene::downloadsScene) << true << true
                                         << false
                                         << cells + QStringLiteral(", selected, Stems available")
                                         << "Delete";
        // An unticked row says nothing about its tick; its button offers removal from the set.
        QTest::newRow("unticked in a set") << int(SelectedScene::collectionScene) << false
                                           << false << false
                                           << cells + QStringLiteral(", Stems available")
                                           << "Remove from collection";
    }

    void rowsTellAScreenReaderWhatIsPainted()
    {
        QFETCH(int, scene);
        QFETCH(bool, favourite);
        QFETCH(bool, ticked);
        QFETCH(bool, ai);
        QFETCH(QString, name);
        QFETCH(QString, action);
        const ScopedLanguage english(QStringLiteral("en"));
        // The sound and its row context are filled by hand, so the model can be asked without a
        // server or the full list widget.
        SoundEntity sound;
        sound.id = 7;
        sound.title = QStringLiteral("Battle Epic");
        sound.duration = std::chrono::milliseconds(318000);
        sound.bpm = 135;
        sound.musicalKey = QStringLiteral("C major");
        sound.library = LibraryEntity{3, QStringLiteral("Epic Library"), 1, true};
        sound.moods = QStringLiteral("Dark");
        sound.aiGenerated = ai;
        SoundListModel model;
        model.setSounds({sound});
        SoundRowContext context;
        context.scene = SelectedScene(scene);
        // The context holds the favourites as sounds and again as ids; both are filled so that
        // they agree.
        if (favourite) {
            context.favorites = {sound};
            context.favoriteIds = {sound.id};
        }
        if (ticked)
            context.tickedIds = {sound.id};
        model.setContext(context);

        // Through the list view's accessible cells, as a screen reader asks.
        QListView view;
        view.setModel(&model);
        // Qt's accessible cells take the name and description from the model's accessibility
        // roles, so this checks the path through the view and not just the model. The model is
        // declared before the view and so outlives it.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(list);
        QAccessibleInterface *row = list->child(0);
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), name);
        QCOMPARE(row->text(QAccessible::Description), action);
    }

    // Rows 0 and 2 are the first and last of three, so two cases push against an end and two have
    // room to move.
    void keyboardMovesFocusWithinTheRows_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("focused");
        QTest::newRow("down on the last row keeps it") << 2 << int(Qt::Key_Down) << 2;
        QTest::newRow("up on the first row keeps it") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("down moves to the next row") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("up moves to the previous row") << 2 << int(Qt::Key_Up) << 1;
    }
    void keyboardMovesFocusWithinTheRows()
    {
        QFETCH(int, clicked);
        QFETCH(int, key);
        QFETCH(int, focused);
        loadLibraries();
        loadFavorites(tracks(3));
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        SoundRowsView *view = list->view();
        QCOMPARE(list->model()->soundCount(), 3);

        // Comes before the first click, while no row is focused yet.
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->focusedRow(), -1); // no row focused: keys do nothing

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowPoint(view, clicked));
        QCOMPARE(view->focusedRow(), clicked);
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(view->focusedRow(), focused);
        QTest::keyClick(view, Qt::Key(key));
        // The second press repeats the first step as far as there is room: from row 0 Down gives 1
        // and then 1 + 1 = 2, from row 2 Up gives 1 and then 0. At an end the first step was 0, so
        // the row stays.
        QCOMPARE(view->focusedRow(), std::clamp(focused + (focused - clicked), 0, 2));
        QVERIFY(view->hasFocus());
    }

    // Nothing is painted beneath the rows' area, so the list itself must paint every pixel of
    // it: the rows, the line under each row and the space below the last one.
    void everyPixelOfTheRowsAreaIsPainted_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("three rows, space below") << 3 << false;
        QTest::newRow("more rows than fit, scrolled") << 20 << true;
    }

    void everyPixelOfTheRowsAreaIsPainted()
    {
        QFETCH(int, count);
        QFETCH(bool, scrolled);
        loadLibraries();
        loadFavorites(tracks(count));
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        SoundRowsView *view = list->view();
        QCOMPARE(list->model()->soundCount(), count);
        if (scrolled) {
            QScrollBar *bar = view->verticalScrollBar();
            // Makes sure that 20 rows really overflow; otherwise the scrolled case would test the
            // same as the short list.
            QVERIFY(bar->maximum() > 0);
            bar->setValue(bar->maximum() / 2);
        }

        QWidget *surface = view->viewport();
        QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
        // A marker colour that the list must not use itself. Whatever still has it after render()
        // was not painted.
        const QColor unpainted(255, 0, 255);
        image.fill(unpainted);
        surface->render(&image);
        int unpaintedPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                unpaintedPixels += image.pixelColor(x, y) == unpainted ? 1 : 0;
        QCOMPARE(unpaintedPixels, 0);
    }

    // The player panel opens under the list when a track is chosen: the list gets lower, and
    // the chosen row near its bottom must stay in sight.
    void chosenRowStaysInSightWhenTheListGetsLower()
    {
        loadLibraries();
        loadFavorites(tracks(14));
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        SoundRowsView *view = list->view();
        // Finds the last row that is wholly visible by looking one row ahead; the bound keeps the
        // look-ahead within the 14 tracks.
        int row = 0;
        while (row + 1 < 14 && view->viewport()->rect().contains(
                                   view->visualRect(list->model()->index(row + 1, 0))))
            ++row;
        // With just a few visible rows the chosen one would not lie near the bottom and the
        // shrinking would prove little.
        QVERIFY(row > 3);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowPoint(view, row));
        QCOMPARE(view->focusedRow(), row);

        // Losing 150 px would put the last visible row below the new edge unless the view scrolls
        // after it. That may happen a moment later, so the check is retried.
        list->resize(list->width(), list->height() - 150);
        QTRY_VERIFY(view->viewport()->rect().contains(
            view->visualRect(list->model()->index(row, 0))));
    }

    void enterLoadsTheFocusedTrackAndRecordsIt()
    {
        loadLibraries();
        loadFavorites(tracks(3));
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        SoundRowsView *view = list->view();
        // The click gives row 0 the focus and also plays it; Down then moves to row 1 so that
        // Enter acts on another track than the click did.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowPoint(view, 0));
        QTest::keyClick(view, Qt::Key_Down);
        m_server->clearRequests();

        QList<SoundtrackState> states;
        // Connected after the click, so the list holds just the states that Enter causes.
        connect(m_soundtrack.get(), &SoundtrackBloc::stateChanged, this,
                [&](const SoundtrackState &s) { states.append(s); });
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!states.isEmpty());
        // The loading state is expected as soon as the key press returns, without running the
        // event loop.
        const auto *loading = std::get_if<SoundtrackStateLoading>(&states.last());
        QVERIFY(loading);
        QCOMPARE(loading->sound.id, list->model()->soundAt(1)->id);

        // The track is recorded as listened with its id (the earlier click recorded row 0's).
        const QByteArray id = QByteArray::number(list->model()->soundAt(1)->id);
        // The report travels over HTTP and arrives later. Matching on the id keeps a late report
        // of row 0 from being taken for it.
        QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(),
                                [&](const FakeHttpServer::Request &r) {
                                    return r.path == "/v1/activity/listen"
                                        && r.body.contains(QByteArray("\"id\":" + id));
                                }));
    }

    void dragSelectionTicksOrClearsTheRowsPassed_data()
    {
        QTest::addColumn<QList<int>>("tickedBefore");
        QTest::addColumn<QList<int>>("tickedAfter");
        // Drag from row 0 (track 1) down over rows 1..3 (tracks 2..4).
        QTest::newRow("from an unticked row ticks") << QList<int>{5} << QList<int>{2, 3, 4, 5};
        // The row where the drag starts decides between ticking and clearing but keeps its own
        // state: track 1 stays unticked in the first case and ticked in the second. Track 5 lies
        // outside the drag and does not change.
        QTest::newRow("from a ticked row clears") << QList<int>{1, 2, 3, 4, 5} << QList<int>{1, 5};
    }
    void dragSelectionTicksOrClearsTheRowsPassed()
    {
        QFETCH(QList<int>, tickedBefore);
        QFETCH(QList<int>, tickedAfter);
        loadLibraries();
        loadDownloads(tracks(6));
        m_manager->changeScene(SelectedScene::downloadsScene);
        // Nothing is ticked at first, so one toggle per id ticks it.
        for (int id : tickedBefore)
            m_manager->toggleDownloadedSoundNumber(id);
        auto list = shownList();
        SoundRowsView *view = list->view();
        QWidget *viewport = view->viewport();
        QCOMPARE(list->model()->soundCount(), 6);

        // At x = 8 the press falls in the narrow strip of the tick boxes, where it begins a drag
        // selection.
        sendMouse(viewport, QEvent::MouseButtonPress, rowPoint(view, 0, 8), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(view->isDragSelecting());
        // One move per row, so the drag visits rows 1, 2 and 3 in turn as a slow hand would.
        for (int row = 1; row <= 3; ++row)
            sendMouse(viewport, QEvent::MouseMove, rowPoint(view, row, 8), Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, rowPoint(view, 3, 8), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!view->isDragSelecting());

        QCOMPARE(sorted(m_manager->state().downloadSelection), tickedAfter);
        // The header box counts as checked once something is ticked, not just when the whole list
        // is: tracks 1 and 5 out of 6 are enough.
        QCOMPARE(list->header()->checkBox()->isChecked(), !tickedAfter.isEmpty());
    }

    void dragSelectionScrollsAtTheBottomEdge()
    {
        loadLibraries();
        loadDownloads(tracks(40));
        m_manager->changeScene(SelectedScene::downloadsScene);
        auto list = shownList();
        SoundRowsView *view = list->view();
        QWidget *viewport = view->viewport();
        sendMouse(viewport, QEvent::MouseButtonPress, rowPoint(view, 0, 8), Qt::LeftButton, Qt::LeftButton);
        // Ten pixels above the bottom is inside the 48 px zone where a drag scrolls the list. No
        // further move is sent, so the scrolling has to go on by itself.
        sendMouse(viewport, QEvent::MouseMove, QPoint(8, viewport->height() - 10), Qt::NoButton,
                  Qt::LeftButton);
        QVERIFY(view->isAutoScrolling());
        // Reaching the end means that the list ran through its 40 rows while the pointer stood
        // still.
        QTRY_COMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QTRY_VERIFY(!view->isAutoScrolling() || view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum());
        sendMouse(viewport, QEvent::MouseButtonRelease, QPoint(8, viewport->height() - 10), Qt::LeftButton,
                  Qt::NoButton);
        // Letting the button go must end the scrolling as well as the selection.
        QVERIFY(!view->isAutoScrolling());
        // Rows scrolled under the pointer were ticked on the way.
        QVERIFY(m_manager->state().downloadSelection.contains(40));
    }

    void setHeaderCheckBox_data()
    {
        QTest::addColumn<int>("trackCount");
        QTest::addColumn<bool>("tickAll");
        QTest::addColumn<bool>("checked");
        // For an empty set the condition "all tracks are ticked" would hold trivially, so the box
        // must be kept clear explicitly.
        QTest::newRow("empty set: unticked") << 0 << false << false;
        QTest::newRow("every track ticked") << 3 << true << true;
        QTest::newRow("nothing ticked") << 3 << false << false;
    }
    void setHeaderCheckBox()
    {
        QFETCH(int, trackCount);
        QFETCH(bool, tickAll);
        QFETCH(bool, checked);
        loadLibraries();
        openSet(tracks(trackCount));
        // Ticks in a set are kept in the same selection as those of the downloads, so the same
        // toggle serves here.
        if (tickAll)
            for (int id = 1; id <= trackCount; ++id)
                m_manager->toggleDownloadedSoundNumber(id);
        auto list = shownList();
        QCOMPARE(list->model()->soundCount(), trackCount);
        QCheckBox *box = list->header()->checkBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->isChecked(), checked);
        QVERIFY(list->header()->linkButton()->isVisible());
        QVERIFY(!box->accessibleName().isEmpty());
    }

    void favoritesOutsideTheSelectedLibrariesAreHidden()
    {
        // Library 2 is loaded but deselected. Track 2 belongs to it, so the rows are tracks 1 and
        // 3, still in the order given.
        loadLibraries({1});
        loadFavorites({libTrack(1, 1), libTrack(2, 2), libTrack(3, 1)});
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        QCOMPARE(list->model()->soundCount(), 2);
        QCOMPARE(list->model()->soundAt(0)->id, 1);
        QCOMPARE(list->model()->soundAt(1)->id, 3);
    }

    void searchPagesAndKeepsRowsAfterAFailingPage_data()
    {
        QTest::addColumn<QByteArray>("secondPage");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<int>("finalStatus");
        // A page of 20 tracks with ids from 21, in which the fourth has text for its duration. One
        // such track fails the page as a whole: the test expects none of its rows.
        QJsonArray malformed = QJsonDocument::fromJson(tracksPage(20, 21)).array();
        QJsonObject bad = malformed[3].toObject();
        bad["duration"] = "long";
        malformed[3] = bad;
        // The two failures differ in the closing row: a refused page reads as the end of the list,
        // an unreadable one as an error. The first 20 rows stay in both cases.
        QTest::newRow("server error ends the list") << QByteArray("{}") << 500
                                                    << int(SoundListModel::Status::end);
        QTest::newRow("malformed track: error row") << json(malformed) << 200
                                                    << int(SoundListModel::Status::error);
    }
    void searchPagesAndKeepsRowsAfterAFailingPage()
    {
        QFETCH(QByteArray, secondPage);
        QFETCH(int, secondStatus);
        QFETCH(int, finalStatus);
        m_server->enqueue("POST", "/v1/sound/search", FakeHttpServer::Response::json(tracksPage(20, 1)));
        m_server->enqueue("POST", "/v1/sound/search", FakeHttpServer::Response::json(secondPage, secondStatus));

        SearchResultWidget area(m_manager.get(), m_search.get(), m_soundtrack.get());
        area.resize(1000, 1200); // room for the whole first page: the list wants the next one
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // The results area has no list until a search is current.
        QVERIFY(!area.list());

        SearchSoundsEv event{makeSearchType("piano", "file_name")};
        // The bloc gets the search event and the cubit the same event as its current search, which
        // is what brings up the list.
        m_search->add(event);
        m_manager->setCurrentSearchType(event);
        QTRY_VERIFY(area.list());
        SearchListWidget *list = area.list();
        QTRY_COMPARE(int(list->model()->status()), finalStatus);
        QCOMPARE(list->model()->soundCount(), 20);
        QCOMPARE(list->model()->soundAt(0)->id, 1);
        QCOMPARE(list->model()->rowCount(), 21); // the rows and the status row
        // Two requests in all: the failed page is not asked for again.
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(m_server->requests()[0].body.contains("\"offset\":0"));
        // The offset equals the number of rows already there, so the second page starts at 20.
        QVERIFY(m_server->requests()[1].body.contains("\"offset\":20"));

        // The same texts again are another search: a fresh list from the first page.
        m_server->enqueue("POST", "/v1/sound/search", FakeHttpServer::Response::json(tracksPage(3, 100)));
        SearchSoundsEv again{makeSearchType("piano", "file_name")};
        m_search->add(again);
        m_manager->setCurrentSearchType(again);
        // The old pointer is compared by address alone and not followed, since its list may be
        // deleted by now.
        QTRY_VERIFY(area.list() && area.list() != list);
        QTRY_COMPARE(area.list()->model()->status(), SoundListModel::Status::end);
        QCOMPARE(area.list()->model()->soundAt(0)->id, 100);
    }

    void changedFiltersSearchAgainOnceAndKeepTheTrack()
    {
        loadLibraries();
        m_manager->changeScene(SelectedScene::mainScene);
        m_server->clearRequests();
        m_server->enqueue("POST", "/v1/sound/search",
                          FakeHttpServer::Response::json(tracksPage(6, 1)));
        SearchResultWidget area(m_manager.get(), m_search.get(), m_soundtrack.get());
        area.resize(1000, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        SearchSoundsEv event{makeSearchType("piano", "tags")};
        // The event carries the libraries and types selected at this moment, so a later change of
        // the filters can be told from what was searched.
        event.libs = m_manager->libGetSelected();
        event.types = m_manager->typeGetSelected();
        m_search->add(event);
        m_manager->setCurrentSearchType(event);
        QTRY_VERIFY(area.list());
        SearchListWidget *first = area.list();
        // Six tracks are less than a full page, so the list ends without a second request.
        QTRY_COMPARE(first->model()->status(), SoundListModel::Status::end);
        // Row 3 of ids 1 to 6 is track 4, the one to be found again in the next result.
        first->view()->focusRow(3);
        QCOMPARE(first->model()->soundAt(3)->id, 4);

        // Library 2 unticked: the same search with library 1 alone, asked once.
        m_server->clearRequests();
        // The narrowed result has ids 2 to 6, so track 4 now stands at index 2.
        m_server->enqueue("POST", "/v1/sound/search",
                          FakeHttpServer::Response::json(tracksPage(5, 2)));
        // Flips library 2, the second in the list, from selected to deselected. No search is added
        // by hand: the results area has to react to the changed filter.
        m_manager->libSelect(m_manager->state().libraries.at(1));
        QTRY_VERIFY(area.list() && area.list() != first);
        QTRY_COMPARE(area.list()->model()->status(), SoundListModel::Status::end);
        QCOMPARE(m_manager->state().currentSearch->libs.size(), 1);
        QCOMPARE(m_manager->state().currentSearch->search, event.search);
        // Together with the status above this shows a single request for the changed filter and
        // none for a further page.
        QCOMPARE(m_server->requests().size(), 1);
        // The track the list was on is still there, one row up.
        QCOMPARE(area.list()->view()->focusedRow(), 2);

        // Another scene: nothing is asked until the search is on screen again.
        m_server->clearRequests();
        m_manager->changeScene(SelectedScene::favoriteScene);
        // The same call flips library 2 back on, now while the search is off screen.
        m_manager->libSelect(m_manager->state().libraries.at(1));
        // There is no signal to wait for when nothing should happen, so a request sent by mistake
        // gets 50 ms to arrive.
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 0);
        m_server->enqueue("POST", "/v1/sound/search",
                          FakeHttpServer::Response::json(tracksPage(6, 1)));
        m_manager->changeScene(SelectedScene::mainScene);
        QTRY_COMPARE(m_server->requests().size(), 1);
        // The delayed search uses the filters as they are on return, with both libraries.
        QCOMPARE(m_manager->state().currentSearch->libs.size(), 2);
    }

    void licenceFromTheRowMenu_data()
    {
        using Mode = DownloadingDialog::Mode;
        QTest::addColumn<int>("status");
        QTest::addColumn<DownloadingDialog::Mode>("mode");
        // A fresh account may have no Downloads folder yet.
        QTest::addColumn<QString>("folder");
        QTest::newRow("saved") << 200 << Mode::success << QString();
        // The target lies two levels below the temporary folder and does not exist, so the flow
        // has to create the path before it saves.
        QTest::newRow("saved, folder missing") << 200 << Mode::success << "Downloads/new";
        QTest::newRow("refused") << 500 << Mode::error << QString();
    }
    void licenceFromTheRowMenu()
    {
        QFETCH(int, status);
        QFETCH(DownloadingDialog::Mode, mode);
        QFETCH(QString, folder);
        QTemporaryDir downloads;
        const QString target = folder.isEmpty() ? downloads.path() : downloads.filePath(folder);
        // The target is set before the menu is used. The temporary folder around it is deleted
        // with `downloads` at the end of the test.
        m_manager->setDownloadPath(target);
        loadLibraries();
        loadFavorites(tracks(2));
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        m_server->enqueue("POST", "/v1/license/export/bundle",
                          FakeHttpServer::Response::json("PK-bundle", status));
        // Watching begins before the action is triggered, so the end of the flow cannot be missed.
        QSignalSpy finished(list->actions(), &SoundRowActions::licenseFlowFinished);

        // openMenu() returns while the menu is still open, which lets the test look up the actions
        // by object name and trigger one.
        QMenu *menu = list->actions()->openMenu(*list->model()->soundAt(1), QPoint(10, 10));
        QVERIFY(menu);
        QAction *license = menu->findChild<QAction *>("license");
        QVERIFY(license);
        QVERIFY(menu->findChild<QAction *>("favorite"));
        // The library allows stems: their item leads the menu.
        QAction *stems = menu->findChild<QAction *>("stems");
        QVERIFY(stems);
        // Both libraries allow stems in libraryJson(), so this item is present and must come
        // first.
        QCOMPARE(menu->actions().first(), stems);
        license->trigger();
        menu->close();

        // The outcome is shown, then closed by itself.
        const auto shown = [&] {
            // The dialog is created inside the flow and not handed out, so it is looked for among
            // the application's windows, by type, visibility and mode.
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.begin(), windows.end(), [&](QWidget *w) {
                auto *d = qobject_cast<DownloadingDialog *>(w);
                return d && d->isVisible() && d->mode() == mode;
            });
        };
        QTRY_VERIFY(shown());
        // The signal comes once, after the dialog has had its time on screen; from then on no such
        // dialog may be visible.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), mode == DownloadingDialog::Mode::success);
        // A refused request must leave no file behind, not even one holding the body of the error
        // reply.
        QCOMPARE(QFile::exists(target + "/license_bundle.zip"),
                 mode == DownloadingDialog::Mode::success);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DownloadingDialog *>(w))
                QVERIFY(!d->isVisible());
        // A saved bundle is confirmed with its path, and the folder is one click away.
        auto *snack = list->window()->findChild<SnackBar *>();
        // A message appears for a saved bundle alone; a refusal has been told by the dialog.
        QCOMPARE(snack != nullptr, mode == DownloadingDialog::Mode::success);
        if (snack) {
            QCOMPARE(snack->text(), l10n(L10n::licenseSavedTo) +
                                        QDir::toNativeSeparators(target + "/license_bundle.zip"));
            QStringList opened;
            // Stands in for the system's file manager and records the folder. It refers to the
            // local `opened`, so it is taken out again before that list goes out of scope.
            SavedFileNotice::setFolderOpener([&](const QString &folder) {
                opened.append(folder);
                return true;
            });
            QVERIFY(snack->actionButton());
            QTest::mouseClick(snack->actionButton(), Qt::LeftButton);
            SavedFileNotice::setFolderOpener({});
            QCOMPARE(opened, QStringList{QFileInfo(target + "/license_bundle.zip").absolutePath()});
        }
        // The request names the one track of the menu. A set id would ask for the licences of a
        // whole set and must not be there.
        const QByteArray body = m_server->requests().last().body;
        QVERIFY(body.contains(QByteArray::number(list->model()->soundAt(1)->id)));
        QVERIFY(!body.contains("set_id"));
    }

    // The row the keys act on is framed along its whole width, not only marked at its edge.
    void focusedRowIsFramed()
    {
        loadLibraries();
        loadFavorites(tracks(3));
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = shownList();
        SoundRowsView *view = list->view();
        // A widget gets the keyboard focus only in an active window, so activation is requested
        // and awaited before the focus is set.
        QApplication::setActiveWindow(list.get());
        QVERIFY(QTest::qWaitForWindowActive(list.get()));
        // Gives the focus as if by Tab, the way a keyboard user arrives at the rows.
        view->setFocus(Qt::TabFocusReason);
        view->focusRow(1);
        QTRY_VERIFY(view->hasFocus());
        const QRect row = view->visualRect(view->model()->index(1, 0));
        const QImage picture = view->viewport()->grab().toImage();
        // The share of a pixel line across the row that is in the accent colour, from 0 to 1.
        const auto accentShare = [&](int y) {
            int accent = 0;
            for (int x = row.left(); x <= row.right(); ++x)
                accent += QColor(picture.pixel(x, y)) == SoundListGeometry::kAccent;
            return double(accent) / row.width();
        };
        // Nine tenths leaves room for a few pixels that differ, while a mark at the row's edge
        // alone would stay far below it. The line near the bottom is tested as well, so an upper
        // line by itself does not pass.
        QVERIFY(accentShare(row.top() + 1) > 0.9);
        QVERIFY(accentShare(row.bottom() - 2) > 0.9);
        // Other rows carry no frame.
        const QRect other = view->visualRect(view->model()->index(2, 0));
        int framed = 0;
        for (int x = other.left(); x <= other.right(); ++x)
            framed += QColor(picture.pixel(x, other.top() + 1)) == SoundListGeometry::kAccent;
        // The unfocused row may show some accent pixels, but less than a tenth of its width.
        QVERIFY(framed < other.width() / 10);
    }

    void shareLinkOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("copied");
        QTest::newRow("https opens")
            << QByteArray("https://korvalune.example/s/5") << true << true << false;
        // A web address that no program takes is not lost: it goes to the clipboard. Addresses of
        // other kinds are neither opened nor copied.
        QTest::newRow("https without a browser is copied")
            << QByteArray("https://korvalune.example/s/5") << false << false << true;
        QTest::newRow("file is not opened")
            << QByteArray("file:///etc/passwd") << true << false << false;
        QTest::newRow("program scheme is not opened")
            << QByteArray("korvalune-run://x") << true << false << false;
    }
    void shareLinkOpensOnlyWebAddresses()
    {
        QFETCH(QByteArray, link);
        QFETCH(bool, browser);
        QFETCH(bool, opened);
        QFETCH(bool, copied);
        UrlRecorder recorder;
        // A handler without its method is a system on which no program takes the link.
        for (const char *scheme : {"http", "https", "file", "korvalune-run"})
            QDesktopServices::setUrlHandler(scheme, &recorder, browser ? "open" : "absent");
        // A known text in the clipboard, which must still be there when the link is not copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        loadLibraries();
        openSet(tracks(1));
        // The server answers with the address as plain text. The path ends in 5, the id of the set
        // that openSet() creates.
        m_server->enqueue("GET", "/v1/set/link/5", FakeHttpServer::Response::text(link));
        m_server->enqueue("POST", "/v1/client-error/report", FakeHttpServer::Response::json("{}"));
        auto list = shownList();
        QSignalSpy handled(list->header(), &HeaderTableWidget::setLinkHandled);
        m_server->clearRequests();
        QTest::mouseClick(list->header()->linkButton(), Qt::LeftButton);
        // The link is fetched over HTTP first, so the result of the click comes later through this
        // signal.
        QTRY_COMPARE(handled.size(), 1);
        QCOMPARE(handled.first().first().toBool(), opened);
        // Handlers are registered for the whole application and point to the local recorder, so
        // they are removed before it is destroyed.
        for (const char *scheme : {"http", "https", "file", "korvalune-run"})
            QDesktopServices::unsetUrlHandler(scheme);

        QCOMPARE(recorder.opened, opened ? QList<QUrl>{QUrl(QString::fromUtf8(link))} : QList<QUrl>{});
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 copied ? QString::fromUtf8(link) : QStringLiteral("before"));
        auto *snack = list->window()->findChild<SnackBar *>();
        // The message confirms copying; an opened or refused link shows none.
        QCOMPARE(snack != nullptr, copied);
        if (snack)
            QCOMPARE(snack->text(), l10n(L10n::linkCopied));
        // A link that was not opened is reported with its text, and that includes the one copied
        // for want of a browser.
        const bool reported = std::any_of(
            m_server->requests().begin(), m_server->requests().end(), [&](const auto &r) {
                return r.path == "/v1/client-error/report"
                    && r.body.contains(QByteArray("Failed to open set link: " + link));
            });
        QCOMPARE(reported, !opened);
    }

    // A confirmation sits above a notice along the window's bottom edge, not over it.
    void snackBarKeepsTheBottomNoticeClear()
    {
        QWidget host;
        host.resize(800, 600);
        auto *notice = new QWidget(&host);
        notice->setGeometry(0, 520, 800, 80);
        // The property marks the widget as one that messages must stay above. It fills the lowest
        // 80 px of the window, from y = 520.
        notice->setProperty(SnackBar::kKeepClearProperty, true);
        host.show();
        SnackBar *bar = SnackBar::show(&host, QStringLiteral("Saved"));
        QVERIFY(bar);
        // Compared strictly, so the message's last pixel line lies above the notice's first one.
        QVERIFY2(bar->geometry().bottom() < notice->geometry().top(),
                 qPrintable(QStringLiteral("message bottom %1, notice top %2")
                                .arg(bar->geometry().bottom())
                                .arg(notice->geometry().top())));
        // Without the notice it goes back to the edge (placed again on the next resize).
        notice->hide();
        // One pixel more is enough to cause a resize event, on which the message is placed anew;
        // the hidden notice no longer counts.
        host.resize(800, 601);
        // The message keeps 16 px from the edge. QRect::bottom() is the last line inside the
        // rectangle, hence one less: 601 - 16 - 1 = 584.
        QCOMPARE(bar->geometry().bottom(), 601 - 16 - 1);
    }
};

KV_TEST_MAIN(TestLists)
#include "tst_lists.moc"
