// extractPeaks on a warm 5-minute stereo 16-bit WAV held in memory, against a plain pass that
// reads the same first-channel samples (the memory-bound floor) in the same run.
#include "feature/data/stems/wav_peaks.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Writes the WAV by hand: a 44-byte head, then 48000 frames x 300 s x 4 bytes = 57,600,000 bytes
// of samples. The buffer starts uninitialised, so the head fields and the sample loop together
// must cover every byte.
QByteArray fiveMinuteWav()
{
    const int rate = 48000, channels = 2, seconds = 300;
    const qint64 frames = qint64(rate) * seconds;
    const quint32 dataBytes = quint32(frames * channels * 2);
    QByteArray out(44 + qsizetype(dataBytes), Qt::Uninitialized);
    char *p = out.data();
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(channels, p + 22);
    qToLittleEndian<quint32>(rate, p + 24);
    qToLittleEndian<quint32>(rate * channels * 2, p + 28);
    qToLittleEndian<quint16>(channels * 2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    auto *s = reinterpret_cast<qint16 *>(p + 44);
    // The sum peaks at about 12000 + 96 * 30 = 14880, so the cast to qint16 stays in range.
    for (qint64 i = 0; i < frames * channels; ++i)
        s[i] = qint16(12000 * std::sin(i * 0.001) + (i % 97) * 30);
    return out;
}

// Skips the 44-byte head and steps by whole 4-byte frames. Widening to int before abs keeps a
// sample of -32768 valid.
int baseline(const QByteArray &wav)
{
    const auto *s = reinterpret_cast<const qint16 *>(wav.constData() + 44);
    const qint64 n = (wav.size() - 44) / 4;
    int loudest = 0;
    for (qint64 i = 0; i < n; ++i)
        loudest = std::max(loudest, std::abs(int(s[2 * i])));
    return loudest;
}

// Keeps the fastest run, since other load on the machine can only make a run slower. With no runs
// it would return the starting 1e9.
template<typename F>
double bestSeconds(int runs, F &&f)
{
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main()
{
    const QByteArray wav = fiveMinuteWav();
    // Volatile sinks use each result, so the compiler cannot drop the measured work.
    volatile double sink = 0;
    volatile int sinkInt = 0;
    extractPeaks(wav); // warm
    const double peaks = bestSeconds(15, [&] { sink = sink + extractPeaks(wav).at(100); });
    const double floor = bestSeconds(15, [&] { sinkInt = sinkInt + baseline(wav); });
    // Decimal gigabytes: 0.0576 for this file, so the 1 GB/s goal allows about 57.6 ms per call.
    const double gb = wav.size() / 1e9;
    std::printf("extractPeaks, 5-minute stereo 16-bit WAV (%.1f MB), best of 15 warm runs\n", wav.size() / 1e6);
    std::printf("  extractPeaks          %8.2f ms  %6.2f GB/s\n", peaks * 1e3, gb / peaks);
    std::printf("  plain first-channel   %8.2f ms  %6.2f GB/s  (baseline)\n", floor * 1e3, gb / floor);
    std::printf("  ratio extractPeaks / baseline time: %.2f   goal >= 1 GB/s: %s\n", peaks / floor,
                gb / peaks >= 1.0 ? "met" : "NOT met");
    return 0;
}
