// Separation quality on a synthetic five-source mixture: signal-to-distortion ratio per stem
// (dB) for the engine, side by side with the unchanged mixture as every stem and with ideal
// ratio masks computed from the true sources (the best any mask of this STFT can do).
#include "stem_separator.h"
#include "synthetic_sources.h"

#include "fft.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Compares sample by sample over the reference's length, so the estimate must be at least as long.
// An estimate at half the right level leaves a quarter of the power as error, which gives about 6
// dB. The two small terms keep the result finite for silence or a perfect match.
double sdr(const std::vector<float> &reference, const std::vector<float> &estimate)
{
    double signal = 0, error = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - estimate[i];
        error += d * d;
    }
    return 10 * std::log10((signal + 1e-12) / (error + 1e-12));
}

// Ideal ratio masks: each source's share of the power in each bin, from the true sources.
class OracleMasks : public MaskProvider
{
public:
    // Keeps a reference to the sources, not a copy, so the array must outlive this object.
    OracleMasks(const std::array<PcmAudio, 5> &sources, int frameSize)
        : m_sources(sources)
        , m_frameSize(frameSize)
    {}
    int contextFrames() const override { return 0; }
    void masks(const SpectraView &view, int frame, float *masks) const override
    {
        // One transform and one buffer per thread, reused from frame to frame, so concurrent calls
        // do not share scratch space.
        thread_local Fft fft(m_frameSize);
        thread_local std::vector<std::complex<float>> buffer;
        const int N = m_frameSize, hop = N / 4, bins = view.bins;
        buffer.resize(size_t(N));
        std::vector<double> power(size_t(5 * bins));
        // Frame 0 begins N - hop samples before the audio: with N = 4096 it starts at -3072 and
        // reaches only the first 1024 samples. Positions outside the track count as silence below.
        const std::int64_t start = std::int64_t(frame) * hop - (N - hop);
        const std::int64_t length = m_sources[0].frames();
        for (int s = 0; s < 5; ++s) {
            for (int i = 0; i < N; ++i) {
                const std::int64_t t = start + i;
                const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N);
                float l = 0, r = 0;
                if (t >= 0 && t < length) {
                    l = m_sources[size_t(s)].samples[size_t(2 * t)];
                    r = m_sources[size_t(s)].samples[size_t(2 * t + 1)];
                }
                // Left goes in as the real part and right as the imaginary part, so one transform
                // serves both channels.
                buffer[size_t(i)] = {float(l * w), float(r * w)};
            }
            fft.forward(buffer.data());
            for (int k = 0; k < bins; ++k) {
                const auto z = buffer[size_t(k)];
                // The mirrored bin separates the channels again: half the sum is the left
                // spectrum, half the difference is the right one times i, which does not change
                // its power. The modulo maps bin 0 onto itself.
                const auto zc = std::conj(buffer[size_t((N - k) % N)]);
                power[size_t(s * bins + k)] = std::norm((z + zc) * 0.5f) + std::norm((z - zc) * 0.5f);
            }
        }
        for (int k = 0; k < bins; ++k) {
            // The tiny start value avoids dividing by zero in a silent bin, where the masks become
            // 0.
            double total = 1e-20;
            for (int s = 0; s < 5; ++s)
                total += power[size_t(s * bins + k)];
            // The total covers all five sources although only the first kMaskedStemCount get a
            // mask. Powers of 3 and 1 with the rest silent give masks of 0.75 and 0.25.
            for (int s = 0; s < kMaskedStemCount; ++s)
                masks[s * bins + k] = float(power[size_t(s * bins + k)] / total);
        }
    }

private:
    const std::array<PcmAudio, 5> &m_sources;
    int m_frameSize;
};

// Maps 16-bit samples back to the float scale of the sources, so 16384 becomes 0.5 and -32768
// becomes -1.
std::array<std::vector<float>, 5> asFloats(const std::array<std::vector<std::int16_t>, 5> &stems)
{
    std::array<std::vector<float>, 5> out;
    for (size_t s = 0; s < 5; ++s) {
        out[s].resize(stems[s].size());
        for (size_t i = 0; i < stems[s].size(); ++i)
            out[s][i] = stems[s][i] / 32768.0f;
    }
    return out;
}

} // namespace

int main()
{
    const auto sources = syntheticSources(20);
    const PcmAudio mix = mixOf(sources);
    SeparatorSettings settings;
    const auto engine = asFloats(separateStems(mix, settings));
    // The oracle is quantised like the engine's output, so both carry 16-bit rounding. Its masks
    // must use the same frame size as the resynthesis.
    const auto oracle = asFloats(quantiseStems(mix, resynthesise(mix, OracleMasks(sources, settings.frameSize), settings)));
    std::printf("SDR per stem (dB), synthetic five-source mixture, 20 s of 48 kHz stereo\n");
    std::printf("  %-8s %12s %10s %14s\n", "stem", "mixture", "engine", "oracle masks");
    double sums[3] = {0, 0, 0};
    // One index serves the sources, both results and the stem names, so all must keep the same
    // order.
    for (size_t s = 0; s < 5; ++s) {
        const double base = sdr(sources[s].samples, mix.samples);
        const double ours = sdr(sources[s].samples, engine[s]);
        const double best = sdr(sources[s].samples, oracle[s]);
        sums[0] += base;
        sums[1] += ours;
        sums[2] += best;
        std::printf("  %-8s %12.2f %10.2f %14.2f\n", kStemKeys[s], base, ours, best);
    }
    std::printf("  %-8s %12.2f %10.2f %14.2f\n", "mean", sums[0] / 5, sums[1] / 5, sums[2] / 5);
    return 0;
}
