#pragma once

#include <QString>

// A curated collection of the catalogue; `decor` is its card colour as 0xAARRGGBB in text.
struct CollectionEntity {
    int id = 0;
    QString title;
    QString engTitle;
    QString chTitle;
    QString decor;

    friend bool operator==(const CollectionEntity &, const CollectionEntity &) = default;
};

// A collection with the number of tracks in it: one card of the collections grid.
struct CollectionSoundsEntity {
    CollectionEntity collection;
    int countedSounds = 0;

    friend bool operator==(const CollectionSoundsEntity &,
                           const CollectionSoundsEntity &) = default;
};
