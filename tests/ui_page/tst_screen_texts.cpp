// Reads every screen and dialog as a user of each interface language meets it, against the
// reference service: every visible widget's text, tooltip, placeholder, accessible name and
// description, the items of its lists and menus. Nothing may be in another language: no
// Cyrillic in English and German, no Latin words beyond names and units in Russian, no English
// words in German. Catalogue data (titles, tags, the user's name) is the service's, not ours.
#include "core/platform/app_settings.h"
#include "../account/account_graph.h"
#include "../state/state_support.h"
#include "await_task.h"
#include "l10n/language_check.h"
#include "reference_service.h"
#include "scoped_language.h"

#include "common/app_theme.h"
#include "core/platform/file_error_text.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "core/services/audio_engine_provisioner.h"
#include "feature/data/datasourses/rao_remote_data_source.h"
#include "feature/data/repositories/rao_repository_impl.h"
#include "feature/domain/usecases/rao/download_rao_generation.h"
#include "feature/domain/usecases/rao/get_rao_generations.h"
#include "feature/domain/usecases/rao/trigger_rao_generation.h"
#include "feature/presentation/bloc/rao/rao_cubit.h"
#include "feature/presentation/pages/main_page.h"
#include "feature/presentation/pages/rao_documents_page.h"
#include "feature/presentation/pages/stems_page.h"
#include "feature/presentation/pages/submit_alert.h"
#include "feature/presentation/pages/user_profile.h"
#include "feature/presentation/widgets/admin_alert.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"
#include "feature/presentation/widgets/set_widgets/collections_widget.h"
#include "feature/presentation/widgets/set_widgets/new_set_dialog.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "feature/presentation/widgets/stems/engine_download_banner.h"
#include "feature/presentation/widgets/stems/stems_dialogs.h"
#include "feature/presentation/widgets/user_profile/folder_picker_dialog.h"
#include "feature/presentation/widgets/user_profile/license_alert.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"
#include "feature/presentation/widgets/user_profile/recovery_password_alert.h"
#include "feature/presentation/widgets/user_profile/sign_up_alert.h"
#include "feature/presentation/widgets/user_profile/verification_phone_alert.h"
#include "l10n/app_localizations.h"
#include "l10n/toolkit_texts.h"

#include "test_main.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

using namespace state_support;

namespace {

// One text on the screen and where it stands.
struct Shown {
    // The widget's class and object name, with a word for the kind of text, for example
    // "QLabel#title tooltip". It serves the failure message and takes no part in the check.
    QString where;
    QString text;
};

// Markup is removed before the check, because tag names are Latin words themselves: "<b>Ja</b>"
// has to be judged as "Ja". Plain text passes through unchanged.
QString plainText(const QString &text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Blank texts are dropped here, so callers can pass on every property without testing it first.
void addShown(QList<Shown> &out, const QString &where, const QString &text) {
    if (!text.trimmed().isEmpty())
        out.append({where, plainText(text)});
}

// The texts of a model's items (and of the items below them, two levels deep), and of the
// headers its view shows.
void readModelTexts(QList<Shown> &out, const QString &where, const QAbstractItemModel *model,
                    const QModelIndex &parent = {}, int depth = 0) {
    // The limit applies to each parent separately and keeps a large model, such as a folder
    // listing, from taking over the run.
    const int rows = std::min(model->rowCount(parent), 200);
    const int columns = model->columnCount(parent);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model->index(row, column, parent);
            for (const int role :
                 {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                  int(Qt::AccessibleDescriptionRole)}) {
                // Roles that hold a number, a date, an icon or nothing at all are skipped; a user
                // reads words only from the string values.
                const QVariant value = index.data(role);
                if (value.typeId() == QMetaType::QString)
                    addShown(out, where + QStringLiteral(" item"), value.toString());
            }
            // Depth starts at 0, so the top items and two levels below them are read. The limit
            // also ends the descent in deep trees such as the file system.
            if (depth < 2 && model->hasChildren(index))
                readModelTexts(out, where, model, index, depth + 1);
        }
    }
}

// Gives "QLabel#title" for a named widget and plain "QLabel" for one without an object name.
QString placeOf(const QWidget *widget) {
    const QString name = widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className()) +
           (name.isEmpty() ? QString() : QStringLiteral("#") + name);
}

