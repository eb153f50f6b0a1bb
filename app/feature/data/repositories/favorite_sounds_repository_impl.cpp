/*
 * Reads, adds and removes favorite sounds through one remote data source, with failures returned
 * as outcomes. No list is held here, so a caller has to fetch again to see an add or remove.
 */
#include "feature/data/repositories/favorite_sounds_repository_impl.h"

#include "core/error/failure_mapping.h"

FavoriteSoundsRepositoryImpl::FavoriteSoundsRepositoryImpl(
    std::shared_ptr<FavoritesRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Outcome<QList<SoundEntity>>> FavoriteSoundsRepositoryImpl::getFavoriteSounds() {
    auto operation = m_remote->get();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

// Adding and removing map under Standard, while the fetch above uses WithNoFound.
QCoro::Task<VoidOutcome> FavoriteSoundsRepositoryImpl::addSound(int id) {
    auto operation = m_remote->add(id);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<VoidOutcome> FavoriteSoundsRepositoryImpl::removeSound(int id) {
    auto operation = m_remote->remove(id);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}
