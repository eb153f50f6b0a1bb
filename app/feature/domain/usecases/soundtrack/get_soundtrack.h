#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/soundtrack_entity.h"

#include <memory>

class SoundtrackRepository;

// The description of one audio file, by its id.
class GetSoundtrack : public UseCaseWithParams<SoundtrackEntity, IdParams>
{
public:
    explicit GetSoundtrack(std::shared_ptr<SoundtrackRepository> repository);
    QCoro::Task<Outcome<SoundtrackEntity>> call(IdParams params) override;

private:
    std::shared_ptr<SoundtrackRepository> m_repository;
};