// Everything a user reads or hears of `root` and its visible children.
QList<Shown> screenTexts(QWidget *root) {
    // findChildren goes through all levels but leaves out the root, which is added in front
    // because its own title and texts count too.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QList<Shown> out;
    for (QWidget *w : std::as_const(widgets)) {
        // A widget inside a hidden parent counts as invisible as well. The root must therefore be
        // shown before the call, or the result is empty.
        if (!w->isVisible())
            continue;
        const QString where = placeOf(w);
        // A window title is set on many widgets but seen only on a window.
        if (w->isWindow())
            addShown(out, where + QStringLiteral(" title"), w->windowTitle());
        addShown(out, where + QStringLiteral(" tooltip"), w->toolTip());
        addShown(out, where + QStringLiteral(" name"), w->accessibleName());
        addShown(out, where + QStringLiteral(" description"), w->accessibleDescription());
        // The casts from here on are independent of each other, not a chain of alternatives, so a
        // widget adds the texts of every kind it matches.
        if (auto *label = qobject_cast<QLabel *>(w))
            addShown(out, where, label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            addShown(out, where, button->text());
        // Only the hint is read. What stands in the field was typed or filled in, and is not a
        // text of the interface.
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            addShown(out, where + QStringLiteral(" placeholder"), edit->placeholderText());
        if (auto *group = qobject_cast<QGroupBox *>(w))
            addShown(out, where, group->title());
        // The entries are read from the box itself, so its list need not be open.
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                addShown(out, where + QStringLiteral(" item"), combo->itemText(i));
            addShown(out, where + QStringLiteral(" placeholder"), combo->placeholderText());
        }
        if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                addShown(out, where + QStringLiteral(" tab"), tabs->tabText(i));
        }
        // Hidden sections are left out, as the user never meets them. A header can exist without a
        // model, hence the second condition.
        if (auto *header = qobject_cast<QHeaderView *>(w); header && header->model()) {
            for (int i = 0; i < header->count(); ++i) {
                if (!header->isSectionHidden(i))
                    addShown(out, where,
                             header->model()->headerData(i, header->orientation()).toString());
            }
        }
        // Starts at the view's root index: a file view shows one folder of a model that covers the
        // whole file system.
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model())
            readModelTexts(out, where, view->model(), view->rootIndex());
        // An action without a tooltip of its own returns its text in that place, so an entry can
        // be listed twice under different places. Submenus are read when they are visible
        // themselves.
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            for (QAction *action : menu->actions()) {
                addShown(out, where + QStringLiteral(" entry"), action->text());
                addShown(out, where + QStringLiteral(" entry tooltip"), action->toolTip());
            }
        }
    }
    return out;
}

} // namespace

// Every language is one data row of a single test. The readers open the screens in turn and
// collect texts in m_shown and permitted words in m_data; the judgement comes after the last
// reader. Service, graph and sign-in are shared by the rows, while init() replaces the search,
// player, autocomplete and manager holders.
class TstScreenTexts : public QObject {
    Q_OBJECT

    ReferenceService m_service;
    QTemporaryDir m_downloads;
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<ManagerCubit> m_manager;
    std::unique_ptr<SoundSearchBloc> m_search;
    std::unique_ptr<SoundtrackBloc> m_soundtrack;
    std::unique_ptr<AccountCubit> m_account;
    std::unique_ptr<AutocompleteCubit> m_autocomplete;
    std::unique_ptr<ProfileCubit> m_profile;
    std::unique_ptr<RaoCubit> m_rao;

    // What the screens read, and what of it is the catalogue's.
    QList<Shown> m_shown;
    // Words that are right in any language because they are data. The set is consulted only after
    // all reading is done, so a name may be noted before or after the screen that shows it.
    QSet<QString> m_data;

    // Adds to what is there. Reading a screen again in a later state is harmless, since repeated
    // findings are merged at the end.
    void read(QWidget *root) { m_shown << screenTexts(root); }

    // The catalogue's own texts in the lists the page shows, and the user's name.
    void noteCatalogue(const SoundListModel *model) {
        // The key is noted in its full and its short form, so that either may appear in the list.
        for (const SoundEntity &sound : model->sounds())
            m_data << sound.title << sound.library.title << sound.moods << sound.musicalKey
                   << sound.shortMusicalKey() << sound.type.title.value_or(QString());
    }

