/*
 * Keeps the current search and answers page requests for it. add and clear swap the paging
 * controller before they publish, so a listener that calls paging() during stateChanged already
 * gets the new one, or null. Pages take a separate path: getSounds goes through fetchPage, which
 * asks the use case and changes neither the state nor the paging.
 */
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

#include "core/error/failure.h"
#include "core/platform/logger.h"
#include "feature/domain/usecases/sound/search_sounds.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"

SoundSearchBloc::SoundSearchBloc(std::shared_ptr<SearchSounds> searchSounds, QObject *parent)
    : QObject(parent)
    , m_searchSounds(std::move(searchSounds)) {}

SoundSearchBloc::~SoundSearchBloc() = default;

void SoundSearchBloc::add(SearchSoundsEv event) {
    // A page of the replaced search still on its way finds its controller gone and is
    // dropped; deleting later lets a list that shows the old rows let go of them first.
    if (m_paging)
        m_paging->deleteLater();
    m_paging = new SearchPagingController(event, this, this);
    emitState(SearchLoading{});
    // An event without a search is accepted and gives an empty keyword.
    emitState(SearchLoaded{event.search ? event.search->keyword : QString(), {}});
}

void SoundSearchBloc::clear() {
    if (m_paging)
        m_paging->deleteLater();
    m_paging = nullptr;
    emitState(SearchEmpty{});
}

QCoro::Task<QList<SoundEntity>> SoundSearchBloc::getSounds(SearchSoundsEv event) {
    SearchPage page = co_await fetchPage(std::move(event));
    // The unreachable flag is lost here; a caller that needs it must use fetchPage.
    co_return std::move(page.sounds);
}

QCoro::Task<SearchPage> SoundSearchBloc::fetchPage(SearchSoundsEv event) {
    QueryParams params;
    params.search = event.search;
    params.lang = event.lang.id;
    params.libs = event.libs;
    params.packs = event.packs;
    params.types = event.types;

    // The use case outlives this holder's possible destruction mid-request.
    std::shared_ptr<SearchSounds> searchSounds = m_searchSounds;
    const Outcome<QList<SoundEntity>> outcome = co_await searchSounds->call(std::move(params));
    if (outcome.isFailure()) {
        const Failure &failure = outcome.failure();
        // Only a network failure sets unreachable. Other failures give the same page as a search
        // without matches, and only the log tells them apart.
        if (failure.kind() == FailureKind::Network) {
            logger().log(QStringLiteral("Search: service out of reach: ") +
                         failure.message().value_or(QString()));
            co_return SearchPage{{}, true};
        }
        logger().log(failureText(failure, FailureTable::Search));
        co_return SearchPage{};
    }
    co_return SearchPage{outcome.value(), false};
}

void SoundSearchBloc::emitState(SoundSearchState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
