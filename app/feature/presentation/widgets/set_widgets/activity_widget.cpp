/*
 * Shows two buttons that switch the manager's scene and load the matching data. A click starts a
 * coroutine without waiting for it. The highlight is not set by the click: the manager reports a
 * state change, and refresh reads the scene back from it, so a scene changed elsewhere is marked
 * as well.
 */
#include "feature/presentation/widgets/set_widgets/activity_widget.h"

#include "core/platform/async_task.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

ActivityWidget::ActivityWidget(ManagerCubit *manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelStyle::heading(l10n(L10n::activity),
                                          this));
    const QIcon wave = style()->standardIcon(QStyle::SP_MediaVolume);
    m_listened = new QPushButton(wave,
                                 l10n(L10n::listened),
                                 this);
    m_downloaded = new QPushButton(wave,
                                   l10n(L10n::downloaded),
                                   this);
    for (QPushButton *button : {m_listened, m_downloaded}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        PanelStyle::setEntryActive(button, false);
        layout->addWidget(button);
    }
    layout->addStretch(1);

    connect(m_listened, &QPushButton::clicked, this, [this] { fireAndForget(showListened()); });
    connect(m_downloaded, &QPushButton::clicked, this,
            [this] { fireAndForget(showDownloaded()); });
    connect(m_manager, &ManagerCubit::stateChanged, this, [this] { refresh(); });
    // The signal tells of later changes only, so the scene already set at construction is read
    // once here.
    refresh();
}

void ActivityWidget::refresh()
{
    // A scene other than these two leaves both entries inactive.
    const SelectedScene scene = m_manager->state().scene;
    PanelStyle::setEntryActive(m_listened, scene == SelectedScene::listenedScene);
    PanelStyle::setEntryActive(m_downloaded, scene == SelectedScene::downloadsScene);
}

QCoro::Task<void> ActivityWidget::showListened()
{
    // The scene and the last action are set before the request, so the view can switch while the
    // list is still loading. Nothing is touched after the wait.
    QPointer<ManagerCubit> manager(m_manager);
    manager->changeScene(SelectedScene::listenedScene);
    manager->setLastActions(UserAction::sceneChange(SelectedScene::listenedScene));
    co_await manager->activityGet();
}

QCoro::Task<void> ActivityWidget::showDownloaded()
{
    // After the wait the code uses this local guarded pointer and no member, so the panel may be
    // destroyed during the request. The manager may be gone too, hence the second look at the
    // pointer before the scene is changed.
    QPointer<ManagerCubit> manager(m_manager);
    // The view opens on the fresh history, not on what was loaded at start.
    co_await manager->downloadedSoundsGet();
    if (!manager)
        co_return;
    manager->changeScene(SelectedScene::downloadsScene);
    manager->setLastActions(UserAction::sceneChange(SelectedScene::downloadsScene));
}