    // The catalogue's names the panels show: libraries, kinds, tags and moods, sets.
    void noteCatalogue(const ManagerState &state) {
        for (const LibraryEntity &library : state.libraries)
            m_data << library.title;
        for (const TypeEntity &type : state.types)
            m_data << type.title.value_or(QString());
        for (const SetEntity &set : state.sets)
            m_data << set.name;
        // The tags and moods are absent until the start-up loading has finished, so call this
        // after that wait or their names will be missing.
        if (state.collections) {
            for (const CollectionItemEntity &item : state.collections->tags)
                m_data << item.title;
            for (const CollectionItemEntity &item : state.collections->moods)
                m_data << item.title;
        }
    }

    // Filled by position, so the order must follow the members of HomePageHolders. The page
    // borrows the holders, which have to outlive it.
    HomePageHolders holders() const {
        return {m_manager.get(), m_account.get(), m_search.get(), m_autocomplete.get(),
                m_soundtrack.get()};
    }

    // Shows `widget` as a window of its own and reads it.
    void showAndRead(QWidget *widget) {
        // A failed QVERIFY leaves only this helper, and the calling reader carries on. The test
        // itself asks currentTestFailed() once the readers are done.
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        read(widget);
    }

    // Selects a part of the track the player shows now and reads the page at once: the player
    // builds its waveform anew on publications, so nothing may run in between. False while the
    // copy for editing is incomplete.
    bool readWithSelection(QWidget *page) {
        // Meant to be called repeatedly: each false return has added nothing to m_shown, so the
        // caller can simply try again.
        auto *waveform = page->findChild<SelectWaveform *>();
        if (!waveform || !waveform->isTrackReady() || waveform->width() <= 100 ||
            waveform->height() <= 10)
            return false;
        const double middle = waveform->height() / 2.0;
        // The two updates act as a drag along the middle line, from 10% to 40% of the width. On a
        // waveform 1000 pixels wide that is from 100 to 400.
        waveform->panUpdate({waveform->width() * 0.1, middle});
        waveform->panUpdate({waveform->width() * 0.4, middle});
        // Painting is what brings its accessible texts up to date.
        waveform->grab();
        // Proves that the selection took hold before anything is read. Otherwise the page would be
        // collected without the texts this step is for.
        if (!waveform->accessibleDescription().contains(l10n(L10n::a11ySelection)))
            return false;
        read(page);
        return true;
    }

    // The main page with the results of a search, the row menu, a track list with its header,
    // and the player holding the first track.
    void readMainPage() {
        // The page is local to this reader and is gone before the next one starts, while the
        // holders live on with the track and the search in them.
        auto page = std::make_unique<HomePage>(holders());
        page->resize(1280, 800);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // The names for the panels are noted further down from the manager's state, which is
        // complete only once the collections are there.
        QVERIFY(QTest::qWaitFor([this] { return m_manager->state().collections.has_value(); }));
        auto *field = page->findChild<SearchField *>();
        QVERIFY(field);
        field->lineEdit()->setText(QStringLiteral("piano"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        SearchListWidget *list = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // While another scene is on show the cast gives null and the wait goes on. The
                // last call, the one that succeeds, leaves the list pointer set for the code
                // below.
                auto *area = qobject_cast<SearchResultWidget *>(page->sceneContent());
                list = area ? area->list() : nullptr;
                return list && list->model()->soundCount() > 0;
            },
            10000));
        noteCatalogue(list->model());
        SoundRowsView *rows = list->view();

        noteCatalogue(m_manager->state());

