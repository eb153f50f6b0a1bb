#pragma once

#include "feature/domain/entities/set_entity.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class ManagerCubit;
class QPushButton;
class QVBoxLayout;
class SetEntryButton;

// The user's sets in the left panel: create a set, open the favourites, open, delete or fill a
// set by dropping a track row on it. The manager is owned by the root.
class CollectionsWidget : public QWidget
{
    Q_OBJECT
public:
    CollectionsWidget(ManagerCubit *manager, QWidget *parent = nullptr);

    QPushButton *createButton() const { return m_create; }
    QPushButton *favoritesButton() const { return m_favorites; }
    QList<SetEntryButton *> entries() const { return m_entries; }

    static QString deleteQuestion(const QString &setName);

private:
    void refresh();
    void rebuildEntries();
    QCoro::Task<void> openNewSetDialog();
    QCoro::Task<void> confirmDelete(SetEntity set);

    ManagerCubit *m_manager;
    QPushButton *m_create = nullptr;
    QPushButton *m_favorites = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<SetEntryButton *> m_entries;
    QList<SetEntity> m_shownSets;
    std::optional<SetEntity> m_shownSelected;
    bool m_built = false;
};
