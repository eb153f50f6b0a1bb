#pragma once

#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/entities/soundtrack_entity.h"

#include <QString>
#include <chrono>
#include <optional>
#include <variant>

// Where a track asked for with a position starts playing, whatever the auto-play switch says: a
// click on a row's waveform, or a key that moves through the list while a track plays.
using StartAt = std::optional<std::chrono::milliseconds>;

// Nothing picked yet, or a new load is starting.
struct SoundtrackStateEmpty {
    friend bool operator==(const SoundtrackStateEmpty &, const SoundtrackStateEmpty &) = default;
};

// The track's audio-file description is being fetched.
struct SoundtrackStateLoading {
    SoundEntity sound;
    StartAt startAt;

    friend bool operator==(const SoundtrackStateLoading &,
                           const SoundtrackStateLoading &) = default;
};

struct SoundtrackStateLoaded {
    SoundEntity sound;
    SoundtrackEntity soundtrack;
    StartAt startAt;

    friend bool operator==(const SoundtrackStateLoaded &, const SoundtrackStateLoaded &) = default;
};

struct SoundtrackStateError {
    QString message;

    friend bool operator==(const SoundtrackStateError &, const SoundtrackStateError &) = default;
};

using SoundtrackState = std::variant<SoundtrackStateEmpty, SoundtrackStateLoading,
                                     SoundtrackStateLoaded, SoundtrackStateError>;

// The event: describe the audio file of this track.
struct SoundtrackEventExt {
    SoundEntity sound;
};
