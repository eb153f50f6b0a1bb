#pragma once

#include "feature/domain/entities/super_tag_entity.h"

// A super tag with its number of tracks.
struct SuperTagSoundsEntity
{
    SuperTagEntity tag;
    int counter = 0;

    friend bool operator==(const SuperTagSoundsEntity &, const SuperTagSoundsEntity &) = default;
};
