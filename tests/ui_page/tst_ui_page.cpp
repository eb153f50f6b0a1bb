// The main page's own controls: the search field and its completions, the AI prompt, the
// info button's hints, the panel bar, and the login launcher and dialog.

#include "core/services/account.h"
#include "core/services/just_tooltip_controllers.h"
#include "common/navigation_service.h"
#include "feature/domain/repositories/account_repository.h"
#include "feature/domain/repositories/sound_repository.h"
#include "feature/domain/repositories/teg_repository.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/sound/get_sounds_titles.h"
#include "feature/domain/usecases/teg/get_count_moods.h"
#include "feature/domain/usecases/teg/get_count_tegs.h"
#include "feature/domain/usecases/teg/get_super_tags.h"
#include "feature/domain/usecases/teg/get_super_tags_count.h"
#include "feature/domain/usecases/teg/suggest_tags.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/autocomplete/completion_options.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/widgets/appbar/ai_search_prompt_field.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/hint_bubble.h"
#include "feature/presentation/widgets/appbar/panel_bar.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/appbar/search_mode_dialog.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"
#include "feature/presentation/widgets/user_profile/show_login.h"

#include "await_task.h"
#include "scoped_language.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include "test_main.h"

namespace {

// Tag lists and suggestions as the service would give them; records what was asked.
class FakeTegRepository : public TegRepository
{
public:
    // Texts in the order they were asked. The size tells one delayed request from several, and the
    // first entry shows which text was sent.
    QStringList suggestAsked;
    // These three lists are empty until a test fills them, and an empty list is still a successful
    // answer, not a failure.
    QList<TagSuggestionEntity> suggestions;
    QList<MoodsSoundsEntity> moods;
    QList<SuperTagSoundsEntity> superTags;

    QCoro::Task<Outcome<QList<TagSuggestionEntity>>> suggestTags(QString text, QLocale) override
    {
        // The text is recorded before the answer is given, so a test that sees the entry may still
        // have to wait for the suggestions to reach the widget.
        suggestAsked.append(text);
        co_return suggestions;
    }
    QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> getSuperTags(QLocale) override
    {
        co_return superTags;
    }
    QCoro::Task<Outcome<QList<TagsSoundsEntity>>> getCountTegs(QLocale) override
    {
        co_return QList<TagsSoundsEntity>{};
    }
    QCoro::Task<Outcome<QList<MoodsSoundsEntity>>> getCountMoods() override { co_return moods; }
    QCoro::Task<Outcome<QList<GenreSoundsEntity>>> getGenres() override
    {
        co_return QList<GenreSoundsEntity>{};
    }
};

// Only the titles can be set. A sound search succeeds with an empty list whatever its arguments,
// so tests check what was searched for and not what was found.
class FakeSoundRepository : public SoundRepository
{
public:
    QStringList titles;

    QCoro::Task<Outcome<QList<SoundEntity>>> searchSound(SearchTypePtr, QList<int>, int,
                                                         QList<int>, QList<int>,
                                                         QList<int>) override
    {
        co_return QList<SoundEntity>{};
    }
    QCoro::Task<Outcome<QStringList>> getAllSoundsTitles() override { co_return titles; }
    QCoro::Task<Outcome<QList<SoundEntity>>> getSoundsDownloadsHistory() override
    {
        co_return QList<SoundEntity>{};
    }
    QCoro::Task<VoidOutcome> sendSoundStatistics(QueryParamsStats) override
    {
        co_return Unit{};
    }
};

// Accepts every user and password. A login that must be refused therefore has to be stopped before
// it gets here, and loginCalls shows whether it was.
class FakeAccountRepository : public AccountRepository
{
public:
    int loginCalls = 0;

