/*
 * Bundles the inputs of the set use cases into comparable values, with whole entities where just
 * their ids are sent on.
 */
#pragma once

#include "feature/domain/entities/set_entity.h"
#include "feature/domain/entities/sound_entity.h"

#include <QString>

// The name of a new set, exactly as typed.
struct TitleParams {
    QString title;
    friend bool operator==(const TitleParams &, const TitleParams &) = default;
};

// GetSetsLink and RemoveSet both take this and read just set.id.
struct SetParams {
    SetEntity set;
    friend bool operator==(const SetParams &, const SetParams &) = default;
};

struct SoundSetParams {
    SoundEntity sound;
    SetEntity set;
    friend bool operator==(const SoundSetParams &, const SoundSetParams &) = default;
};
