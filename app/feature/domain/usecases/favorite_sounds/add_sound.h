/*
 * Accepts a whole track, sends its id to the favourites repository and reports success without a
 * value, or a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/favorite_sounds_repository.h"

#include <memory>

struct AddSoundParams {
    // Just the id is read by call; the other fields play no part in the request.
    SoundEntity sound;
    friend bool operator==(const AddSoundParams &, const AddSoundParams &) = default;
};

// Adds a track to the favourites.
class AddSound : public UseCaseWithParams<Unit, AddSoundParams> {
public:
    explicit AddSound(std::shared_ptr<FavoriteSoundsRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<VoidOutcome> call(AddSoundParams params) override {
        return m_repository->addSound(params.sound.id);
    }

private:
    std::shared_ptr<FavoriteSoundsRepository> m_repository;
};