        // A track in the player.
        rows->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(rows, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [this] { return std::holds_alternative<SoundtrackStateLoaded>(m_soundtrack->state()); },
            10000));
        read(page.get());
        // ...and a part of it selected, once the copy for editing is complete.
        QTRY_VERIFY_WITH_TIMEOUT(readWithSelection(page.get()), 20000);

        // The row menu.
        QTRY_VERIFY(rows->visualRect(rows->model()->index(0, 0)).isValid());
        // Asked for again after the wait, so the click lands where the row is now.
        const QRect first = rows->visualRect(rows->model()->index(0, 0));
        // A context menu event carries two positions: one within the viewport, which finds the
        // row, and one on the screen, which places the menu. It is sent to the viewport because
        // item views take their mouse input there.
        QContextMenuEvent click(QContextMenuEvent::Mouse, first.center(),
                                rows->viewport()->mapToGlobal(first.center()));
        QApplication::sendEvent(rows->viewport(), &click);
        QMenu *menu = nullptr;
        // The extra parentheses mark the assignment as intended. The search is repeated until the
        // menu exists, and its visibility is awaited too, since invisible widgets are not read.
        QTRY_VERIFY((menu = page->findChild<QMenu *>()));
        QTRY_VERIFY(menu->isVisible());
        read(menu);
        menu->close();

        // A track list with its header row.
        m_manager->changeScene(SelectedScene::favoriteScene);
        read(page.get());
        // The manager outlives this page, so the scene is put back for the readers that follow.
        m_manager->changeScene(SelectedScene::mainScene);
    }

    // The dialogs are opened with show(), which returns at once, so no modal loop blocks the test.
    // They stay open together until the function ends.
    void readConfirmations() {
        NewSetDialog newSet(m_manager.get());
        showAndRead(&newSet);
        // The question is built around the name of a set. That name is the user's own word in any
        // language, so it is noted as data and only the sentence around it is judged.
        SubmitAlert confirm(l10n(L10n::deleting),
                            CollectionsWidget::deleteQuestion(QStringLiteral("Mine")), [] {});
        m_data << QStringLiteral("Mine");
        showAndRead(&confirm);
        // Two translated parts are joined here, and both are checked: the general failure and the
        // reason taken from the file error.
        AdminAlert notice(l10n(L10n::trackSaveFailed) + fileErrorText(QFileDevice::ResourceError));
        showAndRead(&notice);
        NotificationBanner banner(
            QStringLiteral("Title"), QStringLiteral("Body"), [] {}, 2);
        m_data << QStringLiteral("Title") << QStringLiteral("Body");
        showAndRead(&banner);
        // Made without a parent, so the test owns it and has to delete it.
        std::unique_ptr<QWidget> consent(makeEngineConsentDialog(nullptr));
        showAndRead(consent.get());
    }

    void readAccountDialogs() {
        LoginAlert login(m_account.get(), m_manager.get());
        showAndRead(&login);
        // Checking the untouched form brings up its error texts, which the first reading could not
        // contain.
        login.validate();
        read(&login);
        SignUpAlert signUp(m_account.get());
        showAndRead(&signUp);
        // Pressed with every field empty: each field says what it lacks.
        signUp.signUpButton()->click();
        read(&signUp);
        LicenseAlert license;
        showAndRead(&license);
        RecoveryPasswordAlert recovery;
        showAndRead(&recovery);
        VerificationPhoneAlert phone(m_account.get(), m_manager.get(), m_profile.get());
        showAndRead(&phone);
    }

    void readProfileAndRao() {
        // Only the size question is replaced. The answer is 397 × 1048576 = 416284672 bytes, so
        // the button's text does not depend on what lies in the cache of the machine.
        ProfileCacheOps cache = ProfileCacheOps::standard();
        cache.cacheSize = []() -> QCoro::Task<qint64> { co_return 397LL * 1048576; };
        UserProfile profile({m_account.get(), m_manager.get(), m_profile.get(), nullptr,
                             m_search.get(), m_autocomplete.get()},
                            cache);
        profile.resize(1280, 800);
        showAndRead(&profile);
        // The cache question.
        auto *cacheButton = profile.cacheButton();
        // The size arrives from a coroutine after the page is shown. The digit 3 of 397 in the
        // button's text is the sign that it has landed.
        QTRY_VERIFY(cacheButton->isEnabled() && cacheButton->text().contains(u'3'));
        read(&profile);
        cacheButton->click();
        // The question may be a named child of the profile's window or just the active modal
        // dialog; whichever is found first is read.
        QDialog *question = nullptr;
        QTRY_VERIFY(
            (question = profile.window()->findChild<QDialog *>(QStringLiteral("cacheQuestion"))) ||
            (question = qobject_cast<QDialog *>(QApplication::activeModalWidget())));
        QTRY_VERIFY(question->isVisible());
        read(question);
        // Closed by refusing, so the cache is not emptied by the test.
        question->reject();

        RaoDocumentsPage rao(m_rao.get(), m_manager.get());
        rao.resize(1280, 800);
        // Read once as it opens and again when the documents are loaded, which covers the texts of
        // both states.
        showAndRead(&rao);
        QTRY_VERIFY_WITH_TIMEOUT(m_rao->loaded(), 15000);
        read(&rao);
    }

    // The engine banner as a failed download leaves it.
    void readEngineBanner() {
        // The provisioner is one object for the whole process. It is reset before, so that the
        // download starts anew, and after, so that the failure does not reach later screens or the
        // next language.
        AudioEngineProvisioner::resetForTests();
        AudioEngineProvisioner &provisioner = AudioEngineProvisioner::instance();
        QTemporaryDir folder;
        try {
            // An exception is an accepted way for the download to end. What counts is the stage
            // checked next, which also catches a download that did not fail.
            awaitTask(provisioner.ensureDownloaded(folder.path()));
        } catch (const std::exception &) {
        }
        QVERIFY(provisioner.stage() == ProvisionStage::failed);
        EngineDownloadBanner banner;
        showAndRead(&banner);
        AudioEngineProvisioner::resetForTests();
    }

    void readStemsPage() {
        // A track made by hand, not taken from the catalogue, so its title and library have to be
        // noted as data here.
        SoundEntity refused;
        refused.id = 1;
        refused.title = QStringLiteral("Battle Epic");
        refused.library = LibraryEntity{9, QStringLiteral("Test FX Library"), 1, false};
        m_data << refused.title << refused.library.title;
        StemsPage page(refused);
        page.resize(1280, 800);
        showAndRead(&page);
        // The first reading shows the page as it opens; the second waits for the refusal, so that
        // the error text is read too.
        QTRY_VERIFY(page.stage() == StemsPage::LoadStage::error);
        read(&page);
    }

    void readFileDialogs() {
        const QString folder = m_downloads.path();
        // Gives the folder one entry, so the dialogs have a row to list.
        QDir(folder).mkpath(QStringLiteral("Sub"));
        // Dates are in the system's regional format, whatever the interface language.
        const QLocale regional = QLocale::system();
        // Both forms are noted because in some languages, Russian among them, a month is written
        // differently within a date than on its own.
        for (int month = 1; month <= 12; ++month)
            m_data << regional.monthName(month, QLocale::ShortFormat)
                   << regional.standaloneMonthName(month, QLocale::ShortFormat);
        // Folder and user names are the system's: the toolkit lists them as they are.
        m_data << QStringLiteral("Sub") << QDir::home().dirName();
        // The dialogs show single folders of the path, so "/tmp/abc" is noted as "tmp" and "abc".
        for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts))
            m_data << part;
        QFileDialog save(nullptr, QString(), folder);
        // A native dialog belongs to the system and has no child widgets to read. With the
        // toolkit's own dialog the buttons, labels and headers can be collected.
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setAcceptMode(QFileDialog::AcceptSave);
        // The detailed view is the one with column headers, which need a translation as well.
        save.setViewMode(QFileDialog::Detail);
        showAndRead(&save);
        QFileDialog directory(nullptr, l10n(L10n::selectFolder), folder);
        directory.setOption(QFileDialog::DontUseNativeDialog);
        directory.setFileMode(QFileDialog::Directory);
        directory.setOption(QFileDialog::ShowDirsOnly);
        showAndRead(&directory);
        FolderPickerDialog picker(folder, l10n(L10n::downloadPathTitle));
        showAndRead(&picker);
    }

