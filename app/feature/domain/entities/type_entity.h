#pragma once

#include <QString>
#include <optional>

// The kind of a track (1 music, 2 sound effect). A track whose kind the service left out
// carries a type with neither id nor title, and so matches no kind filter.
struct TypeEntity
{
    std::optional<int> id;
    std::optional<QString> title;

    friend bool operator==(const TypeEntity &, const TypeEntity &) = default;
};