    QCoro::Task<Outcome<AccountEntity>> init() override { co_return CacheFailure(); }
    QCoro::Task<Outcome<AccountEntity>> refreshSession(AccountEntity account) override
    {
        co_return account;
    }
    QCoro::Task<void> logout() override { co_return; }
    QCoro::Task<Outcome<AccountEntity>> login(QString user, QString password,
                                              bool rememberPass) override
    {
        ++loginCalls;
        // Echoes the given credentials with a fixed session text, so the caller gets a complete
        // account without a server.
        co_return AccountEntity{user, password, QStringLiteral("sid=1"), rememberPass};
    }
    QCoro::Task<VoidOutcome> signup(QString, QString, QString, bool) override
    {
        co_return Unit{};
    }
    QCoro::Task<VoidOutcome> changePassword(QString, QString) override { co_return Unit{}; }
};

// The holders the search controls work with, over fake repositories.
struct SearchFixture
{
    // Members are built in the order they are declared. The fake repositories come first because
    // the initializers of manager and autocomplete below read them; moved lower, they would be
    // used before they exist.
    std::shared_ptr<FakeTegRepository> tegs = std::make_shared<FakeTegRepository>();
    std::shared_ptr<FakeSoundRepository> sounds = std::make_shared<FakeSoundRepository>();
    ManagerCubit manager{managerUseCases(tegs)};

    // Static because it runs inside a member initializer, while the fixture is still being built.
    // Only getSuperTags is set, so tests on this fixture must keep to manager calls that need no
    // other use case.
    static ManagerUseCases managerUseCases(const std::shared_ptr<FakeTegRepository> &tegs)
    {
        ManagerUseCases useCases;
        useCases.getSuperTags = std::make_shared<GetSuperTags>(tegs);
        return useCases;
    }
    // Built with a null argument, yet searchesCarryTheirIdAndHistoryRule expects this bloc to
    // reach SearchLoaded after a search.
    SoundSearchBloc searchBloc{nullptr};
    AutocompleteCubit autocomplete{std::make_shared<GetCountMoods>(tegs),
                                   std::make_shared<GetCountTegs>(tegs),
                                   std::make_shared<GetSoundsTitles>(sounds),
                                   std::make_shared<GetSuperTagsCount>(tegs),
                                   std::make_shared<SuggestTags>(tegs)};
};

// Counts the login dialogs the user can see. A closed dialog may still be listed among the
// top-level widgets until it is deleted, so existence alone would count too many.
int visibleLoginAlerts()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<LoginAlert *>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data fills the row table
// for the slot of the same name, while initTestCase and init are hooks run around them.
class TestUiPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test, so the address is in place before any account can sign in.
    void initTestCase()
    {
        // A signed-in account opens the event connection; it must find nothing but a closed
        // local port.
        qputenv("KORVALUNE_API_BASE", "http://127.0.0.1:9/");
    }

    // Runs before every test and again before every data row. These singletons live as long as the
    // process, so without the reset shown hints or account state from one test would leak into the
    // next.
    void init()
    {
        Account::resetForTests();
        JustTooltipControllers::resetForTests();
        NavigationService::resetForTests();
    }

    void quickTypingInTagModeAsksOnceAfterThePause()
    {
        SearchFixture f;
        f.tegs->suggestions = {{7, QStringLiteral("piano"), 12},
                               {8, QStringLiteral("piano solo"), 3}};
        const ScopedLanguage english(QStringLiteral("en"));
        // The field takes plain pointers into the fixture, so it is declared after it and
        // destroyed before it. The language is set earlier still, so that the field is built in
        // English.
        SearchField field(&f.manager, &f.searchBloc, &f.autocomplete);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // The rest of the test relies on tags being the starting mode, since it does not set one.
        QCOMPARE(field.searchType(), SearchOptions::tags);

        QTest::keyClicks(field.lineEdit(), QStringLiteral("pian"));
        // The four letters arrive without a pause between them. An empty list here shows that
        // typing alone sends nothing and that the request waits for the pause.
        QVERIFY(f.tegs->suggestAsked.isEmpty());
        QTRY_COMPARE(f.tegs->suggestAsked.size(), 1);
        // The single request carries the whole text; an entry such as "p" or "pia" would mean an
        // earlier letter had started its own request.
        QCOMPARE(f.tegs->suggestAsked.first(), QStringLiteral("pian"));
        QTRY_VERIFY(field.existSelectable());
        // Shows how a suggestion maps to an option: {7, piano, 12} becomes the text "piano", the
        // detail "12" made from the count, and the tag id 7 in last place.
        QCOMPARE(field.options(),
                 (QList<CompletionOption>{{QStringLiteral("piano"), QStringLiteral("12"), 7},
                                          {QStringLiteral("piano solo"), QStringLiteral("3"), 8}}));
        QCOMPARE(field.completionList()->model()->rowCount(), 2);

        // Nothing else arrives later for the earlier letters.
        QTest::qWait(2 * SearchField::kSuggestPause.count());
        // A timer left over from an earlier letter would fire within one pause, so after two
        // pauses it would show up here as a second entry.
        QCOMPARE(f.tegs->suggestAsked.size(), 1);
    }

