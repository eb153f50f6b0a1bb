#pragma once

#include "feature/data/models/soundtrack_model_received.h"
#include "feature/domain/entities/lang_entity.h"
#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/type_entity.h"

#include <QString>
#include <chrono>

// One catalogue track. Every track list holds this record and compares it by value, so the
// same track read from a search page and from the favourites is the same row.
struct SoundEntity
{
    int id = 0;
    QString title;
    LangEntity lang;
    TypeEntity type;
    QString bitrateString;
    std::chrono::milliseconds duration{0};
    int sampleRate = 0;
    int bitdepth = 0;
    QString channels;
    // The moods' titles joined by ", ".
    QString moods;
    LibraryEntity library = LibraryEntity::defaultLibrary();
    SoundtrackModelReceived track;
    bool aiGenerated = false;
    double bpm = 0;
    QString musicalKey;

    // "F# minor" -> "F#m", "C major" -> "C"; anything else trimmed and unchanged.
    QString shortMusicalKey() const;

    // bpm and musicalKey are display data and take no part: the same track must match
    // whichever response it came from.
    friend bool operator==(const SoundEntity &a, const SoundEntity &b)
    {
        return a.id == b.id && a.title == b.title && a.lang == b.lang && a.type == b.type
            && a.bitrateString == b.bitrateString && a.duration == b.duration
            && a.sampleRate == b.sampleRate && a.bitdepth == b.bitdepth
            && a.channels == b.channels && a.library == b.library && a.moods == b.moods
            && a.track == b.track && a.aiGenerated == b.aiGenerated;
    }
};
