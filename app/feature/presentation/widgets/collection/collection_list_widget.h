#pragma once

#include "feature/presentation/widgets/tags/browse_grid_widget.h"
#include "feature/presentation/widgets/tags/card_widget.h"

// A curated collection's card, drawn as the category cards, with its track count.
class CollectionWidget : public CardWidget
{
    Q_OBJECT
public:
    explicit CollectionWidget(CardContent content, QWidget *parent = nullptr);
};

// The collections view: one card per collection with its count; a click searches the
// collection's title.
class CollectionListWidget : public BrowseGridWidget
{
    Q_OBJECT
public:
    CollectionListWidget(ManagerCubit *manager, AccountCubit *account,
                         SoundSearchBloc *searchBloc, QWidget *parent = nullptr);

    static QString registrationText();

protected:
    QList<CardContent> items() const override;
    CardWidget *makeCard(const CardContent &content) override;
    void search(const CardContent &content) override;
    QString signedOutText() const override;
};