private Q_SLOTS:
    // Runs once for all three languages. The service must be up and its address in the environment
    // before the graph is made, and the sign-in needs both.
    void initTestCase() {
        logger().setSink([](const QString &) {});
        // Moves the standard paths to test locations, which keeps the user's own settings and
        // caches out of the run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        Account::resetForTests();
        m_graph = std::make_unique<StateGraph>();
        m_account = m_graph->account();
        // Built on the graph's own client and store, so profile requests go out through the same
        // client as the account's sign-in.
        m_profile = account_graph::profileCubit(
            account_graph::profileRepository(m_graph->client, m_graph->store));
        const QString downloads = m_downloads.path();
        // The folder is captured by value, so the function stays valid after this method returns.
        // The three use cases below share this one repository.
        auto rao = std::make_shared<RaoRepositoryImpl>(std::make_shared<RaoRemoteDataSourceImpl>(
            m_graph->client, QStringLiteral("v1/license"), [downloads] { return downloads; }));
        m_rao = std::make_unique<RaoCubit>(std::make_shared<GetRaoGenerations>(rao),
                                           std::make_shared<TriggerRaoGeneration>(rao),
                                           std::make_shared<DownloadRaoGeneration>(rao));
        awaitTask(m_account->login(m_service.user(), m_service.password(), false));
        QVERIFY(m_account->isSignedIn());
        m_data << m_service.user();
    }

    // The holders go before the graph they came from. It is done here, not left to the members'
    // destructors, so it happens while the test run and the service are still up.
    void cleanupTestCase() {
        m_rao.reset();
        m_profile.reset();
        m_account.reset();
        m_autocomplete.reset();
        m_soundtrack.reset();
        m_search.reset();
        m_manager.reset();
        m_graph.reset();
    }

    // Runs before each language. The pages of the previous one were local to their readers and are
    // gone, so their holders can be replaced. The account, profile and document holders stay, and
    // with them the sign-in.
    void init() {
        // Each language starts from an empty page: no search, no track in the player.
        m_soundtrack = m_graph->soundtrack();
        m_search = m_graph->search();
        m_autocomplete = m_graph->autocomplete();
        m_manager = m_graph->manager();
        m_shown.clear();
        // Names noted for one language must not excuse the same word in the next, so the set
        // starts again with the user's name and the words of this machine.
        m_data.clear();
        m_data << m_service.user();
        // The build's commit, which the version button shows: hex digits, whatever letters
        // they happen to spell.
        m_data << AppSettings::buildId().left(7);
        // The system's folder names, which the profile page and the file dialogs show.
        for (const QString &path : {QDir::homePath(), QStandardPaths::writableLocation(
                                                          QStandardPaths::DownloadLocation)}) {
            for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
                m_data << part;
        }
    }

    void everyScreenSpeaksTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("de") << QStringLiteral("de");
        QTest::newRow("ru") << QStringLiteral("ru");
    }

    void everyScreenSpeaksTheInterfaceLanguage() {
        QFETCH(QString, language);
        // Both objects last until the end of the test, and they are made before the first widget,
        // so every screen is built and read in the chosen language.
        const ScopedLanguage scoped(language);
        const ToolkitTexts toolkit(language);
        // The toolkit's built-in texts are English, so that language needs no translation file.
        // For the others a missing file would leave the file dialogs in English.
        QVERIFY(language == QLatin1String("en") || toolkit.isLoaded());
        readMainPage();
        readConfirmations();
        readAccountDialogs();
        readProfileAndRao();
        readEngineBanner();
        readStemsPage();
        readFileDialogs();
        // The readers return early on a failure without stopping this function. Judging a partial
        // collection would only add misleading findings to the real one.
        if (QTest::currentTestFailed())
            return;

        // Guards against a run that passes because hardly anything was read.
        QVERIFY(m_shown.size() > 100);
        QStringList wrong;
        for (const Shown &shown : std::as_const(m_shown)) {
            // Returns the words of the text that do not belong to the language, with the
            // catalogue's words allowed.
            const QStringList words = language_check::foreignWords(language, shown.text, m_data);
            // A finding names the place, the whole text and the offending words, such as:
            // QLabel#title: "Datei speichern as" (as).
            if (!words.isEmpty())
                wrong << shown.where + QStringLiteral(": \"") + shown.text +
                             QStringLiteral("\" (") + words.join(QStringLiteral(", ")) + u')';
        }
        // A text seen on several readings of the same screen is reported once.
        wrong.removeDuplicates();
        // All findings come in one message, so a single run shows everything that is left to
        // translate.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("\n") + wrong.join(u'\n')));
    }
};

// The application must exist before any widget, and the theme is installed before the first screen
// is built. The test object is declared last, so it is destroyed while the application still
// exists.
static int runScreenTextsTest(int argc, char **argv) {
    QApplication app(argc, argv);
    AppTheme::install();
    TstScreenTexts test;
    return QTest::qExec(&test, argc, argv);
}

KV_TEST_ENTRY(runScreenTextsTest)

#include "tst_screen_texts.moc"
