#pragma once

#include <QString>

// A music library, i.e. one rights holder's catalogue. stemsAllowed is the holder's consent
// to stem separation of its tracks.
struct LibraryEntity
{
    int id = 0;
    QString title;
    int soundsCount = 0;
    bool stemsAllowed = false;

    // What a track without a library belongs to: nobody has refused stems for it.
    static LibraryEntity defaultLibrary() { return {0, {}, 0, true}; }

    friend bool operator==(const LibraryEntity &, const LibraryEntity &) = default;
};