    void completionsCloseWhenTheSearchIsMade_data()
    {
        // Enum values travel through the table as int and are cast back in the test body.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        // False means the key is pressed straight after typing, before any list has opened; true
        // means the test first waits for the list.
        QTest::addColumn<bool>("listShown");
        QTest::addColumn<int>("key");
        const auto tags = int(SearchOptions::tags);
        const auto files = int(SearchOptions::file_name);
        // The request for "pian" is still waiting for its pause when Enter arrives. This row
        // covers a list that could open after the search was already made.
        QTest::newRow("tags, Enter before the pause") << tags << "pian" << false << int(Qt::Key_Return);
        QTest::newRow("tags, Enter over the list") << tags << "pian" << true << int(Qt::Key_Return);
        QTest::newRow("files, Enter over the list") << files << "Rain" << true << int(Qt::Key_Return);
        QTest::newRow("tags, Escape") << tags << "pian" << true << int(Qt::Key_Escape);
        QTest::newRow("files, Escape") << files << "Rain" << true << int(Qt::Key_Escape);
    }

    void completionsCloseWhenTheSearchIsMade()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(bool, listShown);
        QFETCH(int, key);

        SearchFixture f;
        f.tegs->suggestions = {{7, QStringLiteral("piano"), 12}};
        f.sounds->titles = {QStringLiteral("Night Rain"), QStringLiteral("Rain on roof")};
        SearchField field(&f.manager, &f.searchBloc, &f.autocomplete);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setSearchType(SearchOptions(mode));
        // File mode completes from titles held in the cubit's state. Typing before they are loaded
        // would find nothing to match, and the list would not open.
        if (SearchOptions(mode) == SearchOptions::file_name)
            QTRY_VERIFY(
                std::holds_alternative<AutocompleteReadyFilesState>(f.autocomplete.state()));

        QTest::keyClicks(field.lineEdit(), typed);
        if (listShown)
            QTRY_VERIFY(field.completionList()->isVisible());
        // The key goes to the line edit even while the list is open, so the field itself has to
        // close the list.
        QTest::keyClick(field.lineEdit(), Qt::Key(key));
        QVERIFY(!field.completionList()->isVisible());
        // Both keys close the list, but only Enter starts a search; Escape must leave
        // currentSearch empty.
        QCOMPARE(f.manager.state().currentSearch.has_value(), key == Qt::Key_Return);

