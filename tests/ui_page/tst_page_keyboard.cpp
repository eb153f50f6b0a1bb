// The main page as a keyboard user meets it, against the reference service: Tab walks the page
// in reading order, and the result list and the grids work from the keys alone.
#include "../state/state_support.h"
#include "await_task.h"
#include "reference_service.h"

#include "common/app_theme.h"
#include "common/focus_ring.h"
#include "core/services/account.h"
#include "feature/presentation/pages/main_page.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/panel_bar.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "feature/presentation/widgets/tags/browse_grid_widget.h"
#include "feature/presentation/widgets/tags/card_grid_widget.h"
#include "feature/presentation/widgets/tags/card_widget.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include "test_main.h"

using namespace state_support;

namespace {

QString nameOf(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("<none>");
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className());
}

} // namespace

class TstPageKeyboard : public QObject
{
    Q_OBJECT

    ReferenceService m_service;
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<ManagerCubit> m_manager;
    std::unique_ptr<SoundSearchBloc> m_search;
    std::unique_ptr<SoundtrackBloc> m_soundtrack;
    std::unique_ptr<AccountCubit> m_account;
    std::unique_ptr<AutocompleteCubit> m_autocomplete;

    HomePageHolders holders() const
    {
        return {m_manager.get(), m_account.get(), m_search.get(), m_autocomplete.get(),
                m_soundtrack.get()};
    }

    std::unique_ptr<HomePage> openPage()
    {
        auto page = std::make_unique<HomePage>(holders());
        page->resize(1280, 800);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return nullptr;
        page->activateWindow();
        if (!QTest::qWaitForWindowActive(page.get()))
            return nullptr;
        // The panels are complete once the start-up loading has landed.
        if (!QTest::qWaitFor([this] { return m_manager->state().collections.has_value(); }))
            return nullptr;
        return page;
    }

    // Types a query into the search field and waits for the first rows.
    SoundRowsView *search(HomePage &page, const QString &query)
    {
        auto *field = page.findChild<SearchField *>();
        field->lineEdit()->setFocus(Qt::MouseFocusReason);
        field->lineEdit()->setText(query);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        SearchListWidget *list = nullptr;
        const auto rowsShown = [&] {
            auto *area = qobject_cast<SearchResultWidget *>(page.sceneContent());
            list = area ? area->list() : nullptr;
            return list && list->model()->soundCount() > 0;
        };
        if (!QTest::qWaitFor(rowsShown, 10000))
            return nullptr;
        return list->view();
    }

    QStringList walk(bool forward, QWidget *start)
    {
        start->setFocus(Qt::OtherFocusReason);
        QStringList names{nameOf(QApplication::focusWidget())};
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
            QWidget *now = QApplication::focusWidget();
            if (now == start)
                break;
            names << nameOf(now);
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        Account::resetForTests();
        AppLocalizations::setCurrent(QStringLiteral("en"));
        m_graph = std::make_unique<StateGraph>();
        m_manager = m_graph->manager();
        m_search = m_graph->search();
        m_soundtrack = m_graph->soundtrack();
        m_autocomplete = m_graph->autocomplete();
        m_account = m_graph->account();
        awaitTask(m_account->login(m_service.user(), m_service.password(), false));
        QVERIFY(m_account->isSignedIn());
    }

    void cleanupTestCase()
    {
        m_account.reset();
        m_autocomplete.reset();
        m_soundtrack.reset();
        m_search.reset();
        m_manager.reset();
        m_graph.reset();
    }

    void tabWalksThePageInReadingOrder()
    {
        auto page = openPage();
        QVERIFY(page);
        SoundRowsView *rows = search(*page, QStringLiteral("piano"));
        QVERIFY(rows);
        QWidget *logo = page->appBar()->logo();

        const QStringList forward = walk(true, logo);
        const QStringList expectedStart{
            "Korvalune", "Back",          "Forward", "AI search prompt",   "AI search",
            "Search",    "Search option", "Clear",   "Search",             "Info",
            "SEARCH",    "PROFILE"};
        QVERIFY2(forward.size() > expectedStart.size(), qPrintable(forward.join(" | ")));
        // The account button carries the user's name.
        QStringList head = forward.mid(0, expectedStart.size());
        head.last() = QStringLiteral("PROFILE");
        QCOMPARE(head, expectedStart);
        // Then the left column, top to bottom, and last the result list.
        const qsizetype selections = forward.indexOf(QStringLiteral("Selections"));
        const qsizetype create = forward.indexOf(QStringLiteral("New collection"));
        const qsizetype library = forward.indexOf(QStringLiteral("Library"));
        QVERIFY2(selections > 0 && selections < create && create < library,
                 qPrintable(forward.join(" | ")));
        // The result list is the page's last stop: the player panel under it has nothing to
        // offer the keys until a track is chosen.
        QCOMPARE(forward.last(), QStringLiteral("Search results"));
        QVERIFY(!forward.contains(QStringLiteral("PlayerWidget")));

        // Shift+Tab walks the same stops backwards.
        QStringList backward = walk(false, logo);
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(backward, forward);
    }

