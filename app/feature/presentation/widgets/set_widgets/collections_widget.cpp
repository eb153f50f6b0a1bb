/*
 * Shows the manager's sets as rows and passes clicks and drops on them back to the manager. State
 * flows one way: an action changes the manager, its stateChanged signal runs refresh, and refresh
 * rebuilds the rows if the sets or the selection differ from the copies kept here. Creating and
 * deleting go through dialogs that the navigation service shows. The row handlers hold their own
 * copy of the set, so they do not depend on the list they were built from.
 */
#include "feature/presentation/widgets/set_widgets/collections_widget.h"

#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/pages/submit_alert.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "feature/presentation/widgets/set_widgets/new_set_dialog.h"
#include "feature/presentation/widgets/set_widgets/set_entry_button.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

CollectionsWidget::CollectionsWidget(ManagerCubit *manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelStyle::heading(l10n(L10n::myCollections),
                                          this));

    m_create = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                               l10n(L10n::createNew),
                               this);
    m_favorites = new QPushButton(style()->standardIcon(QStyle::SP_DialogYesButton),
                                  l10n(L10n::favorites),
                                  this);
    for (QPushButton *button : {m_create, m_favorites}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        PanelStyle::setEntryActive(button, false);
        layout->addWidget(button);
    }
    // The loop has just made both entries inactive. This one stays active for good, since refresh
    // updates just the favourites entry.
    PanelStyle::setEntryActive(m_create, true);
    connect(m_create, &QPushButton::clicked, this,
            [this] { fireAndForget(openNewSetDialog()); });
    connect(m_favorites, &QPushButton::clicked, this,
            [this] { m_manager->changeScene(SelectedScene::favoriteScene); });

    // The rows have a container and layout of their own, so clearing that layout leaves the
    // heading and the two buttons above in place.
    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    layout->addWidget(m_list);
    layout->addStretch(1);

    connect(m_manager, &ManagerCubit::stateChanged, this, [this] { refresh(); });
    refresh();
}

QString CollectionsWidget::deleteQuestion(const QString &setName)
{
    // The translated text must hold a place marker such as %1, which the set's name replaces.
    return l10n(L10n::deleteSetQuestion).arg(setName);
}

void CollectionsWidget::refresh()
{
    const ManagerState &state = m_manager->state();
    PanelStyle::setEntryActive(m_favorites, state.scene == SelectedScene::favoriteScene);
    // Many state changes, such as a new scene, do not touch the sets, and the rows then stay as
    // they are. m_built lets the first call through even when the state equals the empty defaults.
    if (!m_built || state.sets != m_shownSets || state.selectedSet != m_shownSelected) {
        // The copies are taken before the rebuild because rebuildEntries reads them and not the
        // manager's state.
        m_shownSets = state.sets;
        m_shownSelected = state.selectedSet;
        m_built = true;
        rebuildEntries();
    }
}

void CollectionsWidget::rebuildEntries()
{
    // takeAt hands over the layout item, which must be deleted here, but it does not delete the
    // row widget. The row goes later through the event loop, because a click on one of its own
    // buttons may have led to this rebuild.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The buttons are children of the rows being deleted, so their pointers must not stay in the
    // list.
    m_entries.clear();

    const QString deleteName =
        l10n(L10n::deleteEntry);
    for (const SetEntity &set : m_shownSets) {
        auto *row = new QWidget(m_list);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // Sets are matched by id. Without a selection the first half is false and the id is not
        // read.
        auto *entry = new SetEntryButton(set, m_shownSelected && m_shownSelected->id == set.id, row);
        auto *remove = new QToolButton(row);
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        // The button shows just "×", so assistive tools get the action and the set's name instead.
        remove->setAccessibleName(deleteName + QLatin1Char(' ') + set.name);
        rowLayout->addWidget(entry);
        rowLayout->addWidget(remove);
        rowLayout->addStretch(1);
        m_listLayout->addWidget(row);
        m_entries.append(entry);

        // Each handler captures the set by value: m_shownSets is replaced on a later refresh, and
        // a reference into it would dangle.
        connect(entry, &QPushButton::clicked, this, [this, set] { m_manager->collectionSelect(set); });
        connect(entry, &SetEntryButton::trackDropped, this, [this, set](const SoundEntity &sound) {
            fireAndForget(m_manager->collectionAdd(set, sound));
        });
        connect(remove, &QToolButton::clicked, this,
                [this, set] { fireAndForget(confirmDelete(set)); });
    }
}

QCoro::Task<void> CollectionsWidget::openNewSetDialog()
{
    auto *dialog = new NewSetDialog(m_manager, this);
    co_await NavigationService::instance().showDialogWindow(dialog);
}

// The set is taken by value because a coroutine keeps its parameters while it is suspended,
// whereas a reference could outlive its object.
QCoro::Task<void> CollectionsWidget::confirmDelete(SetEntity set)
{
    // The deletion runs when the question is confirmed, at some later time, so the callback checks
    // that the manager still exists.
    QPointer<ManagerCubit> manager(m_manager);
    auto *alert = new SubmitAlert(
        l10n(L10n::deleting),
        deleteQuestion(set.name),
        [manager, set] {
            if (manager)
                fireAndForget(manager->collectionDelete(set));
        },
        this);
    co_await NavigationService::instance().showDialogWindow(alert);
}
