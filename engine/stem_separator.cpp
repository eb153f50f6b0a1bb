#include "stem_separator.h"

#include "fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

constexpr float kTiny = 1e-12f;
// Sum of the squared periodic Hann window over four frames a quarter apart.
constexpr float kOverlapGain = 1.5f;

float ramp(double x, double start, double full)
{
    if (x <= start)
        return 0.0f;
    if (x >= full)
        return 1.0f;
    return float((x - start) / (full - start));
}

// A small sorted window for running medians: one insertion and one removal per step instead
// of a selection over the whole window. Its median is the element nth_element would pick.
class SortedWindow
{
public:
    void clear() { m_size = 0; }
    void insert(float x)
    {
        int i = m_size++;
        while (i > 0 && m_values[i - 1] > x) {
            m_values[i] = m_values[i - 1];
            --i;
        }
        m_values[i] = x;
    }
    void erase(float x)
    {
        int i = 0;
        while (i < m_size - 1 && m_values[i] != x)
            ++i;
        for (; i < m_size - 1; ++i)
            m_values[i] = m_values[i + 1];
        --m_size;
    }
    float median() const { return m_values[m_size / 2]; }

private:
    float m_values[256];
    int m_size = 0;
};

std::atomic<std::uint64_t> g_segments{0};

struct Geometry
{
    int frameSize = 0;
    int hop = 0;
    int bins = 0;
    int frames = 0;
    std::int64_t length = 0;

    // Frame g covers samples [g * hop - (frameSize - hop), g * hop + hop), so every sample is
    // covered by exactly four frames.
    std::int64_t frameStart(int g) const { return std::int64_t(g) * hop - (frameSize - hop); }
};

Geometry geometryFor(const PcmAudio &mix, int frameSize)
{
    Geometry g;
    g.frameSize = frameSize;
    g.hop = frameSize / 4;
    g.bins = frameSize / 2 + 1;
    g.length = mix.frames();
    g.frames = g.length > 0 ? int((g.length - 1 + frameSize - g.hop) / g.hop) + 1 : 0;
    return g;
}

} // namespace

void HeuristicMasks::masks(const SpectraView &view, int frame, float *masks) const
{
    const int bins = view.bins;
    const int radiusT = std::min(m_settings.medianFrames / 2, 127);
    const int radiusF = std::min(m_settings.medianBins / 2, 127);

    // The harmonic estimate (median over time, per bin) of every frame the worker holds is
    // computed once, on the first frame asked of a segment.
    thread_local std::uint64_t cachedSegment = 0;
    thread_local std::vector<float> harmonic;
    thread_local SortedWindow window;
    const int held = view.lastFrame - view.firstFrame + 1;
    if (cachedSegment != view.segment) {
        cachedSegment = view.segment;
        harmonic.resize(size_t(held) * bins);
        for (int k = 0; k < bins; ++k) {
            window.clear();
            for (int g = view.firstFrame; g <= std::min(view.lastFrame, view.firstFrame + radiusT); ++g)
                window.insert(view.magnitude(g)[k]);
            for (int f = view.firstFrame; f <= view.lastFrame; ++f) {
                harmonic[size_t(f - view.firstFrame) * bins + k] = window.median();
                if (f + radiusT + 1 <= view.lastFrame)
                    window.insert(view.magnitude(f + radiusT + 1)[k]);
                if (f - radiusT >= view.firstFrame)
                    window.erase(view.magnitude(f - radiusT)[k]);
            }
        }
    }

    const float *mag = view.magnitude(frame);
    const float *harm = harmonic.data() + size_t(frame - view.firstFrame) * bins;
    const std::complex<float> *left = view.left(frame);
    const std::complex<float> *right = view.right(frame);
    const double binHz = double(view.sampleRate) / view.frameSize;
    window.clear();
    for (int j = 0; j <= std::min(bins - 1, radiusF); ++j)
        window.insert(mag[j]);
    for (int k = 0; k < bins; ++k) {
        const float percussive = window.median();
        if (k + radiusF + 1 < bins)
            window.insert(mag[k + radiusF + 1]);
        if (k - radiusF >= 0)
            window.erase(mag[k - radiusF]);
        const float h2 = harm[k] * harm[k];
        const float p2 = percussive * percussive;
        const float drums = p2 / (p2 + h2 + kTiny);
        const double hz = k * binHz;
        const float bassShare = 1.0f - ramp(hz, m_settings.bassFullHz, m_settings.bassZeroHz);
        const float tonal = 1.0f - drums;
        const float rest = tonal * (1.0f - bassShare);
        const float l = std::abs(left[k]);
        const float r = std::abs(right[k]);
        const double pan = (r - l) / (r + l + kTiny);
        masks[0 * bins + k] = drums;
        masks[1 * bins + k] = tonal * bassShare;
        masks[2 * bins + k] = rest * ramp(-pan, m_settings.panStart, m_settings.panFull);
        masks[3 * bins + k] = rest * ramp(pan, m_settings.panStart, m_settings.panFull);
    }
}

