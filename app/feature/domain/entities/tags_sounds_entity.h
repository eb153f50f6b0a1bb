#pragma once

#include "feature/domain/entities/teg_entity.h"

// A tag with the number of tracks that carry it. The service puts the tag under "title".
struct TagsSoundsEntity
{
    TegEntity title;
    int counter = 0;

    friend bool operator==(const TagsSoundsEntity &, const TagsSoundsEntity &) = default;
};
