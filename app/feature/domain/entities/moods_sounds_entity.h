#pragma once

#include "feature/domain/entities/mood_entity.h"

// A mood with its number of tracks.
struct MoodsSoundsEntity
{
    MoodEntity mood;
    int counter = 0;

    friend bool operator==(const MoodsSoundsEntity &, const MoodsSoundsEntity &) = default;
};
