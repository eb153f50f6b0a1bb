/*
 * Turns a whole track into a listen report by passing just its id to the activity repository, with
 * no value on success.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/activity_repository.h"

#include <memory>

struct ListenSoundParams {
    SoundEntity sound;
    friend bool operator==(const ListenSoundParams &, const ListenSoundParams &) = default;
};

// Reports that the user started listening to a track.
class ListenSound : public UseCaseWithParams<Unit, ListenSoundParams> {
public:
    explicit ListenSound(std::shared_ptr<ActivityRepository> repository)
        : m_repository(std::move(repository)) {}

    // The task comes straight from the repository; params does not live on inside it.
    QCoro::Task<VoidOutcome> call(ListenSoundParams params) override {
        return m_repository->listenSound(params.sound.id);
    }

private:
    std::shared_ptr<ActivityRepository> m_repository;
};
