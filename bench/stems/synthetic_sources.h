#pragma once

// Five synthetic sources that match what each stem is meant to hold: drum hits (short
// broadband bursts, centred), a bass line (low tones, centred), a guitar (plucked harmonic
// notes, panned left), a piano (decaying harmonic chords, panned right) and a pad ("other":
// sustained mid tones, centred).
#include "wav_file.h"

#include <array>
#include <cmath>
#include <numbers>
#include <random>

inline std::array<PcmAudio, 5> syntheticSources(int seconds, int rate = 48000)
{
    std::array<PcmAudio, 5> out;
    const qint64 frames = qint64(seconds) * rate;
    for (auto &a : out) {
        a.sampleRate = rate;
        a.channels = 2;
        a.samples.assign(size_t(frames * 2), 0.0f);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1, 1);
    const double pi2 = 2 * std::numbers::pi;
    const double beat = 0.5; // 120 bpm
    const double bassNotes[] = {55.0, 65.41, 73.42, 49.0};
    const double guitarNotes[] = {329.63, 392.0, 440.0, 493.88, 587.33};
    const double pianoChords[][3] = {{261.63, 329.63, 392.0}, {220.0, 261.63, 329.63}, {293.66, 349.23, 440.0}};
    for (qint64 t = 0; t < frames; ++t) {
        const double sec = double(t) / rate;
        const double inBeat = std::fmod(sec, beat);
        const int beatIndex = int(sec / beat);
        // Drums: kick-like burst every beat, snare-like on the off beat.
        double drum = 0.6 * std::exp(-inBeat / 0.01) * noise(rng);
        if (beatIndex % 2 == 1)
            drum += 0.3 * std::exp(-inBeat / 0.03) * noise(rng);
        // Bass: one note per two beats.
        const double bassHz = bassNotes[(beatIndex / 2) % 4];
        const double bass = 0.35 * std::sin(pi2 * bassHz * sec);
        // Guitar: a plucked note per beat with harmonics, left.
        const double gHz = guitarNotes[beatIndex % 5];
        double guitar = 0;
        for (int h = 1; h <= 4; ++h)
            guitar += 0.12 / h * std::sin(pi2 * gHz * h * sec);
        guitar *= std::exp(-inBeat / 0.35);
        // Piano: a chord per two beats, right.
        const double inBar = std::fmod(sec, 2 * beat);
        double piano = 0;
        for (double hz : pianoChords[(beatIndex / 2) % 3])
            for (int h = 1; h <= 3; ++h)
                piano += 0.07 / h * std::sin(pi2 * hz * h * sec);
        piano *= std::exp(-inBar / 0.6);
        // Pad: sustained fifths, centred.
        const double pad = 0.08 * (std::sin(pi2 * 523.25 * sec) + std::sin(pi2 * 783.99 * sec)) * (0.7 + 0.3 * std::sin(pi2 * 0.2 * sec));
        const double values[5][2] = {{drum, drum}, {bass, bass}, {guitar, 0.1 * guitar}, {0.1 * piano, piano}, {pad, pad}};
        for (int s = 0; s < 5; ++s) {
            out[size_t(s)].samples[size_t(2 * t)] = float(values[s][0]);
            out[size_t(s)].samples[size_t(2 * t + 1)] = float(values[s][1]);
        }
    }
    return out;
}

inline PcmAudio mixOf(const std::array<PcmAudio, 5> &sources)
{
    PcmAudio mix = sources[0];
    for (size_t s = 1; s < sources.size(); ++s)
        for (size_t i = 0; i < mix.samples.size(); ++i)
            mix.samples[i] += sources[s].samples[i];
    return mix;
}
