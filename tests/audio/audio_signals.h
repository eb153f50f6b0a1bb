#pragma once

// Known signals for the tests that listen: written as WAV files, compared against recordings.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace audiotest {

// Interleaved stereo float.
using Samples = std::vector<float>;

inline Samples tone(double seconds, double hz, float amplitude, int rate = 48000) {
    const auto frames = std::size_t(seconds * rate);
    Samples s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return s;
}

// Noise that never repeats, so a stretch of it has one place in the whole.
inline Samples noise(double seconds, float amplitude, unsigned seed, int rate = 48000) {
    const auto frames = std::size_t(seconds * rate);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> spread(-amplitude, amplitude);
    Samples s(frames * 2);
    for (auto &v : s)
        v = spread(generator);
    return s;
}

// 32-bit float WAV: the decoder hands these samples over unchanged.
inline bool writeWav(const QString &path, const Samples &s, int rate = 48000) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto dataBytes = std::uint32_t(s.size() * sizeof(float));
    QByteArray h;
    auto put32 = [&h](std::uint32_t v) { h.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&h](std::uint16_t v) { h.append(reinterpret_cast<const char *>(&v), 2); };
    h.append("RIFF");
    put32(36 + dataBytes);
    h.append("WAVEfmt ");
    put32(16);
    put16(3);
    put16(2);
    put32(std::uint32_t(rate));
    put32(std::uint32_t(rate * 8));
    put16(8);
    put16(32);
    h.append("data");
    put32(dataBytes);
    file.write(h);
    file.write(reinterpret_cast<const char *>(s.data()), qint64(dataBytes));
    return true;
}

// First frame from `fromFrame` whose left or right sample exceeds `threshold`; -1 when none.
inline std::int64_t firstSound(const Samples &s, std::int64_t fromFrame = 0,
                               float threshold = 1e-3f) {
    for (std::size_t i = std::size_t(2 * fromFrame); i < s.size(); ++i)
        if (std::fabs(s[i]) > threshold)
            return std::int64_t(i / 2);
    return -1;
}

// Sum of squared differences between `length` frames of a at `aStart` and b at `bStart`,
// divided by the energy of b's stretch: 0 is identical, 1 is as different as silence.
inline double mismatch(const Samples &a, std::int64_t aStart, const Samples &b, std::int64_t bStart,
                       std::int64_t length) {
    double diff = 0, energy = 0;
    for (std::int64_t i = 0; i < 2 * length; ++i) {
        const double x = a[std::size_t(2 * aStart + i)];
        const double y = b[std::size_t(2 * bStart + i)];
        diff += (x - y) * (x - y);
        energy += y * y;
    }
    return energy > 0 ? diff / energy : (diff > 0 ? 1.0 : 0.0);
}

// The offset into `reference` where `length` frames of `recording` from `recStart` fit best,
// searched over [from, to]; the offset and its mismatch.
inline std::pair<std::int64_t, double> bestFit(const Samples &recording, std::int64_t recStart,
                                               const Samples &reference, std::int64_t from,
                                               std::int64_t to, std::int64_t length) {
    std::pair<std::int64_t, double> best{-1, std::numeric_limits<double>::max()};
    const auto refFrames = std::int64_t(reference.size() / 2);
    for (std::int64_t offset = std::max<std::int64_t>(0, from);
         offset <= to && offset + length <= refFrames; ++offset) {
        const double m = mismatch(recording, recStart, reference, offset, length);
        if (m < best.second)
            best = {offset, m};
    }
    return best;
}

// Where the recording's stretch of `length` frames from `recStart` lies in the reference: the
// offset with the least mismatch, searched over the whole reference with a short window first.
inline std::pair<std::int64_t, double> locate(const Samples &recording, std::int64_t recStart,
                                              const Samples &reference, std::int64_t length) {
    constexpr std::int64_t kWindow = 64;
    const auto coarse =
        bestFit(recording, recStart, reference, 0, std::int64_t(reference.size() / 2), kWindow);
    if (coarse.first < 0)
        return coarse;
    return {coarse.first, mismatch(recording, recStart, reference, coarse.first, length)};
}

// How a recording holds a reference, block by block (50 ms each): blocks found sample-exact,
// out of all, and where the first found block puts the reference's `refStart`. A busy sound
// server now and then renders a gap (an underrun on its side, or its monitor dropping data);
// the blocks around it are then found shifted or not at all, which a share tolerates, while
// wrong, missing, shifted or unsummed sound matches no block at all.
struct Match {
    int found = 0;
    int blocks = 0;
    std::int64_t firstAt = -1;
};

inline Match matchBlocks(const Samples &recording, std::int64_t recStart, const Samples &reference,
                         std::int64_t refStart, std::int64_t frames) {
    constexpr std::int64_t kBlock = 2400;
    constexpr std::int64_t kWindow = 64;
    constexpr std::int64_t kReach = 4800;
    Match match;
    std::int64_t drift = 0;
    const auto recFrames = std::int64_t(recording.size() / 2);
    for (std::int64_t b = 0; b + kBlock <= frames && recStart + b + kBlock <= recFrames;
         b += kBlock) {
        ++match.blocks;
        const std::int64_t expected = refStart + b + drift;
        const auto coarse = bestFit(recording, recStart + b, reference, expected - kReach,
                                    expected + kReach, kWindow);
        if (coarse.first < 0 ||
            mismatch(recording, recStart + b, reference, coarse.first, kBlock) > 1e-4)
            continue;
        ++match.found;
        drift = coarse.first - (refStart + b);
        if (match.firstAt < 0)
            match.firstAt = coarse.first - b;
    }
    return match;
}

} // namespace audiotest