        // A suggestion answer for the typed letters that lands after the search stays unseen.
        QTest::qWait(2 * SearchField::kSuggestPause.count());
        QVERIFY(!field.completionList()->isVisible());
        // Checked along with visibility because the options must be dropped too, not just hidden.
        QVERIFY(!field.existSelectable());
    }

    void modeDialogMarksTheCurrentModeAndEscapeCloses()
    {
        SearchModeDialog dialog(SearchOptions::moods);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The buttons are found by object name, "searchMode_" followed by the mode, so renaming
        // them breaks this lookup.
        auto *moods = dialog.findChild<QPushButton *>(QStringLiteral("searchMode_moods"));
        auto *tags = dialog.findChild<QPushButton *>(QStringLiteral("searchMode_tags"));
        QVERIFY(moods && tags);
        QVERIFY(moods->isChecked());
        QVERIFY(!tags->isChecked());
        QVERIFY(!moods->icon().isNull());
        // Keyboard focus starts on the current mode, so the arrow and Enter keys work from there.
        QCOMPARE(QApplication::focusWidget(), moods);

        // Sent to the button and not to the dialog: a push button that is not held down passes
        // Escape on to its parent, which is how the dialog gets it.
        QTest::keyClick(moods, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // QDialog::Rejected is 0, so a cancelled dialog must give no mode and must not be read as
        // the mode with enum value 0.
        QCOMPARE(SearchModeDialog::modeFor(dialog.result()), std::nullopt);
    }

    void localCompletions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        // Each expected entry is written as text, a slash and the detail, so one comparison covers
        // content, order and detail.
        QTest::addColumn<QStringList>("expected");

        const auto file = int(SearchOptions::file_name);
        const auto moods = int(SearchOptions::moods);
        // Matches may sit anywhere in the title and keep the order of the loaded list: "Rain on
        // roof" comes first here because it is listed first.
        QTest::newRow("file part") << file << QStringLiteral("Rain")
                                   << QStringList{QStringLiteral("Rain on roof/File"),
                                                  QStringLiteral("Night Rain/File")};
        // The title does contain this text, but a fully typed title leaves nothing to complete, so
        // it is not offered.
        QTest::newRow("file exact title") << file << QStringLiteral("Night Rain") << QStringList{};
        // Matching is case-sensitive: "rain" finds neither "Rain on roof" nor "Night Rain".
        QTest::newRow("file other case") << file << QStringLiteral("rain") << QStringList{};
        // For moods the detail is the number of sounds, here the 4 stored for "Happy".
        QTest::newRow("mood part") << moods << QStringLiteral("Hap")
                                   << QStringList{QStringLiteral("Happy/4")};
        QTest::newRow("mood lower case") << moods << QStringLiteral("happy") << QStringList{};
        QTest::newRow("mood exact title") << moods << QStringLiteral("Happy") << QStringList{};
        // Every string contains the empty string, so without a rule of its own an empty field
        // would offer every mood.
        QTest::newRow("empty text") << moods << QString() << QStringList{};
    }

    void localCompletions()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);

        AutocompleteReadyFilesState files;
        files.files = {QStringLiteral("Rain on roof"), QStringLiteral("Night Rain"),
                       QStringLiteral("Wind")};
        AutocompleteReadyMoodsState moods;
        moods.moods.insert(QStringLiteral("Happy"), 4);
        moods.moods.insert(QStringLiteral("Sad"), 2);
        const auto option = SearchOptions(mode);
        // Both branches are wrapped in the variant type because the two sides of a conditional
        // need a common type.
        const AutocompleteState state =
            option == SearchOptions::file_name ? AutocompleteState(files) : AutocompleteState(moods);

        const CompletionOptions result =
            localCompletionOptions(option, text, state, QStringLiteral("en"));
        QStringList shown;
        // The loop variable hides the outer option: inside the loop it is a completion, after it
        // the name means the search mode again.
        for (const CompletionOption &option : result.options)
            shown.append(option.text + QLatin1Char('/') + option.detail);
        QCOMPARE(shown, expected);
        QCOMPARE(result.existSelectable, !expected.isEmpty());
        // An error state holds no lists, so it must give no options in either mode, whatever the
        // text.
        QVERIFY(localCompletionOptions(option, text, AutocompleteErrorState{},
                                       QStringLiteral("en"))
                    .options.isEmpty());
    }

    void fileModeExactTitleShowsNoList()
    {
        SearchFixture f;
        f.sounds->titles = {QStringLiteral("Night Rain"), QStringLiteral("Rain on roof")};
        const ScopedLanguage russian(QStringLiteral("ru"));
        SearchField field(&f.manager, &f.searchBloc, &f.autocomplete);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setSearchType(SearchOptions::file_name);
        QTRY_VERIFY(std::holds_alternative<AutocompleteReadyFilesState>(f.autocomplete.state()));

        QTest::keyClicks(field.lineEdit(), QStringLiteral("Rain"));
        // Checked without waiting, unlike in tag mode: file completions come from titles already
        // loaded, so there is no pause and no request.
        QVERIFY(field.existSelectable());
        QVERIFY(field.completionList()->isVisible());
        // "Night Rain" is first because the repository lists it first, although "Rain on roof"
        // starts with the typed text.
        QCOMPARE(field.options().first().text, QStringLiteral("Night Rain"));
        // The detail follows the interface language; the same label is "File" in English.
        QCOMPARE(field.options().first().detail, QStringLiteral("Файл"));

        // setText emits textChanged but not textEdited, so this also checks that the list follows
        // text set from code.
        field.lineEdit()->setText(QStringLiteral("Night Rain"));
        QVERIFY(!field.existSelectable());
        QVERIFY(field.options().isEmpty());
        QVERIFY(!field.completionList()->isVisible());
    }

    void searchesCarryTheirIdAndHistoryRule_data()
    {
        QTest::addColumn<int>("mode");
        // The option's text, detail and tag id (-1 for none); no text for Enter.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("tagId");
        // The id the search must carry, with -1 for none. It differs from tagId where the id is
        // looked up and not taken from the option.
        QTest::addColumn<int>("id");
        // Whether the search must end up as the last entry in the user's actions.
        QTest::addColumn<bool>("recorded");

        const auto tags = int(SearchOptions::tags);
        QTest::newRow("tag option") << tags << "piano" << "12" << 7 << 7 << true;
        QTest::newRow("file option") << int(SearchOptions::file_name) << "Night Rain" << "File"
                                     << -1 << -1 << true;
        // The option has no id, so the field must find 31 by the title "Ambient" in the manager's
        // super tags.
        QTest::newRow("super tag known to the lists")
            << int(SearchOptions::super_tags) << "Ambient" << "40" << -1 << 31 << true;
        // "Drone" is missing from the manager's super tags, so the search goes ahead without an
        // id.
        QTest::newRow("super tag unknown")
            << int(SearchOptions::super_tags) << "Drone" << "2" << -1 << -1 << true;
        // Plain Enter searches for the typed text but is not recorded, while a chosen option is.
        QTest::newRow("enter") << tags << QString() << QString() << -1 << -1 << false;
    }

    void searchesCarryTheirIdAndHistoryRule()
    {
        QFETCH(int, mode);
        QFETCH(QString, option);
        QFETCH(QString, detail);
        QFETCH(int, tagId);
        QFETCH(int, id);
        const QString keyword = option.isEmpty() ? QStringLiteral("rock") : option;
        QFETCH(bool, recorded);

        SearchFixture f;
        SuperTagSoundsEntity ambient;
        ambient.tag.id = 31;
        ambient.tag.title = QStringLiteral("Ambient");
        f.tegs->superTags = {ambient};
        // The super tags must be loaded before the search, because the id lookup reads them from
        // the manager's state.
        awaitTask(f.manager.superTagsGet(QLocale(QStringLiteral("en"))));
        QCOMPARE(f.manager.state().superTags.size(), 1);
        // Leaves the main scene first, so that finding it current later proves the search switched
        // back to it.
        f.manager.changeScene(SelectedScene::favoriteScene);

        const ScopedLanguage english(QStringLiteral("en"));
        // No autocomplete cubit is given: choosing an option and pressing Enter must both work
        // without one.
        SearchField field(&f.manager, &f.searchBloc, nullptr);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setSearchType(SearchOptions(mode));
        if (option.isEmpty()) {
            field.lineEdit()->setText(keyword);
            QTest::keyClick(field.lineEdit(), Qt::Key_Return);
        } else {
            CompletionOption chosen{option, detail, std::nullopt};
            // The table's -1 turns into an unset id here, so the field sees a missing id and not a
            // negative one.
            if (tagId >= 0)
                chosen.tagId = tagId;
            field.chooseOption(chosen);
            // Choosing an option also writes its text into the field, as if the user had typed it.
            QCOMPARE(field.lineEdit()->text(), keyword);
        }

        const ManagerState &state = f.manager.state();
        QCOMPARE(state.scene, SelectedScene::mainScene);
        QVERIFY(state.currentSearch.has_value());
        // A failed QVERIFY leaves the test, so the optional is dereferenced only when it holds a
        // search.
        const SearchType &search = *state.currentSearch->search;
        QCOMPARE(search.keyword, keyword);
        QCOMPARE(search.type, searchOptionName(SearchOptions(mode)));
        QCOMPARE(search.id.value_or(-1), id);
        QCOMPARE(std::holds_alternative<SearchLoaded>(f.searchBloc.state()), true);

        // The emptiness check must come first, since last() on an empty list is invalid. A last
        // action of another kind counts as not recorded.
        const bool hasSearchAction =
            !state.userActions.isEmpty() && state.userActions.last().action == UserActions::search;
        QCOMPARE(hasSearchAction, recorded);
        if (recorded) {
            QCOMPARE(state.userActions.last().query, keyword);
            QCOMPARE(state.userActions.last().searchType, search.type);
        }
    }

    void aiPromptSearchesOnlyWithText()
    {
        SearchFixture f;
        const ScopedLanguage german(QStringLiteral("de"));
        AISearchPromptField prompt(&f.manager, &f.searchBloc);
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));

        // Enter in an empty prompt must do nothing; the text typed next shows that the search
        // button works.
        QTest::keyClick(prompt.lineEdit(), Qt::Key_Return);
        QVERIFY(!f.manager.state().currentSearch.has_value());

        QTest::keyClicks(prompt.lineEdit(), QStringLiteral("calm strings"));
        QTest::mouseClick(prompt.searchButton(), Qt::LeftButton);
        QVERIFY(f.manager.state().currentSearch.has_value());
        QCOMPARE(f.manager.state().currentSearch->search->type, QStringLiteral("ai_search"));
        // Text typed into the prompt is recorded in the actions, unlike text entered with Enter in
        // the search field.
        QCOMPARE(f.manager.state().userActions.last().query, QStringLiteral("calm strings"));
    }

    void infoButtonFlipsAllSixHints()
    {
        SearchFixture f;
        const ScopedLanguage russian(QStringLiteral("ru"));
        AppBarContent bar(true, &f.manager, &f.searchBloc, &f.autocomplete);
        bar.resize(1280, AppBarContent::kHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The logo picture depends on the language, so the Russian scope has to be set before the
        // bar is built.
        QCOMPARE(bar.logo()->picture(), QStringLiteral("assets/logo_white_ru.svg"));
        // Looked up from the window and not from the logo, so the bubble is found wherever it sits
        // in the window's object tree.
        auto *logoHint = bar.window()->findChild<HintBubble *>(QStringLiteral("hint0"));
        QVERIFY(logoHint);

        QTest::mouseClick(bar.leading()->infoButton(), Qt::LeftButton);
        // One click must show every hint, and the controllers already hold the new state when the
        // click returns.
        for (int i = 0; i < JustTooltipControllers::kCount; ++i)
            QVERIFY(JustTooltipControllers::instance().isShown(i));
        QVERIFY(logoHint->isVisible());
        QCOMPARE(logoHint->text(), AppBarContent::logoDescription());

        QTest::mouseClick(bar.leading()->infoButton(), Qt::LeftButton);
        for (int i = 0; i < JustTooltipControllers::kCount; ++i)
            QVERIFY(!JustTooltipControllers::instance().isShown(i));
        // The controllers switch at once, but the bubble is given time to disappear, so its
        // visibility is awaited.
        QTRY_VERIFY(!logoHint->isVisible());
    }

    void downloadLicenseFollowsTheSelection()
    {
        SearchFixture f;
        const ScopedLanguage english(QStringLiteral("en"));
        PanelBar bar(&f.manager, nullptr);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.downloadLicenseButton()->isVisible());
        QCOMPARE(bar.accountButton()->text(), QStringLiteral("🪪 PROFILE"));

        // Each call flips one number in or out of the selection: after these two it holds 5 and 9.
        f.manager.toggleDownloadedSoundNumber(5);
        f.manager.toggleDownloadedSoundNumber(9);
        QVERIFY(bar.downloadLicenseButton()->isVisible());
        QCOMPARE(bar.downloadLicenseButton()->accessibleName(), QStringLiteral("Download license"));

        // Takes 5 out again. With 9 still selected the button must stay; it hides only when the
        // selection is empty.
        f.manager.toggleDownloadedSoundNumber(5);
        QVERIFY(bar.downloadLicenseButton()->isVisible());
        f.manager.toggleDownloadedSoundNumber(9);
        QVERIFY(!bar.downloadLicenseButton()->isVisible());
    }

    void raiseWhileLoginIsOpenOpensNoSecond()
    {
        ShowLogin launcher(nullptr, nullptr);
        // The launcher takes no room in a layout; it is there to open the dialog when the account
        // asks for it.
        QCOMPARE(launcher.size(), QSize(0, 0));
        QVERIFY(!LoginAlert::isOpen());

        Account::instance().raiseDialogTrigger();
        // The dialog may open only once the event loop runs, so its appearance is awaited.
        QTRY_COMPARE(visibleLoginAlerts(), 1);

        Account::instance().raiseDialogTrigger();
        Account::instance().raiseDialogTrigger();
        QCoreApplication::processEvents();
        // A second dialog that must not appear gives no event to wait for, so the test allows a
        // short time for one to open.
        QTest::qWait(50);
        QCOMPARE(visibleLoginAlerts(), 1);

        // Closed, the next raise opens it again.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // topLevelWidgets returns its own list, so closing a dialog does not disturb the loop.
            if (auto *alert = qobject_cast<LoginAlert *>(widget))
                QTest::mouseClick(alert->closeButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(!LoginAlert::isOpen());
        Account::instance().raiseDialogTrigger();
        QTRY_COMPARE(visibleLoginAlerts(), 1);
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Closes the dialog the other way, through reject. The final wait keeps an open login
            // from reaching the next test.
            if (auto *alert = qobject_cast<LoginAlert *>(widget))
                alert->reject();
        }
        QTRY_VERIFY(!LoginAlert::isOpen());
    }

    void shortLoginIsRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // An empty text here means that no error label may be visible for that field.
        QTest::addColumn<QString>("userText");
        QTest::addColumn<QString>("passwordText");

        QTest::newRow("two characters") << QStringLiteral("ab") << QStringLiteral("secret")
                                        << LoginAlert::tooShortText()
                                        << QString();
        // An empty name is also too short, so the check for empty must come first to give this
        // message.
        QTest::newRow("empty fields") << QString() << QString()
                                      << LoginAlert::emptyText()
                                      << LoginAlert::emptyText();
        // "abc." has enough characters and passes the length check, so the refusal can come only
        // from the pattern.
        QTest::newRow("ends in a dot") << QStringLiteral("abc.") << QStringLiteral("secret")
                                       << LoginAlert::patternText()
                                       << QString();
    }

    void shortLoginIsRefusedBeforeSending()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, userText);
        QFETCH(QString, passwordText);

        auto repository = std::make_shared<FakeAccountRepository>();
        // Only the login use case is given; the test must not trigger any other account action.
        AccountCubit account(nullptr, std::make_shared<LoginAccount>(repository), nullptr, nullptr,
                             nullptr);
        LoginAlert alert(&account, nullptr);
        alert.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alert));
        QVERIFY(alert.userField()->hasFocus());

        QTest::keyClicks(alert.userField(), user);
        // The text must arrive unchanged: "abc." keeps its dot, so the refusal comes from the
        // login check and not from an input filter.
        QCOMPARE(alert.userField()->text(), user);
        QTest::keyClicks(alert.passwordField(), password);
        QTest::mouseClick(alert.loginButton(), Qt::LeftButton);

        QCOMPARE(alert.userError()->isVisible(), !userText.isEmpty());
        QCOMPARE(alert.userError()->text(), userText);
        QCOMPARE(alert.passwordError()->isVisible(), !passwordText.isEmpty());
        QCOMPARE(alert.passwordError()->text(), passwordText);
        // The refusal is made in the dialog, so the repository sees no call and the cubit keeps
        // its empty state.
        QCOMPARE(repository->loginCalls, 0);
        QVERIFY(std::holds_alternative<AccountEmptyState>(account.state()));
    }

    void enterWalksTheFieldsToTheLogin()
    {
        auto repository = std::make_shared<FakeAccountRepository>();
        AccountCubit account(nullptr, std::make_shared<LoginAccount>(repository), nullptr, nullptr,
                             nullptr);
        LoginAlert alert(&account, nullptr);
        alert.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alert));
        alert.activateWindow();
        // Keyboard focus needs an active window, and activation may take effect later, so the
        // focus is awaited before typing.
        QTRY_VERIFY(alert.userField()->hasFocus());

        QTest::keyClicks(alert.userField(), QStringLiteral("demo"));
        QTest::keyClick(alert.userField(), Qt::Key_Return);
        QVERIFY(alert.passwordField()->hasFocus());
        QCOMPARE(repository->loginCalls, 0);
        // Two characters are enough for a password, while a user name of two is refused as too
        // short.
        QTest::keyClicks(alert.passwordField(), QStringLiteral("pw"));
        QTest::keyClick(alert.passwordField(), Qt::Key_Return);
        // Enter in the password field moves on to the button and sends nothing yet; it takes one
        // more Enter to log in.
        QVERIFY(alert.loginButton()->hasFocus());
        QCOMPARE(repository->loginCalls, 0);
        QTest::keyClick(alert.loginButton(), Qt::Key_Return);
        QTRY_COMPARE(repository->loginCalls, 1);
        // The cubit changes state after the repository has answered, so being signed in is awaited
        // apart from the call count.
        QTRY_VERIFY(account.isSignedIn());
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated .moc has to be included after the class
// or linking fails.
KV_TEST_MAIN(TestUiPage)
#include "tst_ui_page.moc"
