/*
 * Fills a card grid from the lists the manager holds and turns a click on a card into a search.
 * The base class decides in refresh() between message, progress and cards, while the subclasses
 * supply the items, the cards, the search and the signed-out text. Changes of the manager's or the
 * account's state lead back to refresh(), so the grid needs no other trigger after construction.
 */
#include "feature/presentation/widgets/tags/browse_grid_widget.h"

#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/widgets/tags/browse_search.h"
#include "feature/presentation/widgets/tags/card_grid_widget.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>
#include <algorithm>

// Does not call refresh() itself: that uses pure virtual methods, which cannot reach the subclass
// while the base is still being constructed. Each subclass constructor calls it instead.
BrowseGridWidget::BrowseGridWidget(ManagerCubit *manager, AccountCubit *account,
                                   SoundSearchBloc *searchBloc, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_account(account)
    , m_searchBloc(searchBloc)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new CardGridWidget(this);
    layout->addWidget(m_grid);
    connect(m_manager, &ManagerCubit::stateChanged, this, [this] { refresh(); });
    connect(m_account, &AccountCubit::stateChanged, this, [this] { refresh(); });
}

// The sign-in check comes first, so a signed-out user sees the text even when the manager holds a
// list. The cards and m_shown are kept meanwhile, so signing in again with the same list builds
// nothing new.
void BrowseGridWidget::refresh()
{
    if (!m_account->isSignedIn()) {
        m_grid->showMessage(signedOutText());
        return;
    }
    const QList<CardContent> now = items();
    // An empty list counts as not yet arrived, so the indicator stays up.
    if (now.isEmpty()) {
        m_grid->showProgress();
        return;
    }
    // The manager publishes on every operation; keep the cards (and their hover) when the
    // list is the same.
    if (!m_hasCards || now != m_shown) {
        QList<CardWidget *> cards;
        cards.reserve(now.size());
        for (const CardContent &content : now) {
            CardWidget *card = makeCard(content);
            // `content` is captured by copy because `now` ends with this call. The connection goes
            // away with the card when the grid replaces it.
            connect(card, &QAbstractButton::clicked, this, [this, content] { search(content); });
            cards.append(card);
        }
        m_grid->setCards(cards);
        m_shown = now;
        m_hasCards = true;
        return;
    }
    // The list is unchanged, but the message or the indicator may be showing, so the page still
    // has to be switched back.
    m_grid->showCards();
}

QString categoriesRegistrationText()
{
    return l10n(L10n::categoriesAfterRegistration);
}

SuperTagsListWidget::SuperTagsListWidget(ManagerCubit *manager, AccountCubit *account,
                                         SoundSearchBloc *searchBloc, QWidget *parent)
    : BrowseGridWidget(manager, account, searchBloc, parent)
{
    setAccessibleName(l10n(L10n::categories));
    // Safe to call only here, where the virtual calls resolve to this class.
    refresh();
}

QList<CardContent> SuperTagsListWidget::items() const
{
    QList<CardContent> out;
    for (const SuperTagSoundsEntity &item : manager()->state().superTags)
        out.append(CardContent{item.tag.id, item.tag.title, item.tag.engTitle, item.tag.decor,
                               item.counter});
    return out;
}

CardWidget *SuperTagsListWidget::makeCard(const CardContent &content)
{
    return new SuperTagWidget(content, false);
}

void SuperTagsListWidget::search(const CardContent &content)
{
    makeBrowseSearch(*manager(), *searchBloc(), content.title, QStringLiteral("super_tags"),
                     content.id, QStringLiteral("super_tags"));
}

QString SuperTagsListWidget::signedOutText() const
{
    return categoriesRegistrationText();
}

GenresListWidget::GenresListWidget(ManagerCubit *manager, AccountCubit *account,
                                   SoundSearchBloc *searchBloc, QWidget *parent)
    : BrowseGridWidget(manager, account, searchBloc, parent)
{
    setAccessibleName(l10n(L10n::genres));
    refresh();
}

QList<CardContent> GenresListWidget::items() const
{
    // Sorting works on this copy, so the order held by the manager does not change.
    QList<CardContent> out;
    for (const GenreSoundsEntity &item : manager()->state().genres)
        out.append(CardContent{item.genre.id, item.genre.title, item.genre.engTitle,
                               item.genre.decor, item.counter});
    // By character code, as the catalogue's titles are compared everywhere else.
    std::stable_sort(out.begin(), out.end(), [](const CardContent &a, const CardContent &b) {
        // Upper case sorts before lower case: "Z" (90) comes before "a" (97). Equal titles keep
        // the manager's order because the sort is stable.
        return a.title < b.title;
    });
    return out;
}

CardWidget *GenresListWidget::makeCard(const CardContent &content)
{
    return new SuperTagWidget(content, true);
}

void GenresListWidget::search(const CardContent &content)
{
    // The history records genre searches as super-tag searches, so stepping back to one
    // searches the genre's title as a super tag.
    makeBrowseSearch(*manager(), *searchBloc(), content.title, QStringLiteral("genre"),
                     content.id, QStringLiteral("super_tags"));
}

QString GenresListWidget::signedOutText() const
{
    return categoriesRegistrationText();
}
