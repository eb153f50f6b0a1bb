#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/soundtrack_entity.h"

#include <QCoroTask>

// The description of a track's audio file, as an outcome.
class SoundtrackRepository
{
public:
    virtual ~SoundtrackRepository() = default;

    virtual QCoro::Task<Outcome<SoundtrackEntity>> getSoundtrack(int id) = 0;
};
