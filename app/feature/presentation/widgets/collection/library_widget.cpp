/*
 * Shows libraries and kinds as a two-group tree whose ticks mirror the manager's selection.
 * Control runs in a circle: a click or activation key reaches activate, which calls the manager,
 * and the manager's stateChanged brings refresh, which redraws the ticks. The tree never changes a
 * tick by itself. Items hold only an index into m_shownLibraries or m_shownTypes, so those copies
 * must match the children built from them.
 */
#include "feature/presentation/widgets/collection/library_widget.h"

#include "feature/presentation/widgets/collection/tree_activation.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Which entry an item is: the two groups, or the index of a library or kind in its list.
constexpr int kKindRole = Qt::UserRole;
// Set on library and kind entries only; the two group items carry no index.
constexpr int kIndexRole = Qt::UserRole + 1;
enum ItemKind { cloudGroup, typeGroup, libraryEntry, typeEntry };

void showTick(QTreeWidgetItem *item, bool ticked, bool active)
{
    // Shown, not user-checkable: a click goes through the manager, and the next state ticks.
    item->setData(0, Qt::CheckStateRole, ticked ? Qt::Checked : Qt::Unchecked);
    // The colour has its own flag because a group can be active without being ticked, when only
    // some of its entries are selected.
    item->setForeground(0, PanelStyle::labelColor(active));
}
// The two kinds are a fixed list whose titles are English words; the panel names them in the
// interface language and shows any other kind by its title.
QString kindLabel(const TypeEntity &kind)
{
    // Recognised by id, not by title, so the label does not depend on how the title is worded.
    if (kind.id == 1)
        return l10n(L10n::kindMusic);
    if (kind.id == 2)
        return l10n(L10n::kindSound);
    return kind.title.value_or(QString());
}
} // namespace

LibraryWidget::LibraryWidget(ManagerCubit *manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = l10n(L10n::library);
    layout->addWidget(PanelStyle::heading(title, this));

    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setAccessibleName(title);
    // The tree receives the key presses, so they are caught here and sent through the same
    // activate as clicks.
    m_tree->installEventFilter(this);
    layout->addWidget(m_tree, 1);

    m_cloud = new QTreeWidgetItem(m_tree, QStringList{l10n(L10n::cloud)});
    m_cloud->setData(0, kKindRole, cloudGroup);
    // Keeps the expand arrow visible even while the group has no children yet.
    m_cloud->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_type = new QTreeWidgetItem(m_tree, QStringList{l10n(L10n::kind)});
    m_type->setData(0, kKindRole, typeGroup);
    m_type->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_cloud->setExpanded(true);
    m_type->setExpanded(true);

    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { activate(item); });
    connect(m_manager, &ManagerCubit::stateChanged, this, [this] { refresh(); });
    // The signal reports only later changes, so the state that already exists is read once here.
    refresh();
}

void LibraryWidget::refresh()
{
    const ManagerState &state = m_manager->state();

    // Items are rebuilt only if the list itself differs. A mere change of selection keeps them,
    // and with them the current item, so keyboard users do not lose their place.
    if (state.libraries != m_shownLibraries) {
        // takeChildren detaches the items without deleting them; qDeleteAll then frees them.
        qDeleteAll(m_cloud->takeChildren());
        for (int i = 0; i < state.libraries.size(); ++i) {
            const LibraryEntity &library = state.libraries[i];
            auto *item = new QTreeWidgetItem(
                m_cloud, QStringList{library.title + QStringLiteral(" (")
                                     + QString::number(library.soundsCount) + QLatin1Char(')')});
            item->setData(0, kKindRole, libraryEntry);
            item->setData(0, kIndexRole, i);
        }
        // Copied together with the rebuild, so child i and m_shownLibraries[i] stay the same
        // library for the tick loop below and for activate.
        m_shownLibraries = state.libraries;
    }
    if (state.types != m_shownTypes) {
        qDeleteAll(m_type->takeChildren());
        for (int i = 0; i < state.types.size(); ++i) {
            auto *item = new QTreeWidgetItem(
                m_type, QStringList{kindLabel(state.types[i])});
            item->setData(0, kKindRole, typeEntry);
            item->setData(0, kIndexRole, i);
        }
        m_shownTypes = state.types;
    }

    // The group is ticked only when everything is selected. With three libraries and two selected
    // it is unticked but active; with no libraries at all it stays unticked, although 0 >= 0 would
    // hold.
    const bool allLibraries = !state.libraries.isEmpty()
                              && state.selectedLibraries.size() >= state.libraries.size();
    showTick(m_cloud, allLibraries, !state.selectedLibraries.isEmpty());
    for (int i = 0; i < m_cloud->childCount(); ++i) {
        const bool selected = state.selectedLibraries.contains(m_shownLibraries[i]);
        showTick(m_cloud->child(i), selected, selected);
    }
    // The same rule as for libraries, including the guard for an empty list.
    const bool allTypes = !state.types.isEmpty() && state.selectedTypes.size() >= state.types.size();
    showTick(m_type, allTypes, !state.selectedTypes.isEmpty());
    for (int i = 0; i < m_type->childCount(); ++i) {
        const bool selected = state.selectedTypes.contains(m_shownTypes[i]);
        showTick(m_type->child(i), selected, selected);
    }
}

bool LibraryWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree && isTreeActivationKey(event) && m_tree->currentItem()) {
        activate(m_tree->currentItem());
        // The key counts as handled, so the tree does not act on it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryWidget::activate(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // For a group item the missing data reads as 0, which does no harm because the group cases do
    // not use the index.
    const int index = item->data(0, kIndexRole).toInt();
    switch (item->data(0, kKindRole).toInt()) {
    case cloudGroup:
        m_manager->libSelectAll();
        break;
    case typeGroup:
        m_manager->typesSelectAll();
        break;
    case libraryEntry:
        // The index is checked against the copy the items were built from, not against the
        // manager's current list, which is what gives the index its meaning.
        if (index >= 0 && index < m_shownLibraries.size())
            m_manager->libSelect(m_shownLibraries[index]);
        break;
    case typeEntry:
        if (index >= 0 && index < m_shownTypes.size())
            m_manager->typeSelect(m_shownTypes[index]);
        break;
    }
}
