#pragma once

#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/type_entity.h"

#include <QList>
#include <QString>
#include <QWidget>

class ManagerCubit;
class QTreeWidget;
class QTreeWidgetItem;

// The library filter of the left side: the "Cloud" of music libraries and the track kinds,
// each with a select-all entry. What is ticked limits every search and track list. The
// manager is owned by the root.
class LibraryWidget : public QWidget
{
    Q_OBJECT
public:
    LibraryWidget(ManagerCubit *manager, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }
    QTreeWidgetItem *cloudItem() const { return m_cloud; }
    QTreeWidgetItem *typeItem() const { return m_type; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void activate(QTreeWidgetItem *item);

    ManagerCubit *m_manager;
    QTreeWidget *m_tree = nullptr;
    QTreeWidgetItem *m_cloud = nullptr;
    QTreeWidgetItem *m_type = nullptr;
    QList<LibraryEntity> m_shownLibraries;
    QList<TypeEntity> m_shownTypes;
};
