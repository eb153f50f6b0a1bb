/*
 * Reads the favourites through the shared repository and resolves to the tracks or a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/favorite_sounds_repository.h"

#include <memory>

// The user's favourite tracks, newest first.
class GetFavoriteSounds : public UseCase<QList<SoundEntity>> {
public:
    explicit GetFavoriteSounds(std::shared_ptr<FavoriteSoundsRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<QList<SoundEntity>>> call() override {
        // The list is not sorted here, so its order is the one the repository delivers.
        return m_repository->getFavoriteSounds();
    }

private:
    std::shared_ptr<FavoriteSoundsRepository> m_repository;
};
