#pragma once

// What the catalogue needs to know of an audio file, from one decode: its format, the
// waveform peaks and, for music, an estimated tempo. Decodes in this process with the FFmpeg
// libraries, so many files can be analysed at once on worker threads. Results can be kept
// in a folder by the file's content hash, so a file analysed once is never decoded again.

#include <QList>
#include <QString>

#include <optional>

struct AudioAnalysis {
    qint64 durationMs = 0;
    int sampleRate = 0;
    int channels = 0;
    int bitdepth = 0;
    qint64 bitRate = 0;
    QList<int> peaks; // 0 to 100, about ten bars a second
    double bpm = 0;   // 0 when not estimated
};

// Thread-safe; `withTempo` estimates the tempo from the same decode.
std::optional<AudioAnalysis> analyseAudio(const QString &path, bool withTempo, QString *error);

// The analysis of a file, from `cacheDir` when a file with the same content was analysed
// before (with the tempo when asked), else made and stored there. An empty `cacheDir`
// keeps nothing. Thread-safe.
std::optional<AudioAnalysis> analyseAudioCached(const QString &path, bool withTempo,
                                                const QString &cacheDir, QString *error);

// Tempo in beats a minute from mono samples at `rate`, 0 when no beat stands out. Pure.
double estimateTempo(const QList<float> &samples, int rate);
// `bars` peaks (0 to 100, the loudest 100) of 16-bit samples. Pure.
QList<int> peaksOf(const qint16 *samples, qsizetype count, int bars);
