#pragma once

#include "feature/domain/entities/genre_entity.h"

// A genre with its number of tracks.
struct GenreSoundsEntity
{
    GenreEntity genre;
    int counter = 0;

    friend bool operator==(const GenreSoundsEntity &, const GenreSoundsEntity &) = default;
};
