#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/sound_entity.h"

#include <QList>
#include <memory>

class SoundRepository;

// The tracks the user has downloaded, as the service remembers them.
class GetDownloadedSoundsHistory : public UseCase<QList<SoundEntity>>
{
public:
    explicit GetDownloadedSoundsHistory(std::shared_ptr<SoundRepository> repository);
    QCoro::Task<Outcome<QList<SoundEntity>>> call() override;

private:
    std::shared_ptr<SoundRepository> m_repository;
};
