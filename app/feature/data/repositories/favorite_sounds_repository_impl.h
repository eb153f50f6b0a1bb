/*
 * Declares a repository for favorite sounds over one remote data source.
 */
#pragma once

#include "feature/data/datasourses/favorites_remote_data_source.h"
#include "feature/domain/repositories/favorite_sounds_repository.h"

#include <memory>

class FavoriteSoundsRepositoryImpl : public FavoriteSoundsRepository {
public:
    explicit FavoriteSoundsRepositoryImpl(std::shared_ptr<FavoritesRemoteDataSource> remote);

    QCoro::Task<Outcome<QList<SoundEntity>>> getFavoriteSounds() override;
    /* Takes a sound id and returns no updated list; getFavoriteSounds gives the new state. */
    QCoro::Task<VoidOutcome> addSound(int id) override;
    QCoro::Task<VoidOutcome> removeSound(int id) override;

private:
    std::shared_ptr<FavoritesRemoteDataSource> m_remote;
};
