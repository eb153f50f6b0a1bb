/*
 * Abstract coroutine interface: reading yields whole tracks, while adding and removing take just a
 * track id.
 */
#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/sound_entity.h"

#include <QCoroTask>
#include <QList>

// The user's favourite tracks, as outcomes.
class FavoriteSoundsRepository {
public:
    // Virtual, so deleting through this base runs the implementation's destructor.
    virtual ~FavoriteSoundsRepository() = default;
    virtual QCoro::Task<Outcome<QList<SoundEntity>>> getFavoriteSounds() = 0;
    virtual QCoro::Task<VoidOutcome> addSound(int id) = 0;
    virtual QCoro::Task<VoidOutcome> removeSound(int id) = 0;
};
