/*
 * Builds the main page out of the state holders it is given and keeps it in step with the manager
 * and the account. build() makes the player and sets the session loading going, then lays out the
 * bars, the left panel, the scene stack and the bottom slots, and connects the signals last. A
 * manager change runs rebuildLeft() and showScene(), which leave alone what already fits the
 * current category and scene. An account change matters here just for a sign-out, which empties
 * the player, the results and the selections. The start-up coroutines can outlast the page, so
 * they check a QPointer after waiting before they go on with it.
 */
#include "feature/presentation/pages/main_page.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/services/main_player.h"
#include "core/services/profile.h"
#include "feature/domain/entities/profile_entity.h"
#include "feature/presentation/pages/reading_order.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/presentation/widgets/appbar/ai_search_prompt_field.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/panel_bar.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/collection/collection_list_widget.h"
#include "feature/presentation/widgets/collection/library_widget.h"
#include "feature/presentation/widgets/collection/sounds_collection_widget.h"
#include "feature/presentation/widgets/set_widgets/activity_widget.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/widgets/key_sheet.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/widgets/shower_waveform/widget_streming.h"
#include "feature/presentation/widgets/set_widgets/collections_widget.h"
#include "feature/presentation/widgets/tags/browse_grid_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"
#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"
#include "feature/presentation/widgets/user_profile/show_login.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"
#include "feature/presentation/widgets/stems/engine_download_banner.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// The holder of type T from the root. A holder the registry cannot build is a fault of the
// start-up, not something the page could work around: the error travels on.
template<typename T>
T *provided(MyApp *root)
{
    // The page keeps a bare pointer and takes no share in the ownership, so the root has to hold
    // the object for as long as the page uses it.
    return root->provided<T>().get();
}

// Runs while the arguments of the delegated constructor are being worked out, before the page
// itself exists. That is why the root is looked up from the parent and not from the page.
HomePageHolders holdersFromRoot(QWidget *parent)
{
    MyApp *root = MyApp::of(parent);
    if (!root)
        throw std::logic_error("The main page needs the application root above it");
    HomePageHolders holders;
    holders.manager = provided<ManagerCubit>(root);
    holders.account = provided<AccountCubit>(root);
    holders.searchBloc = provided<SoundSearchBloc>(root);
    holders.autocomplete = provided<AutocompleteCubit>(root);
    holders.soundtrack = provided<SoundtrackBloc>(root);
    holders.profile = provided<ProfileCubit>(root);
    return holders;
}

// Lets the holders through unchanged or throws. It is called from the initialiser list, so a
// missing holder stops the construction before build() has published a player or started a
// coroutine. ProfileCubit is not in the table because the page can do without it: initAccount()
// skips the profile when it is null.
const HomePageHolders &checked(const HomePageHolders &holders)
{
    const std::pair<const void *, const char *> required[] = {
        {holders.manager, "ManagerCubit"},
        {holders.account, "AccountCubit"},
        {holders.searchBloc, "SoundSearchBloc"},
        {holders.autocomplete, "AutocompleteCubit"},
        {holders.soundtrack, "SoundtrackBloc"},
    };
    // The first gap in table order is the one named: with both the account and the soundtrack
    // missing, the error speaks of AccountCubit.
    for (const auto &[holder, name] : required) {
        if (!holder)
            throw std::invalid_argument(std::string("The main page has no ") + name);
    }
    return holders;
}

QFrame *line(QWidget *parent, bool vertical)
{
    auto *separator = new QFrame(parent);
    separator->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    // Just the thickness is pinned, to one pixel; QWIDGETSIZE_MAX leaves the length to the layout.
    separator->setFixedSize(vertical ? QSize(1, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 1));
    separator->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(QColor(AppTheme::kOutline).name()));
    return separator;
}

// A container for a panel along the bottom; empty, it takes no height.
QWidget *bottomSlot(const QString &name, QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(name);
    auto *layout = new QVBoxLayout(slot);
    // Without this the style's default margins would give even an empty slot some height.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

// The object name given to a scene's content. Five scenes share SoundListWidget, so a name does
// not tell which scene a widget belongs to; m_sceneContents does.
const char *sceneWidgetName(SelectedScene scene)
{
    switch (scene) {
    case SelectedScene::favoriteScene:
    case SelectedScene::collectionScene:
    case SelectedScene::historySearchScene:
    case SelectedScene::listenedScene:
    case SelectedScene::downloadsScene:
        return "SoundListWidget";
    case SelectedScene::categoriesScene:
        return "SuperTagsListWidget";
    case SelectedScene::genresListScene:
        return "GenresListWidget";
    case SelectedScene::collectionCountScene:
        return "CollectionListWidget";
    case SelectedScene::mainScene:
        return "SearchResultWidget";
    }
    return "SearchResultWidget";
}
} // namespace

