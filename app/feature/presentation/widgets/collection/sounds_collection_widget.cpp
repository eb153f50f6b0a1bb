/*
 * Shows one of two stacked pages: greyed labels while the manager's state has no collections, or a
 * tree built from them. Each state change runs refresh(), which rebuilds the tree only when the
 * collections differ from those last shown. Rebuilding ends by fitting the entry titles to the
 * panel's width, and a resize repeats that step. Mouse clicks and activation keys both end in
 * activate(), which switches the scene, starts a search or folds a group, depending on the row.
 */
#include "feature/presentation/widgets/collection/sounds_collection_widget.h"

#include "feature/presentation/widgets/collection/tree_activation.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/collection/entry_title.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "feature/presentation/widgets/tags/browse_search.h"
#include "l10n/app_localizations.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The row's Entry stored as an int, which activate() casts back; children carry the entry of their
// group.
constexpr int kEntryRole = Qt::UserRole;
// A child's full title, kept apart from its visible text because that text may be shortened.
constexpr int kTitleRole = Qt::UserRole + 1;
} // namespace

SoundsCollectionWidget::SoundsCollectionWidget(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                                               QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_searchBloc(searchBloc)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelStyle::heading(
        l10n(L10n::selections),
        this));

    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    layout->addWidget(body, 1);

    // Added to the stack first, so this page has index 0, which refresh() relies on.
    auto *inactivePage = new QWidget(body);
    auto *inactiveLayout = new QVBoxLayout(inactivePage);
    inactiveLayout->setContentsMargins(8, 4, 0, 0);
    const QStringList inactiveTexts{
        l10n(L10n::categories),
        l10n(L10n::moods),
        l10n(L10n::tags),
    };
    for (const QString &text : inactiveTexts) {
        auto *label = new QLabel(text, inactivePage);
        label->setEnabled(false);
        PanelStyle::setLabelColor(label, false);
        inactiveLayout->addWidget(label);
        m_inactive.append(label);
    }
    inactiveLayout->addStretch(1);
    m_stack->addWidget(inactivePage);

    m_tree = new QTreeWidget(body);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setRootIsDecorated(true);
    m_tree->setAccessibleName(l10n(L10n::selections));
    // Key presses go to the tree, not to this panel, so eventFilter() has to see them first.
    m_tree->installEventFilter(this);
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { activate(item); });
    m_stack->addWidget(m_tree);

    // The signal only reports later changes, so the direct call below picks up collections that
    // are already in the state.
    connect(m_manager, &ManagerCubit::stateChanged, this, [this] { refresh(); });
    refresh();
}

bool SoundsCollectionWidget::isTreeLoaded() const
{
    return m_stack->currentWidget() == m_tree;
}

// Runs on every state change, including those that have nothing to do with collections, so it must
// be cheap when nothing here changed.
void SoundsCollectionWidget::refresh()
{
    const std::optional<CollectionsEntity> &collections = m_manager->state().collections;
    if (!collections) {
        // With the remembered value dropped, the next load rebuilds the tree even if it brings the
        // same collections again.
        m_shown.reset();
        m_stack->setCurrentIndex(0);
        return;
    }
    // An empty m_shown differs from any loaded value, so the first load always builds. Skipping
    // equal values keeps the expanded groups and the current row, which a rebuild would lose.
    if (m_shown != collections) {
        rebuildTree(*collections);
        m_shown = collections;
    }
    m_stack->setCurrentWidget(m_tree);
}

void SoundsCollectionWidget::rebuildTree(const CollectionsEntity &collections)
{
    // This deletes every item, so item pointers obtained earlier must not be used after a rebuild.
    m_tree->clear();
    auto addTop = [this](Entry entry, const QString &text, bool active) {
        auto *item = new QTreeWidgetItem(m_tree, QStringList{text});
        item->setData(0, kEntryRole, int(entry));
        item->setForeground(0, PanelStyle::labelColor(active));
        return item;
    };
    addTop(Entry::categories,
           l10n(L10n::categories),
           true);
    addTop(Entry::genres,
           l10n(L10n::genres),
           true);
    addTop(Entry::collections,
           l10n(L10n::collections),
           true);

    // A group without entries is still listed, but in the muted colour, and the forced indicator
    // keeps it looking like a group. Children get no text here; retitleChildren() sets it at the
    // end.
    auto addGroup = [&](Entry entry, const QString &text,
                        const QList<CollectionItemEntity> &entries) {
        QTreeWidgetItem *group = addTop(entry, text, !entries.isEmpty());
        group->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        for (const CollectionItemEntity &child : entries) {
            auto *item = new QTreeWidgetItem(group);
            item->setData(0, kEntryRole, int(entry));
            item->setData(0, kTitleRole, child.title);
            item->setToolTip(0, child.title);
            item->setForeground(0, PanelStyle::labelColor(true));
        }
    };
    addGroup(Entry::moods,
             l10n(L10n::moods),
             collections.moods);
    addGroup(Entry::tags,
             l10n(L10n::tags),
             collections.tags);
    retitleChildren();
}

// Shortens from the stored full title, never from the visible text, so a label that was cut comes
// back when the panel widens. Rows without children pass through the inner loop untouched.
void SoundsCollectionWidget::retitleChildren()
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = m_tree->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            QTreeWidgetItem *child = group->child(j);
            const QString title = child->data(0, kTitleRole).toString();
            const QString shown = EntryTitle::shorten(title, width());
            child->setText(0, shown);
            // The full title stays reachable when the label is cut.
            child->setData(0, Qt::AccessibleTextRole, title);
        }
    }
}

void SoundsCollectionWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    retitleChildren();
}

bool SoundsCollectionWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the tree from handling the same key as well. With no current row the
    // key takes the normal path.
    if (watched == m_tree && isTreeActivationKey(event) && m_tree->currentItem()) {
        activate(m_tree->currentItem());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Child rows start a search for their title; top-level rows open a scene or toggle their group.
void SoundsCollectionWidget::activate(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const auto entry = Entry(item->data(0, kEntryRole).toInt());
    // Only mood and tag groups are given children, so whatever is not a mood here is a tag.
    if (item->parent()) {
        const QString title = item->data(0, kTitleRole).toString();
        const QString type =
            entry == Entry::moods ? QStringLiteral("moods") : QStringLiteral("tags");
        makeBrowseSearch(*m_manager, *m_searchBloc, title, type, std::nullopt, type);
        return;
    }
    // Changes the scene first, then records that change as the last action.
    auto showScene = [this](SelectedScene scene) {
        m_manager->changeScene(scene);
        m_manager->setLastActions(UserAction::sceneChange(scene));
    };
    switch (entry) {
    case Entry::categories:
        showScene(SelectedScene::categoriesScene);
        break;
    case Entry::genres:
        showScene(SelectedScene::genresListScene);
        break;
    case Entry::collections:
        showScene(SelectedScene::collectionCountScene);
        break;
    case Entry::moods:
    case Entry::tags:
        // A group row opens no view of its own; activating it folds or unfolds its children.
        item->setExpanded(!item->isExpanded());
        break;
    }
}
