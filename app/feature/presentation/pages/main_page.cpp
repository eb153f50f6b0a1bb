#include "feature/presentation/pages/main_page.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/platform/service_locator.h"
#include "core/services/main_player.h"
#include "feature/presentation/pages/reading_order.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/panel_bar.h"
#include "feature/presentation/widgets/collection/collection_list_widget.h"
#include "feature/presentation/widgets/collection/library_widget.h"
#include "feature/presentation/widgets/collection/sounds_collection_widget.h"
#include "feature/presentation/widgets/set_widgets/activity_widget.h"
#include "feature/presentation/widgets/shower_waveform/audio_player.h"
#include "feature/presentation/widgets/shower_waveform/widget_streming.h"
#include "feature/presentation/widgets/set_widgets/collections_widget.h"
#include "feature/presentation/widgets/tags/browse_grid_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"
#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"
#include "feature/presentation/widgets/user_profile/show_login.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The holder of type T from the root, or none while the registry does not know it yet.
template<typename T>
T *providedOrNull(MyApp *root)
{
    if (!root)
        return nullptr;
    try {
        return root->provided<T>().get();
    } catch (const std::exception &error) {
        logger().log(QStringLiteral("Main page: no state holder: ")
                     + QString::fromUtf8(error.what()));
        return nullptr;
    }
}

HomePageHolders holdersFromRoot(QWidget *parent)
{
    MyApp *root = MyApp::of(parent);
    HomePageHolders holders;
    holders.manager = providedOrNull<ManagerCubit>(root);
    holders.account = providedOrNull<AccountCubit>(root);
    holders.searchBloc = providedOrNull<SoundSearchBloc>(root);
    holders.autocomplete = providedOrNull<AutocompleteCubit>(root);
    holders.soundtrack = providedOrNull<SoundtrackBloc>(root);
    holders.profile = providedOrNull<ProfileCubit>(root);
    return holders;
}

QFrame *line(QWidget *parent, bool vertical)
{
    auto *separator = new QFrame(parent);
    separator->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    separator->setFixedSize(vertical ? QSize(1, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 1));
    separator->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(QColor(AppTheme::kOutline).name()));
    return separator;
}

// Room kept for a panel that comes with a later part of the page (the player, the banners).
QWidget *reserved(const QString &name, QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(name);
    slot->setFixedHeight(0);
    return slot;
}

// Stands in for a panel until its widget is wired in.
QWidget *standIn(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setMinimumHeight(40);
    return panel;
}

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
    , m_holders(holders)
{
    setObjectName(QStringLiteral("HomePage"));
    setAutoFillBackground(true);
    build();
}

HomePage::~HomePage() = default;

QWidget *HomePage::leftPanel() const
{
    return m_leftScroll ? m_leftScroll->widget() : nullptr;
}

void HomePage::build()
{
    m_player = new MediaAudioPlayer(this);
    m_player->setObjectName(QStringLiteral("mainPlayer"));
    MainPlayer::publish(m_player);

    if (m_holders.manager) {
        std::optional<QLocale> locale = QLocale(AppLocalizations::current().localeName());
        fireAndForget(m_holders.manager->init(std::move(locale)));
    }
    if (m_holders.account)
        fireAndForget(initAccount());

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
    m_rightArea = new QWidget(this);
    m_rightArea->setObjectName(QStringLiteral("sceneArea"));
    m_rightLayout = new QVBoxLayout(m_rightArea);
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(m_leftScroll, 1);
    middle->addWidget(line(this, true));
    middle->addWidget(m_rightArea, 5);
    page->addLayout(middle, 1);

    auto *player = new StreamingAudio(static_cast<AudioPlayer *>(m_player),
                                      m_holders.soundtrack, m_holders.manager, this);
    player->setObjectName(QStringLiteral("playerSlot"));
    page->addWidget(player);
    page->addWidget(reserved(QStringLiteral("engineBannerSlot"), this));
    std::shared_ptr<NotificationRemoteDataSource> notifications;
    if (sl().isRegistered<NotificationRemoteDataSource>())
        notifications = sl().get<NotificationRemoteDataSource>();
    page->addWidget(new PendingNotificationsBanner(m_holders.account, notifications, this));

    m_showLogin = new ShowLogin(m_holders.account, m_holders.manager, this);
    page->addWidget(m_showLogin);

    rebuildLeft();
    rebuildScene();
    if (m_holders.manager) {
        connect(m_holders.manager, &ManagerCubit::stateChanged, this, [this] {
            rebuildLeft();
            rebuildScene();
        });
    }
    if (m_holders.account)
        connect(m_holders.account, &AccountCubit::stateChanged, this, [this] { rebuildScene(); });
}