HomePage::HomePage(QWidget *parent)
    : HomePage(holdersFromRoot(parent), parent)
{
}

HomePage::HomePage(HomePageHolders holders, QWidget *parent)
    : QWidget(parent)
    , m_holders(checked(holders))
{
    setObjectName(QStringLiteral("HomePage"));
    setAutoFillBackground(true);
    build();
}

HomePage::~HomePage() = default;

// The panel currently inside the scroll area. rebuildLeft() replaces it when the category changes,
// so callers should ask again instead of keeping the pointer.
QWidget *HomePage::leftPanel() const
{
    return m_leftScroll ? m_leftScroll->widget() : nullptr;
}

QWidget *HomePage::sceneContent() const
{
    return m_scenes ? m_scenes->currentWidget() : nullptr;
}

// Looks with find() because operator[] would add an empty entry for a scene that is merely asked
// about.
QWidget *HomePage::sceneContent(SelectedScene scene) const
{
    const auto found = m_sceneContents.find(scene);
    return found == m_sceneContents.end() ? nullptr : found->second;
}

void HomePage::build()
{
    // The player comes first because StreamingAudio further down takes it in its constructor.
    m_player = new DeckAudioPlayer(this);
    m_player->setObjectName(QStringLiteral("mainPlayer"));
    MainPlayer::publish(m_player);

    // A QCoro task runs at once up to its first real wait, so part of start() happens here, before
    // any widget of the page exists. It must therefore work with the holders alone. A state it
    // changes this early is not missed, since the panels are filled from the current state at the
    // end of build().
    fireAndForget(start());

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    m_appBar = new AppBarContent(true, m_holders.manager, m_holders.searchBloc,
                                 m_holders.autocomplete, this);
    page->addWidget(m_appBar);
    m_panelBar = new PanelBar(m_holders.manager, m_holders.account, this);
    page->addWidget(m_panelBar);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    m_leftScroll = new QScrollArea(this);
    m_leftScroll->setObjectName(QStringLiteral("leftPanel"));
    m_leftScroll->setWidgetResizable(true);
    m_leftScroll->setFrameShape(QFrame::NoFrame);
    m_leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panels inside take the focus; the scrolling frame is no stop of its own.
    m_leftScroll->setFocusPolicy(Qt::NoFocus);
    m_scenes = new QStackedWidget(this);
    m_scenes->setObjectName(QStringLiteral("sceneArea"));
    // The stretch factors share what the one-pixel separator leaves: of 1201 pixels the left panel
    // gets 200 and the scenes 1000, unless a minimum width stands in the way.
    middle->addWidget(m_leftScroll, 1);
    middle->addWidget(line(this, true));
    middle->addWidget(m_scenes, 5);
    page->addLayout(middle, 1);

    m_playerSlot = bottomSlot(QStringLiteral("playerSlot"), this);
    // m_player is kept as a plain QObject, so its type has to be named again. The cast is
    // unchecked and relies on the object created at the top of build().
    m_streaming = new StreamingAudio(static_cast<AudioPlayer *>(m_player), m_holders.soundtrack,
                                     m_holders.manager, m_playerSlot);
    m_playerSlot->layout()->addWidget(m_streaming);
    page->addWidget(m_playerSlot);
    m_engineBannerSlot = bottomSlot(QStringLiteral("engineBannerSlot"), this);
    m_engineBannerSlot->layout()->addWidget(new EngineDownloadBanner(m_engineBannerSlot));
    page->addWidget(m_engineBannerSlot);
    m_notificationBannerSlot = bottomSlot(QStringLiteral("notificationBannerSlot"), this);
    // Stays null when no notification source is registered; the banner is created either way.
    std::shared_ptr<NotificationRemoteDataSource> notifications;
    if (sl().isRegistered<NotificationRemoteDataSource>())
        notifications = sl().get<NotificationRemoteDataSource>();
    m_notificationBannerSlot->layout()->addWidget(
        new PendingNotificationsBanner(m_holders.account, notifications, m_notificationBannerSlot));
    page->addWidget(m_notificationBannerSlot);

    m_showLogin = new ShowLogin(m_holders.account, m_holders.manager, this);
    page->addWidget(m_showLogin);
    // Typing goes straight into the search field until the user moves elsewhere.
    if (AppBarLeading *leading = m_appBar->leading()) {
        setFocusProxy(leading->searchField()->lineEdit());
        // The info button shows the keys along with the hints, and hides them with them.
        connect(leading->infoButton(), &QToolButton::clicked, this, [this] {
            // Follows the hints' own state instead of flipping the sheet, so the two agree again
            // even after the sheet was closed by itself.
            showKeySheet(JustTooltipControllers::instance().isShown(JustTooltipControllers::kSearch));
        });
    }

    // The manager's signal reports later changes only, so the first fill is done by hand.
    rebuildLeft();
    showScene();
    // The sign-in state is not watched here: the grids follow it themselves, and nothing else
    // in the scenes depends on it.
    connect(m_holders.manager, &ManagerCubit::stateChanged, this, [this] {
        rebuildLeft();
        showScene();
    });
    // Taken before connecting, so that a user who was already signed in when the page was built is
    // recognised at sign-out.
    m_signedIn = m_holders.account->isSignedIn();
    connect(m_holders.account, &AccountCubit::stateChanged, this, [this] {
        const bool signedIn = m_holders.account->isSignedIn();
        const bool signedOut =
            std::holds_alternative<AccountLogoutState>(m_holders.account->state());
        // A state that is neither signed in nor logged out leaves the flag alone. Signed in, then
        // some state in between, then logged out still clears the user's things once, while a
        // logout with nobody signed in before clears nothing.
        if (signedIn)
            m_signedIn = true;
        else if (signedOut && m_signedIn) {
            // Lowered before the clearing starts, so a further logout state arriving during it
            // does not start it again.
            m_signedIn = false;
            forgetSignedOutUser();
        }
    });
}