std::array<std::vector<float>, kMaskedStemCount>
resynthesise(const PcmAudio &mix, const MaskProvider &provider, const SeparatorSettings &settings,
             const std::function<void(double)> &progress)
{
    const Geometry geo = geometryFor(mix, settings.frameSize);
    const int channels = mix.channels;
    std::array<std::vector<float>, kMaskedStemCount> out;
    for (auto &stem : out)
        stem.assign(mix.samples.size(), 0.0f);
    if (geo.frames == 0 || channels < 1)
        return out;

    std::vector<float> window(size_t(geo.frameSize));
    for (int i = 0; i < geo.frameSize; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / geo.frameSize));

    const int segmentFrames = std::max(1, settings.segmentFrames);
    const int segments = (geo.frames + segmentFrames - 1) / segmentFrames;
    const int context = provider.contextFrames();
    std::atomic<int> nextSegment{0};
    std::atomic<int> doneSegments{0};
    std::mutex mergeLock;

    auto worker = [&] {
        const Fft fft(geo.frameSize);
        const int N = geo.frameSize;
        std::vector<std::complex<float>> buffer(static_cast<size_t>(N));
        std::vector<float> masks(size_t(kMaskedStemCount * geo.bins));
        std::vector<std::vector<std::complex<float>>> lefts, rights;
        std::vector<std::vector<float>> mags;
        for (;;) {
            const int segment = nextSegment.fetch_add(1);
            if (segment >= segments)
                return;
            const int f0 = segment * segmentFrames;
            const int f1 = std::min(geo.frames, f0 + segmentFrames);
            const int a = std::max(0, f0 - context);
            const int b = std::min(geo.frames, f1 + context);
            const int held = b - a;
            lefts.resize(size_t(held));
            rights.resize(size_t(held));
            mags.resize(size_t(held));
            for (int g = a; g < b; ++g) {
                // Both channels in one complex transform: left as the real part, right as the
                // imaginary part; a mono mixture is its own right channel.
                const std::int64_t start = geo.frameStart(g);
                for (int i = 0; i < N; ++i) {
                    const std::int64_t t = start + i;
                    float l = 0, r = 0;
                    if (t >= 0 && t < geo.length) {
                        const float *frame = mix.samples.data() + t * channels;
                        l = frame[0];
                        r = channels > 1 ? frame[1] : l;
                    }
                    buffer[size_t(i)] = {l * window[size_t(i)], r * window[size_t(i)]};
                }
                fft.forward(buffer.data());
                auto &L = lefts[size_t(g - a)];
                auto &R = rights[size_t(g - a)];
                auto &M = mags[size_t(g - a)];
                L.resize(size_t(geo.bins));
                R.resize(size_t(geo.bins));
                M.resize(size_t(geo.bins));
                for (int k = 0; k < geo.bins; ++k) {
                    const std::complex<float> z = buffer[size_t(k)];
                    const std::complex<float> zc = std::conj(buffer[size_t((N - k) % N)]);
                    const std::complex<float> lk = (z + zc) * 0.5f;
                    const std::complex<float> d = (z - zc) * 0.5f;
                    const std::complex<float> rk{d.imag(), -d.real()}; // d / i
                    L[size_t(k)] = lk;
                    R[size_t(k)] = rk;
                    M[size_t(k)] = std::sqrt(std::norm(lk) + std::norm(rk));
                }
            }
            SpectraView view;
            view.segment = g_segments.fetch_add(1) + 1;
            view.firstFrame = a;
            view.lastFrame = b - 1;
            view.bins = geo.bins;
            view.frameSize = N;
            view.sampleRate = mix.sampleRate;
            view.leftSpectra = &lefts;
            view.rightSpectra = &rights;
            view.magnitudes = &mags;

            const std::int64_t localStart = geo.frameStart(f0);
            const std::int64_t localLength = std::int64_t(f1 - f0 - 1) * geo.hop + N;
            std::array<std::vector<float>, kMaskedStemCount> local;
            for (auto &l : local)
                l.assign(size_t(localLength * 2), 0.0f);
            const float scale = 1.0f / (float(N) * kOverlapGain);
            for (int f = f0; f < f1; ++f) {
                provider.masks(view, f, masks.data());
                const auto &L = lefts[size_t(f - a)];
                const auto &R = rights[size_t(f - a)];
                for (int s = 0; s < kMaskedStemCount; ++s) {
                    const float *m = masks.data() + s * geo.bins;
                    for (int k = 0; k < geo.bins; ++k) {
                        const std::complex<float> lk = L[size_t(k)] * m[k];
                        const std::complex<float> rk = R[size_t(k)] * m[k];
                        buffer[size_t(k)] = {lk.real() - rk.imag(), lk.imag() + rk.real()};
                        if (k > 0 && k < N / 2) {
                            buffer[size_t(N - k)] = {lk.real() + rk.imag(), rk.real() - lk.imag()};
                        }
                    }
                    fft.inverse(buffer.data());
                    float *dst = local[size_t(s)].data() + std::int64_t(f - f0) * geo.hop * 2;
                    for (int i = 0; i < N; ++i) {
                        const float w = window[size_t(i)] * scale;
                        dst[2 * i] += buffer[size_t(i)].real() * w;
                        dst[2 * i + 1] += buffer[size_t(i)].imag() * w;
                    }
                }
            }
            {
                const std::lock_guard guard(mergeLock);
                const std::int64_t from = std::max<std::int64_t>(0, localStart);
                const std::int64_t to = std::min(geo.length, localStart + localLength);
                for (int s = 0; s < kMaskedStemCount; ++s) {
                    float *dst = out[size_t(s)].data();
                    const float *src = local[size_t(s)].data();
                    for (std::int64_t t = from; t < to; ++t) {
                        const std::int64_t i = t - localStart;
                        for (int c = 0; c < channels; ++c)
                            dst[t * channels + c] += src[2 * i + std::min(c, 1)];
                    }
                }
            }
            const int done = doneSegments.fetch_add(1) + 1;
            if (progress)
                progress(double(done) / segments);
        }
    };

    const int threads = std::clamp(settings.threads, 1, std::max(1, segments));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (auto &t : pool)
        t.join();
    return out;
}

std::array<std::vector<std::int16_t>, kStemCount>
quantiseStems(const PcmAudio &mix, const std::array<std::vector<float>, kMaskedStemCount> &stems)
{
    std::array<std::vector<std::int16_t>, kStemCount> out;
    const size_t n = mix.samples.size();
    for (auto &stem : out)
        stem.resize(n);
    for (size_t i = 0; i < n; ++i) {
        int rest = toInt16(mix.samples[i]);
        for (int s = 0; s < kMaskedStemCount; ++s) {
            const std::int16_t v = toInt16(stems[size_t(s)][i]);
            out[size_t(s)][i] = v;
            rest -= v;
        }
        out[kStemCount - 1][i] = std::int16_t(std::clamp(rest, -32768, 32767));
    }
    return out;
}

std::array<std::vector<std::int16_t>, kStemCount>
separateStems(const PcmAudio &mix, const SeparatorSettings &settings,
              const std::function<void(double)> &progress)
{
    const HeuristicMasks masks(settings);
    return quantiseStems(mix, resynthesise(mix, masks, settings, progress));
}
