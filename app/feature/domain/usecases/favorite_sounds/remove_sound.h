/*
 * Mirrors AddSound: a whole track comes in, its id goes to the favourites repository, and the
 * outcome holds no value.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/favorite_sounds_repository.h"

#include <memory>

struct RemoveSoundParams {
    SoundEntity sound;
    friend bool operator==(const RemoveSoundParams &, const RemoveSoundParams &) = default;
};

// Takes a track out of the favourites.
class RemoveSound : public UseCaseWithParams<Unit, RemoveSoundParams> {
public:
    explicit RemoveSound(std::shared_ptr<FavoriteSoundsRepository> repository)
        : m_repository(std::move(repository)) {}

    // No lookup is made first, so a track that is not a favourite is left to the repository to
    // handle.
    QCoro::Task<VoidOutcome> call(RemoveSoundParams params) override {
        return m_repository->removeSound(params.sound.id);
    }

private:
    std::shared_ptr<FavoriteSoundsRepository> m_repository;
};