// The holders outlive the page and the scene widgets are kept, so it is the data in the holders
// that has to be emptied; hiding widgets would leave it there for the next user.
void HomePage::forgetSignedOutUser()
{
    // The player, the results and the selections are the previous user's: the next user (or
    // whoever sits down next) must not meet them.
    if (auto *player = qobject_cast<AudioPlayer *>(m_player))
        player->stop();
    m_holders.soundtrack->clear();
    m_holders.searchBloc->clear();
    m_holders.manager->reset();
    // The profile is shared through a single instance outside the holders, so it is overwritten
    // with an empty one separately.
    Profile::instance().put(ProfileEntity{});
    // What they typed is theirs too.
    if (m_appBar && m_appBar->leading()) {
        m_appBar->leading()->searchField()->lineEdit()->clear();
        m_appBar->leading()->promptField()->lineEdit()->clear();
    }
}

// Qt's default chain goes by the order of creation, so a left panel rebuilt after a category
// change would come after the scenes. The four regions are handed over in reading order instead;
// when they offer no target, Qt's chain decides.
bool HomePage::focusNextPrevChild(bool next)
{
    QWidget *target = ReadingOrder::next(
        this, {m_appBar, m_panelBar, m_leftScroll, m_scenes}, QApplication::focusWidget(), next);
    if (!target)
        return QWidget::focusNextPrevChild(next);
    // The reason is passed on because controls act on it: a line edit selects its text when Tab
    // brings the focus.
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void HomePage::showKeySheet(bool shown)
{
    if (!shown) {
        if (m_keySheet)
            m_keySheet->close();
        return;
    }
    // The QPointer turns null when a sheet is destroyed, so a new one is made then; a sheet that
    // still exists is shown again.
    if (!m_keySheet)
        m_keySheet = new KeySheet(this);
    m_keySheet->show();
    m_keySheet->raise();
}

void HomePage::hideEvent(QHideEvent *event)
{
    // The sheet lists this page's keys: another page (the profile, say) has other keys.
    showKeySheet(false);
    QWidget::hideEvent(event);
}

void HomePage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Question) {
        // Existence is not enough for the toggle: a sheet that was closed may still be there,
        // hidden, and the key must then show it.
        showKeySheet(!(m_keySheet && m_keySheet->isVisible()));
        event->accept();
        return;
    }
    // The question mark has been dealt with by now, so the panel never sees it. A key the panel
    // declines goes on to QWidget, which leaves it for the parent.
    if (PlayerWidget *panel = m_streaming ? m_streaming->panel() : nullptr) {
        if (panel->handlePageKey(event)) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> HomePage::start()
{
    // The page may be destroyed during a wait. The holders are copied to locals for the same
    // reason, so nothing is read through a page that is gone.
    QPointer<HomePage> self(this);
    AccountCubit *account = m_holders.account;
    ManagerCubit *manager = m_holders.manager;
    std::optional<QLocale> locale = QLocale(AppLocalizations::current().localeName());
    // Started without being awaited: the manager needs the account's state alone, not the profile
    // and the tags that initAccount() fetches afterwards.
    fireAndForget(initAccount());
    // The manager's first requests must carry the stored session: wait until the stored
    // account has been read (the account leaves its empty state either way).
    while (std::holds_alternative<AccountEmptyState>(account->state())) {
        // The state is tested before waiting, because initAccount() may already have moved it on
        // and the signal would then not come again. The loop tests it once more after a signal
        // that left it empty.
        co_await qCoro(account, &AccountCubit::stateChanged);
        if (!self)
            co_return;
    }
    co_await manager->init(std::move(locale));
}

// One step after the other: the account first, then the profile, then the search tags. The page is
// checked after each wait, so closing it ends the sequence.
QCoro::Task<void> HomePage::initAccount()
{
    QPointer<HomePage> self(this);
    AccountCubit *account = m_holders.account;
    AutocompleteCubit *autocomplete = m_holders.autocomplete;
    QPointer<ProfileCubit> profile = m_holders.profile;
    co_await account->init();
    if (!self)
        co_return;
    if (profile)
        co_await profile->profileGet();
    if (!self)
        co_return;
    if (autocomplete) {
        QLocale locale(AppLocalizations::current().localeName());
        // The language is read here, after the waits, so a change made in the meantime counts.
        co_await autocomplete->update(SearchOptions::tags, std::move(locale));
    }
}

void HomePage::rebuildLeft()
{
    const SelectedCategory category = m_holders.manager->state().category;
    // m_leftCategory holds no value at first and so equals no category, which makes the first call
    // build the panel.
    if (m_leftCategory == category)
        return;
    m_leftCategory = category;

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Any other category gets a column with nothing but the stretch, which leaves the left side
    // blank.
    const bool withPanels = category == SelectedCategory::soundCategory
                            || category == SelectedCategory::musicCategory;
    if (withPanels) {
        column->addWidget(
            new SoundsCollectionWidget(m_holders.manager, m_holders.searchBloc, content));
        column->addWidget(line(content, false));
        column->addWidget(new CollectionsWidget(m_holders.manager, content));
        column->addWidget(line(content, false));
        column->addWidget(new ActivityWidget(m_holders.manager, content));
        column->addWidget(line(content, false));
        column->addWidget(new LibraryWidget(m_holders.manager, content));
    }
    column->addStretch(1);
    // The scroll area takes ownership of the new content and deletes the old panels.
    m_leftScroll->setWidget(content);
}

void HomePage::showScene()
{
    const SelectedScene scene = m_holders.manager->state().scene;
    // A reference into the map, so the widget made below is stored by the assignment. If making it
    // throws, the entry stays null: sceneContent() still reports the scene as not shown, and the
    // next attempt builds it.
    QWidget *&content = m_sceneContents[scene];
    if (!content) {
        content = makeSceneContent(scene);
        content->setObjectName(QString::fromLatin1(sceneWidgetName(scene)));
        m_scenes->addWidget(content);
    }
    if (m_scenes->currentWidget() != content)
        m_scenes->setCurrentWidget(content);
}

// Called once for a scene, as long as it succeeds. The five list scenes get a SoundListWidget
// each, told apart by the scene passed in, so their rows and scroll positions stay separate.
QWidget *HomePage::makeSceneContent(SelectedScene scene)
{
    switch (scene) {
    case SelectedScene::favoriteScene:
    case SelectedScene::collectionScene:
    case SelectedScene::historySearchScene:
    case SelectedScene::listenedScene:
    case SelectedScene::downloadsScene:
        return new SoundListWidget(scene, m_holders.manager, m_holders.soundtrack,
                                   m_scenes);
    case SelectedScene::mainScene:
        return new SearchResultWidget(m_holders.manager, m_holders.searchBloc,
                                      m_holders.soundtrack, m_scenes);
    case SelectedScene::categoriesScene:
        return new SuperTagsListWidget(m_holders.manager, m_holders.account,
                                       m_holders.searchBloc, m_scenes);
    case SelectedScene::genresListScene:
        return new GenresListWidget(m_holders.manager, m_holders.account, m_holders.searchBloc,
                                    m_scenes);
    case SelectedScene::collectionCountScene:
        return new CollectionListWidget(m_holders.manager, m_holders.account,
                                        m_holders.searchBloc, m_scenes);
    }
    // The switch has no default, so a compiler that checks enum switches can point out a scene
    // added without content. This line is left for values outside the enum.
    throw std::invalid_argument("Unknown scene");
}
