#pragma once

// Peaks of a stem's WAV bytes for its bar waveform: the loudest first-channel sample of each
// of 260 equal slices. Only 16-bit RIFF/WAVE is read; anything else draws flat.
#include <QByteArrayView>
#include <QList>

inline constexpr int kPeakCount = 260;
inline constexpr double kUnreadablePeak = 0.05;
inline constexpr double kQuietestPeak = 0.03;

QList<double> extractPeaks(QByteArrayView bytes);
