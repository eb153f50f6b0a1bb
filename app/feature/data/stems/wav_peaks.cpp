#include "feature/data/stems/wav_peaks.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QList<double> unreadable()
{
    return QList<double>(kPeakCount, kUnreadablePeak);
}

// The loudest first-channel magnitude over `count` frames of `stride` samples each. The
// largest and smallest values are tracked instead of magnitudes, which keeps the loop simple
// enough for the compiler to vectorise for the common strides.
template<int Stride>
int loudestFixed(const char *bytes, qint64 count)
{
    int high = 0;
    int low = 0;
    for (qint64 f = 0; f < count; ++f) {
        qint16 v;
        std::memcpy(&v, bytes + f * Stride * 2, 2);
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            v = qFromLittleEndian(v);
        high = std::max(high, int(v));
        low = std::min(low, int(v));
    }
    return std::max(high, -low);
}

int loudest(const char *bytes, qint64 count, int channels)
{
    switch (channels) {
    case 1:
        return loudestFixed<1>(bytes, count);
    case 2:
        return loudestFixed<2>(bytes, count);
    default:
        break;
    }
    int best = 0;
    for (qint64 f = 0; f < count; ++f)
        best = std::max(best, std::abs(int(qFromLittleEndian<qint16>(bytes + f * channels * 2))));
    return best;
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
        p += 8 + qint64(size) + qint64(size % 2);
    }
    if (dataStart < 0 || bits != 16 || channels < 1)
        return unreadable();

    const qint64 frameBytes = qint64(channels) * 2;
    const qint64 frames = dataSize / frameBytes;
    if (frames <= 0)
        return unreadable();
    const qint64 step = std::clamp<qint64>((frames + kPeakCount - 1) / kPeakCount, 1, frames);

    QList<double> peaks(kPeakCount, 0.0);
    // The data chunk may announce more than the bytes hold; reading stops at the real end.
    const qint64 available = n - dataStart;
    const qint64 readable = available >= 2 ? (available - 2) / frameBytes + 1 : 0;
    for (int i = 0; i < kPeakCount; ++i) {
        const qint64 first = step * i;
        if (first >= frames)
            break;
        const qint64 end = std::min({step * (i + 1), frames, readable});
        const int peak = end > first ? loudest(d + dataStart + first * frameBytes, end - first, channels) : 0;
        peaks[i] = std::clamp(peak / 32768.0, kQuietestPeak, 1.0);
    }
    return peaks;
}
