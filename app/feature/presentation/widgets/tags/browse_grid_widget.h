#pragma once

#include "feature/presentation/widgets/tags/card_widget.h"

#include <QList>
#include <QString>
#include <QWidget>

class AccountCubit;
class CardGridWidget;
class ManagerCubit;
class SoundSearchBloc;

// What the three browsing grids have in common: signed out they show their registration text,
// signed in a progress indicator until their list arrives and then its cards; a card click
// makes the grid's search. They follow the manager and the account, rebuilding the cards only
// when the list itself changed. The holders are owned by the root and outlive the grid.
class BrowseGridWidget : public QWidget
{
    Q_OBJECT
public:
    BrowseGridWidget(ManagerCubit *manager, AccountCubit *account, SoundSearchBloc *searchBloc,
                     QWidget *parent = nullptr);

    CardGridWidget *grid() const { return m_grid; }

protected:
    // Call once the subclass is built: reads the current states.
    void refresh();

    virtual QList<CardContent> items() const = 0;
    virtual CardWidget *makeCard(const CardContent &content) = 0;
    virtual void search(const CardContent &content) = 0;
    virtual QString signedOutText() const = 0;

    ManagerCubit *manager() const { return m_manager; }
    SoundSearchBloc *searchBloc() const { return m_searchBloc; }

private:
    ManagerCubit *m_manager;
    AccountCubit *m_account;
    SoundSearchBloc *m_searchBloc;
    CardGridWidget *m_grid = nullptr;
    QList<CardContent> m_shown;
    bool m_hasCards = false;
};

// The categories view: one card per super tag, in the order held.
class SuperTagsListWidget : public BrowseGridWidget
{
    Q_OBJECT
public:
    SuperTagsListWidget(ManagerCubit *manager, AccountCubit *account, SoundSearchBloc *searchBloc,
                        QWidget *parent = nullptr);

protected:
    QList<CardContent> items() const override;
    CardWidget *makeCard(const CardContent &content) override;
    void search(const CardContent &content) override;
    QString signedOutText() const override;
};

// The genres view: one card per genre, sorted by title.
class GenresListWidget : public BrowseGridWidget
{
    Q_OBJECT
public:
    GenresListWidget(ManagerCubit *manager, AccountCubit *account, SoundSearchBloc *searchBloc,
                     QWidget *parent = nullptr);

protected:
    QList<CardContent> items() const override;
    CardWidget *makeCard(const CardContent &content) override;
    void search(const CardContent &content) override;
    QString signedOutText() const override;
};

// The text both category grids show to a signed-out user.
QString categoriesRegistrationText();
