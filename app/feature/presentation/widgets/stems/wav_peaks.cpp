/*
 * Reduces the bytes of a WAV file to kPeakCount loudness values. It walks the chunks to find the
 * format and the samples, then takes the loudest first-channel sample from each run of frames.
 * Input it cannot use gives a list of the same length filled with kUnreadablePeak.
 */
#include "feature/presentation/widgets/stems/wav_peaks.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QList<double> unreadable()
{
    return QList<double>(kPeakCount, kUnreadablePeak);
}

} // namespace

QList<double> extractPeaks(QByteArrayView bytes)
{
    const char *d = bytes.data();
    const qint64 n = bytes.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return unreadable();

    // Defaults hold when "data" comes before any "fmt ".
    int channels = 2;
    int bits = 16;
    qint64 dataStart = -1;
    qint64 dataSize = 0;
    qint64 p = 12;
    while (p + 8 <= n) {
        const quint32 size = qFromLittleEndian<quint32>(d + p + 4);
        if (std::memcmp(d + p, "fmt ", 4) == 0) {
            if (p + 24 <= n) {
                channels = qFromLittleEndian<quint16>(d + p + 10);
                bits = qFromLittleEndian<quint16>(d + p + 22);
            }
        } else if (std::memcmp(d + p, "data", 4) == 0) {
            dataStart = p + 8;
            dataSize = size;
            break;
        }
        // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14. The 64-bit
        // sum cannot wrap on a huge size.
        p += 8 + qint64(size) + qint64(size % 2);
    }
    if (dataStart < 0 || bits != 16 || channels < 1)
        return unreadable();

    const qint64 frameBytes = qint64(channels) * 2;
    const qint64 frames = dataSize / frameBytes;
    if (frames <= 0)
        return unreadable();
    // Rounded up so that kPeakCount steps cover all frames. One frame more than kPeakCount gives a
    // step of 2, and the entries past the last frame stay 0.
    const qint64 step = std::clamp<qint64>((frames + kPeakCount - 1) / kPeakCount, 1, frames);

    QList<double> peaks(kPeakCount, 0.0);
    // The data chunk may announce more than the bytes hold; reading stops at the real end.
    const qint64 available = n - dataStart;
    // A frame counts once its first sample is complete: 6 bytes with 4-byte frames give 2.
    const qint64 readable = available >= 2 ? (available - 2) / frameBytes + 1 : 0;
    for (int i = 0; i < kPeakCount; ++i) {
        const qint64 first = step * i;
        if (first >= frames)
            break;
        const qint64 end = std::min({step * (i + 1), frames, readable});
        int loudest = 0;
        const char *s = d + dataStart + first * frameBytes;
        for (qint64 f = first; f < end; ++f, s += frameBytes) {
            // Widened to int first, since 32768, the magnitude of the lowest sample, does not fit
            // 16 bits.
            const int v = std::abs(int(qFromLittleEndian<qint16>(s)));
            loudest = std::max(loudest, v);
        }
        peaks[i] = std::clamp(loudest / 32768.0, kQuietestPeak, 1.0);
    }
    return peaks;
}
