/*
 * Reduces a set and a track to their ids and resolves to the bool the repository reports, or a
 * failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/set_repository.h"
#include "feature/domain/usecases/set/set_params.h"

#include <memory>

// Puts a track into a set.
class AddSoundToSet : public UseCaseWithParams<bool, SoundSetParams> {
public:
    explicit AddSoundToSet(std::shared_ptr<SetRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<bool>> call(SoundSetParams params) override {
        // The set comes first, unlike in SoundSetParams: sound 7 and set 3 give addSoundToSet(3,
        // 7).
        return m_repository->addSoundToSet(params.set.id, params.sound.id);
    }

private:
    std::shared_ptr<SetRepository> m_repository;
};
