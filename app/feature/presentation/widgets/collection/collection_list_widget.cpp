/*
 * Supplies the collection-specific parts of a card grid: which cards to show, how to make one,
 * what a click searches and what a signed-out user reads. The grid itself comes from
 * BrowseGridWidget, which reaches these parts through virtual methods. Card data is read from the
 * manager's state when asked for, so no copy is kept here.
 */
#include "feature/presentation/widgets/collection/collection_list_widget.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/tags/browse_search.h"
#include "l10n/app_localizations.h"

CollectionWidget::CollectionWidget(CardContent content, QWidget *parent)
    : CardWidget(std::move(content), parent)
{
}

CollectionListWidget::CollectionListWidget(ManagerCubit *manager, AccountCubit *account,
                                           SoundSearchBloc *searchBloc, QWidget *parent)
    : BrowseGridWidget(manager, account, searchBloc, parent)
{
    setAccessibleName(l10n(L10n::collections));
    // While the base constructor runs, virtual calls do not reach this class's overrides; from
    // this body on they do.
    refresh();
}

QString CollectionListWidget::registrationText()
{
    return l10n(L10n::collectionsAfterRegistration);
}

QList<CardContent> CollectionListWidget::items() const
{
    QList<CardContent> out;
    for (const CollectionSoundsEntity &item : manager()->state().collectionCounts)
        out.append(CardContent{item.collection.id, item.collection.title,
                               item.collection.engTitle, item.collection.decor,
                               item.countedSounds});
    return out;
}

CardWidget *CollectionListWidget::makeCard(const CardContent &content)
{
    // Made without a parent, so the caller has to place the card in a widget or delete it.
    return new CollectionWidget(content);
}

void CollectionListWidget::search(const CardContent &content)
{
    // The search goes by title alone: the empty optional stands where an id could be given.
    makeBrowseSearch(*manager(), *searchBloc(), content.title, QStringLiteral("collection"),
                     std::nullopt, QStringLiteral("collection"));
}

QString CollectionListWidget::signedOutText() const
{
    return registrationText();
}
