#pragma once

#include <QString>

// A mood of the catalogue.
struct MoodEntity
{
    int id = 0;
    QString title;

    friend bool operator==(const MoodEntity &, const MoodEntity &) = default;
};
