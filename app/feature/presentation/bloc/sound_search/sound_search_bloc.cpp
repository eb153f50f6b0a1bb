#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

#include "core/error/failure.h"
#include "core/platform/logger.h"
#include "feature/domain/usecases/sound/search_sounds.h"

SoundSearchBloc::SoundSearchBloc(std::shared_ptr<SearchSounds> searchSounds, QObject *parent)
    : QObject(parent)
    , m_searchSounds(std::move(searchSounds)) {}

SoundSearchBloc::~SoundSearchBloc() = default;

void SoundSearchBloc::add(SearchSoundsEv event) {
    emitState(SearchLoading{});
    emitState(SearchLoaded{event.search ? event.search->keyword : QString(), {}});
}

QCoro::Task<QList<SoundEntity>> SoundSearchBloc::getSounds(SearchSoundsEv event) {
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
        logger().log(failureText(outcome.failure(), FailureTable::Search));
        co_return QList<SoundEntity>{};
    }
    co_return outcome.value();
}

void SoundSearchBloc::emitState(SoundSearchState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