    void resultListWorksFromTheKeys()
    {
        auto page = openPage();
        QVERIFY(page);
        SoundRowsView *rows = search(*page, QStringLiteral("piano"));
        QVERIFY(rows);
        QCOMPARE(rows->focusedRow(), -1);

        // Reached by Tab, the list has a row for the keys and the ring around it.
        page->panelBar()->sectionTab()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        for (int i = 0; i < 40 && QApplication::focusWidget() != rows; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rows);
        QCOMPARE(rows->focusedRow(), 0);
        QTRY_COMPARE(FocusRing::instance()->target(), rows);

        QTest::keyClick(rows, Qt::Key_Down);
        QTest::keyClick(rows, Qt::Key_Down);
        QCOMPARE(rows->focusedRow(), 2);
        QTest::keyClick(rows, Qt::Key_Return);
        const auto *loading = std::get_if<SoundtrackStateLoading>(&m_soundtrack->state());
        const auto *loaded = std::get_if<SoundtrackStateLoaded>(&m_soundtrack->state());
        QVERIFY(loading || loaded);
        const int played = loading ? loading->sound.id : loaded->sound.id;
        auto *area = qobject_cast<SearchResultWidget *>(page->sceneContent());
        QCOMPARE(played, area->list()->model()->soundAt(2)->id);

        // A click hides the ring; the row stays the one the keys act on.
        QTest::mouseClick(page->panelBar()->sectionTab(), Qt::LeftButton);
        QTRY_VERIFY(!FocusRing::instance()->target());
    }

    void gridCardsFollowTheArrows()
    {
        auto page = openPage();
        QVERIFY(page);
        awaitTask(m_manager->superTagsGet(QLocale(QStringLiteral("en"))));
        if (m_manager->state().scene != SelectedScene::categoriesScene)
            m_manager->changeScene(SelectedScene::categoriesScene);
        auto *grid = qobject_cast<SuperTagsListWidget *>(page->sceneContent());
        QVERIFY2(grid, page->sceneContent()->metaObject()->className());
        QTRY_COMPARE(grid->grid()->mode(), CardGridWidget::Mode::cards);
        const QList<CardWidget *> cards = grid->grid()->cards();
        QVERIFY(!cards.isEmpty());

        // One Tab stop for the whole grid: from the last control before it straight in, and
        // on out of it to the start of the page. The player panel below the grid comes
        // between them once a track was chosen (an earlier case chose one); idle, it is no stop.
        const bool trackChosen =
            !std::holds_alternative<SoundtrackStateEmpty>(m_soundtrack->state());
        // The panel and its controls (transport, switches, sliders, download) are stops of
        // their own.
        const auto inPlayer = [&page] {
            QWidget *focus = QApplication::focusWidget();
            return focus && page->playerSlot()->isAncestorOf(focus);
        };
        page->appBar()->logo()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(inPlayer(), trackChosen);
        for (int i = 0; i < 20 && inPlayer(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), cards.first());
        QTest::keyClick(cards.first(), Qt::Key_Tab);
        QCOMPARE(inPlayer(), trackChosen);
        for (int i = 0; i < 20 && inPlayer(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page->appBar()->logo());

        if (cards.size() > 1) {
            cards.first()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(cards.first(), Qt::Key_Right);
            QCOMPARE(QApplication::focusWidget(), cards[1]);
            QTest::keyClick(cards[1], Qt::Key_Left);
            QCOMPARE(QApplication::focusWidget(), cards.first());
        }
        const QString title = cards.first()->shownTitle();
        QTest::keyClick(cards.first(), Qt::Key_Return);
        QCOMPARE(m_manager->state().scene, SelectedScene::mainScene);
        QVERIFY(m_manager->state().currentSearch.has_value());
        QCOMPARE(m_manager->state().currentSearch->search->type, QStringLiteral("super_tags"));
    }
};

static int runPageKeyboardTest(int argc, char **argv)
{
    QApplication app(argc, argv);
    AppTheme::install();
    TstPageKeyboard test;
    return QTest::qExec(&test, argc, argv);
}

KV_TEST_ENTRY(runPageKeyboardTest)

#include "tst_page_keyboard.moc"
