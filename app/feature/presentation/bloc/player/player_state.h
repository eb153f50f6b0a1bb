#pragma once

// What the player panel of the main page shows: which track is set up and how far its edit
// copy has come, what the player took and does, the playhead and the selection. Published whole
// by PlayerCubit.
#include "feature/domain/entities/sound_entity.h"
#include "feature/presentation/bloc/player/audio_player.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

// The track the panel shows, as the waveform needs it.
struct PlayerTrack {
    int soundtrackId = 0;
    QString title;
    SoundEntity sound;
    QList<double> samples;
};

struct PlayerState {
    // Nothing picked, a pick on its way, a pick that failed (errorText says why), or a track.
    enum class Phase { empty, loading, error, loaded };

    Phase phase = Phase::empty;
    QString errorText;
    std::optional<PlayerTrack> track;
    // Counts the arrivals of loaded tracks (a pick of the same track again included): a view
    // starts its waveform afresh when it changes.
    quint64 arrival = 0;
    // What the player was given for the track set up; empty until it took it.
    QUrl source;

    AudioPlayer::State playState = AudioPlayer::State::stopped;
    std::chrono::microseconds position{0};
    // The catalogue's length until the player reports the decoded one.
    std::optional<std::chrono::milliseconds> length;
    double volume = 1.0;
    double rate = 1.0;
    std::optional<std::chrono::microseconds> selectionStart;
    std::optional<std::chrono::microseconds> selectionEnd;

    // The edit copy of the track set up.
    double editCopyProgress = 0.0;
    bool editCopyReady = false;
    bool editCopyFailed = false;
    // The player could not play the source.
    bool playbackFailed = false;
    // The listen of this arrival went out.
    bool listenSent = false;
};
