#pragma once

#include "feature/domain/entities/collections_entity.h"

#include <QString>
#include <QWidget>
#include <optional>

class ManagerCubit;
class QLabel;
class QStackedLayout;
class QTreeWidget;
class QTreeWidgetItem;
class SoundSearchBloc;

// The "selections" panel of the left side: until the service's selection tree has loaded,
// three inactive labels; then the categories, genres and collections views and the mood and
// tag entries, which search their titles. Holders are owned by the root.
class SoundsCollectionWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Entry { categories, genres, collections, moods, tags };

    SoundsCollectionWidget(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                           QWidget *parent = nullptr);

    bool isTreeLoaded() const;
    QTreeWidget *tree() const { return m_tree; }
    QList<QLabel *> inactiveLabels() const { return m_inactive; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void rebuildTree(const CollectionsEntity &collections);
    void retitleChildren();
    void activate(QTreeWidgetItem *item);

    ManagerCubit *m_manager;
    SoundSearchBloc *m_searchBloc;
    QStackedLayout *m_stack = nullptr;
    QList<QLabel *> m_inactive;
    QTreeWidget *m_tree = nullptr;
    std::optional<CollectionsEntity> m_shown;
};