bool HomePage::focusNextPrevChild(bool next)
{
    QWidget *target = ReadingOrder::next(
        this, {m_appBar, m_panelBar, m_leftScroll, m_rightArea}, QApplication::focusWidget(), next);
    if (!target)
        return QWidget::focusNextPrevChild(next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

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
        co_await autocomplete->update(SearchOptions::tags, std::move(locale));
    }
}

void HomePage::rebuildLeft()
{
    const SelectedCategory category = m_holders.manager ? m_holders.manager->state().category
                                                        : SelectedCategory::soundCategory;
    if (m_leftCategory == category)
        return;
    m_leftCategory = category;

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool withPanels = category == SelectedCategory::soundCategory
                            || category == SelectedCategory::musicCategory;
    if (withPanels && m_holders.manager) {
        column->addWidget(
            new SoundsCollectionWidget(m_holders.manager, m_holders.searchBloc, content));
        column->addWidget(line(content, false));
        column->addWidget(new CollectionsWidget(m_holders.manager, content));
        column->addWidget(line(content, false));
        column->addWidget(new ActivityWidget(m_holders.manager, content));
        column->addWidget(line(content, false));
        column->addWidget(new LibraryWidget(m_holders.manager, content));
    } else if (withPanels) {
        column->addWidget(standIn(QStringLiteral("SoundsCollectionWidget"), content));
        column->addWidget(line(content, false));
        column->addWidget(standIn(QStringLiteral("CollectionsWidget"), content));
        column->addWidget(line(content, false));
        column->addWidget(standIn(QStringLiteral("ActivityWidget"), content));
        column->addWidget(line(content, false));
        column->addWidget(standIn(QStringLiteral("LibraryWidget"), content));
    }
    column->addStretch(1);
    m_leftScroll->setWidget(content);
}

void HomePage::rebuildScene()
{
    SceneKey key;
    if (m_holders.manager) {
        const ManagerState &state = m_holders.manager->state();
        key.scene = state.scene;
        if (state.selectedSet)
            key.setId = state.selectedSet->id;
        key.historyQuery = state.historyQuery;
    }
    key.signedIn = m_holders.account && m_holders.account->isSignedIn();
    // The panels follow the holders themselves; only another view needs a new content.
    if (m_sceneKey == key && m_sceneContent)
        return;
    m_sceneKey = key;

    if (m_sceneContent) {
        m_rightLayout->removeWidget(m_sceneContent);
        m_sceneContent->deleteLater();
    }
    m_sceneContent = makeSceneContent(key.scene);
    m_rightLayout->addWidget(m_sceneContent);
}

QWidget *HomePage::makeSceneContent(SelectedScene scene)
{
    const QString name = QString::fromLatin1(sceneWidgetName(scene));
    if (!m_holders.manager)
        return standIn(name, m_rightArea);
    switch (scene) {
    case SelectedScene::favoriteScene:
    case SelectedScene::collectionScene:
    case SelectedScene::historySearchScene:
    case SelectedScene::listenedScene:
    case SelectedScene::downloadsScene:
        // The list picks the scene's tracks from the manager state itself.
        return new SoundListWidget(m_holders.manager, m_holders.soundtrack, m_rightArea);
    case SelectedScene::mainScene:
        if (m_holders.searchBloc) {
            return new SearchResultWidget(m_holders.manager, m_holders.searchBloc,
                                          m_holders.soundtrack, m_rightArea);
        }
        break;
    case SelectedScene::categoriesScene:
        return new SuperTagsListWidget(m_holders.manager, m_holders.account,
                                       m_holders.searchBloc, m_rightArea);
    case SelectedScene::genresListScene:
        return new GenresListWidget(m_holders.manager, m_holders.account, m_holders.searchBloc,
                                    m_rightArea);
    case SelectedScene::collectionCountScene:
        return new CollectionListWidget(m_holders.manager, m_holders.account,
                                        m_holders.searchBloc, m_rightArea);
    }
    return standIn(name, m_rightArea);
}
