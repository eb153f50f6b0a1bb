/*
 * Splits a mixture into masked stems and a remainder. Frames are processed in segments: windowed,
 * transformed, weighted by a MaskProvider, transformed back and overlap-added. resynthesise() does
 * this for a track held in memory; StreamingSeparator does it for samples as they are pushed and
 * needs finish() to release the tail. Both share SegmentWorker, segmentFrames() and
 * mergeSegment(). The last stem is the quantised mixture minus the quantised masked stems, so the
 * stems add up to the mixture unless that remainder had to be clamped.
 */
#include "stem_separator.h"

#include "fft.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

// Keeps the mask and pan divisions defined on silent bins, where they then give 0 instead of 0 /
// 0.
constexpr float kTiny = 1e-12f;
// Sum of the squared periodic Hann window over four frames a quarter apart.
constexpr float kOverlapGain = 1.5f;

// Rises linearly from 0 at `start` to 1 at `full`: with 200 and 400, x = 250 gives 0.25. When both
// are equal it is a step, since the two early returns then leave no x for the division.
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
    // Finds x by exact comparison, so it has to be a value inserted earlier; callers pass the same
    // stored magnitude again. The last slot is taken without comparing, as x can only be there by
    // then.
    void erase(float x)
    {
        int i = 0;
        while (i < m_size - 1 && m_values[i] != x)
            ++i;
        for (; i < m_size - 1; ++i)
            m_values[i] = m_values[i + 1];
        --m_size;
    }
    // For an even count this is the upper middle value: 3 for 1, 2, 3, 4. The window must not be
    // empty.
    float median() const { return m_values[m_size / 2]; }

private:
    // Callers cap the radius at 127, so a window has at most 255 values, plus the one inserted
    // before the oldest is removed: 256 in all.
    float m_values[256];
    int m_size = 0;
};

// Gives every segment run in the process its own id, starting at 1 because 0 marks the empty cache
// in HeuristicMasks::masks(). A repeated id would make a thread reuse the harmonic estimate of
// another segment.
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
    // The last frame is the last one starting at or before the final sample. For 5000 samples,
    // frame size 4096 and hop 1024: (4999 + 3072) / 1024 = 7, plus 1 makes 8 frames; frame 7
    // starts at 4096, while a frame 8 would start at 5120, past the end.
    g.frames = g.length > 0 ? int((g.length - 1 + frameSize - g.hop) / g.hop) + 1 : 0;
    return g;
}

} // namespace

// Compares two medians of the magnitude per bin: over time, where steady tones survive, and over
// frequency, where broadband hits survive. Their ratio gives the drums mask; the tonal rest is
// divided by frequency into bass and by stereo position into the other two. `masks` receives one
// run of `bins` values per stem, one run after the other.
void HeuristicMasks::masks(const SpectraView &view, int frame, float *masks) const
{
    const int bins = view.bins;
    // A setting of 17 gives radius 8 and a window of 17 frames; 16 gives the same, as the window
    // is always centred on its frame.
    const int radiusT = std::min(m_settings.medianFrames / 2, 127);
    const int radiusF = std::min(m_settings.medianBins / 2, 127);

    // The harmonic estimate (median over time, per bin) of every frame the worker holds is
    // computed once, on the first frame asked of a segment.
    thread_local std::uint64_t cachedSegment = 0;
    // Kept per thread rather than in the object, because this method is const and all workers call
    // it on one shared provider.
    thread_local std::vector<float> harmonic;
    thread_local SortedWindow window;
    const int held = view.lastFrame - view.firstFrame + 1;
    if (cachedSegment != view.segment) {
        cachedSegment = view.segment;
        harmonic.resize(size_t(held) * bins);
        for (int k = 0; k < bins; ++k) {
            window.clear();
            // Starts with the half window that exists at the first frame; windows shrink at the
            // edges instead of being padded. With radius 2 and frames 0 to 9, frame 0 sees 0 to 2
            // and frame 2 sees 0 to 4; then 5 enters and 0 leaves for frame 3.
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
    // The window still holds values from the time medians or from the previous frame.
    window.clear();
    for (int j = 0; j <= std::min(bins - 1, radiusF); ++j)
        window.insert(mag[j]);
    for (int k = 0; k < bins; ++k) {
        // Read before the window moves on: the insert and erase below prepare it for bin k + 1.
        const float percussive = window.median();
        if (k + radiusF + 1 < bins)
            window.insert(mag[k + radiusF + 1]);
        if (k - radiusF >= 0)
            window.erase(mag[k - radiusF]);
        const float h2 = harm[k] * harm[k];
        const float p2 = percussive * percussive;
        // A soft share of the squared estimates: percussive 3 against harmonic 1 gives 9 / 10,
        // equal estimates give one half.
        const float drums = p2 / (p2 + h2 + kTiny);
        const double hz = k * binHz;
        // Full bass up to bassFullHz, fading to none at bassZeroHz.
        const float bassShare = 1.0f - ramp(hz, m_settings.bassFullHz, m_settings.bassZeroHz);
        const float tonal = 1.0f - drums;
        const float rest = tonal * (1.0f - bassShare);
        const float l = std::abs(left[k]);
        const float r = std::abs(right[k]);
        // Runs from -1 for left only to 1 for right only: l = 1 and r = 3 give 0.5.
        const double pan = (r - l) / (r + l + kTiny);
        masks[0 * bins + k] = drums;
        masks[1 * bins + k] = tonal * bassShare;
        // Left-leaning bins go here and right-leaning ones to the next mask. With panStart at 0 or
        // above, a centred bin gets neither, and its share ends up in the last stem.
        masks[2 * bins + k] = rest * ramp(-pan, m_settings.panStart, m_settings.panFull);
        masks[3 * bins + k] = rest * ramp(pan, m_settings.panStart, m_settings.panFull);
    }
}

namespace {

// Periodic, so the division is by size and not size - 1; only then do the squared windows of four
// overlapping frames add up to the constant kOverlapGain.
std::vector<float> hannWindow(int size)
{
    std::vector<float> window(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size));
    return window;
}

// The part of the mixture a segment may read: samples [first, end) of a track of `length`
// samples (length is -1 while it is not known yet; samples past `end` are not needed then).
struct MixWindow
{
    const float *samples = nullptr; // the sample `first`, interleaved
    std::int64_t first = 0;
    std::int64_t end = 0;
    int channels = 0;
};

// What one segment adds to the four masked stems: two channels (left, right), interleaved,
// from the sample `start` on.
struct SegmentOutput
{
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::array<std::vector<float>, kMaskedStemCount> local;
};

// The work of one worker thread: its transform, scratch buffers and the spectra it holds.
class SegmentWorker
{
public:
    SegmentWorker(const Geometry &geo, const std::vector<float> &window)
        : m_geo(geo)
        , m_window(window)
        , m_fft(geo.frameSize)
        , m_buffer(size_t(geo.frameSize))
        , m_masks(size_t(kMaskedStemCount * geo.bins))
    {}

    // Frames [f0, f1), masked with the frames [a, b) around them in view. Every frame in
    // [a, b) lies inside the track, and every sample they cover inside `mix` (or the track).
    void run(const MixWindow &mix, std::int64_t length, int sampleRate, const MaskProvider &provider,
             int f0, int f1, int a, int b, SegmentOutput &out)
    {
        const int N = m_geo.frameSize;
        const int held = b - a;
        m_lefts.resize(size_t(held));
        m_rights.resize(size_t(held));
        m_mags.resize(size_t(held));
        for (int g = a; g < b; ++g) {
            // Both channels in one complex transform: left as the real part, right as the
            // imaginary part; a mono mixture is its own right channel.
            const std::int64_t start = m_geo.frameStart(g);
            for (int i = 0; i < N; ++i) {
                const std::int64_t t = start + i;
                float l = 0, r = 0;
                // Frames at either end of the track reach past it, and those samples count as
                // silence. The test also guards the pointer arithmetic below. Channels after the
                // second are not read.
                if (t >= 0 && t < length) {
                    const float *frame = mix.samples + (t - mix.first) * mix.channels;
                    l = frame[0];
                    r = mix.channels > 1 ? frame[1] : l;
                }
                m_buffer[size_t(i)] = {l * m_window[size_t(i)], r * m_window[size_t(i)]};
            }
            m_fft.forward(m_buffer.data());
            auto &L = m_lefts[size_t(g - a)];
            auto &R = m_rights[size_t(g - a)];
            auto &M = m_mags[size_t(g - a)];
            L.resize(size_t(m_geo.bins));
            R.resize(size_t(m_geo.bins));
            M.resize(size_t(m_geo.bins));
            for (int k = 0; k < m_geo.bins; ++k) {
                const std::complex<float> z = m_buffer[size_t(k)];
                // The spectrum of a real signal mirrors itself as conjugates, so bin k and the
                // conjugate of bin N - k separate the two channels: half their sum is the left,
                // half their difference divided by i the right. The modulo pairs bin 0 with
                // itself.
                const std::complex<float> zc = std::conj(m_buffer[size_t((N - k) % N)]);
                const std::complex<float> lk = (z + zc) * 0.5f;
                const std::complex<float> d = (z - zc) * 0.5f;
                const std::complex<float> rk{d.imag(), -d.real()}; // d / i
                L[size_t(k)] = lk;
                R[size_t(k)] = rk;
                // One magnitude for both channels: each mask value then scales left and right
                // alike, which keeps a sound's position within its stem.
                M[size_t(k)] = std::sqrt(std::norm(lk) + std::norm(rk));
            }
        }
        SpectraView view;
        view.segment = g_segments.fetch_add(1) + 1;
        view.firstFrame = a;
        view.lastFrame = b - 1;
        view.bins = m_geo.bins;
        view.frameSize = N;
        view.sampleRate = sampleRate;
        // The view points into this worker's buffers, so it is valid only until the next run().
        view.leftSpectra = &m_lefts;
        view.rightSpectra = &m_rights;
        view.magnitudes = &m_mags;

        out.start = m_geo.frameStart(f0);
        // Frames overlap, so each one after the first adds only a hop: two frames of 4096 with hop
        // 1024 cover 5120 samples.
        out.length = std::int64_t(f1 - f0 - 1) * m_geo.hop + N;
        for (auto &l : out.local)
            l.assign(size_t(out.length * 2), 0.0f);
        // Undoes the factor N of the unscaled transform pair and the gain of windowing twice, so
        // masks of 1 would give back the input.
        const float scale = 1.0f / (float(N) * kOverlapGain);
        for (int f = f0; f < f1; ++f) {
            provider.masks(view, f, m_masks.data());
            const auto &L = m_lefts[size_t(f - a)];
            const auto &R = m_rights[size_t(f - a)];
            for (int s = 0; s < kMaskedStemCount; ++s) {
                const float *m = m_masks.data() + s * m_geo.bins;
                for (int k = 0; k < m_geo.bins; ++k) {
                    const std::complex<float> lk = L[size_t(k)] * m[k];
                    const std::complex<float> rk = R[size_t(k)] * m[k];
                    // Packs both channels as left + i * right again, so one inverse transform
                    // yields left in the real and right in the imaginary part.
                    m_buffer[size_t(k)] = {lk.real() - rk.imag(), lk.imag() + rk.real()};
                    // The upper half is rebuilt from the conjugates. Bins 0 and N / 2 are their
                    // own mirrors; for k = 0 the index N - k would lie past the buffer.
                    if (k > 0 && k < N / 2)
                        m_buffer[size_t(N - k)] = {lk.real() + rk.imag(), rk.real() - lk.imag()};
                }
                m_fft.inverse(m_buffer.data());
                float *dst = out.local[size_t(s)].data() + std::int64_t(f - f0) * m_geo.hop * 2;
                for (int i = 0; i < N; ++i) {
                    const float w = m_window[size_t(i)] * scale;
                    dst[2 * i] += m_buffer[size_t(i)].real() * w;
                    dst[2 * i + 1] += m_buffer[size_t(i)].imag() * w;
                }
            }
        }
    }

private:
    // The geometry and the window are only referenced, so their owner has to outlive the worker.
    const Geometry &m_geo;
    const std::vector<float> &m_window;
    Fft m_fft;
    std::vector<std::complex<float>> m_buffer;
    std::vector<float> m_masks;
    std::vector<std::vector<std::complex<float>>> m_lefts, m_rights;
    std::vector<std::vector<float>> m_mags;
};

// Adds a segment's output to stems that hold the samples [first, first + size / channels).
void mergeSegment(const SegmentOutput &segment, std::int64_t length, int channels,
                  std::array<std::vector<float>, kMaskedStemCount> &stems, std::int64_t first)
{
    // Segment output may start before sample 0 and run past the end of the track; both overhangs
    // are cut off.
    const std::int64_t from = std::max<std::int64_t>(0, segment.start);
    const std::int64_t to = std::min(length, segment.start + segment.length);
    for (int s = 0; s < kMaskedStemCount; ++s) {
        float *dst = stems[size_t(s)].data();
        const float *src = segment.local[size_t(s)].data();
        for (std::int64_t t = from; t < to; ++t) {
            const std::int64_t i = t - segment.start;
            // Adds, because neighbouring segments overlap. A mono track takes the left channel,
            // and channels past the second get a copy of the right.
            for (int c = 0; c < channels; ++c)
                dst[(t - first) * channels + c] += src[2 * i + std::min(c, 1)];
        }
    }
}

// The frames of segment k and the frames around them its masks may look at.
struct SegmentFrames
{
    int f0 = 0, f1 = 0, a = 0, b = 0;
};

// Both ranges exclude their end and are cut to the track. Segment 2 of size 64 with context 8 in
// 150 frames gives f0 = 128, f1 = 150, a = 120 and b = 150.
SegmentFrames segmentFrames(int segment, int segmentSize, int context, int frames)
{
    SegmentFrames s;
    s.f0 = segment * segmentSize;
    s.f1 = std::min(frames, s.f0 + segmentSize);
    s.a = std::max(0, s.f0 - context);
    s.b = std::min(frames, s.f1 + context);
    return s;
}

} // namespace

// Returns the masked stems as floats in the layout of the mixture; the remainder is left to
// quantiseStems(). Each thread has its own worker and output, and only merging takes the lock.
// `progress` is called from the worker threads, possibly from several at once, and a lower value
// can arrive after a higher one.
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

    const std::vector<float> window = hannWindow(geo.frameSize);
    const int segmentSize = std::max(1, settings.segmentFrames);
    const int segments = (geo.frames + segmentSize - 1) / segmentSize;
    const int context = provider.contextFrames();
    const MixWindow whole{mix.samples.data(), 0, geo.length, channels};
    std::atomic<int> nextSegment{0};
    std::atomic<int> doneSegments{0};
    std::mutex mergeLock;

    auto worker = [&] {
        SegmentWorker segmentWorker(geo, window);
        SegmentOutput output;
        for (;;) {
            // The atomic counter hands each segment to exactly one thread; a number past the last
            // segment ends that thread.
            const int segment = nextSegment.fetch_add(1);
            if (segment >= segments)
                return;
            const SegmentFrames f = segmentFrames(segment, segmentSize, context, geo.frames);
            segmentWorker.run(whole, geo.length, mix.sampleRate, provider, f.f0, f.f1, f.a, f.b, output);
            {
                const std::lock_guard guard(mergeLock);
                mergeSegment(output, geo.length, channels, out, 0);
            }
            const int done = doneSegments.fetch_add(1) + 1;
            if (progress)
                progress(double(done) / segments);
        }
    };

    // No more threads than segments. The calling thread works as well, so the pool starts one
    // fewer.
    const int threads = std::clamp(settings.threads, 1, std::max(1, segments));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (auto &t : pool)
        t.join();
    return out;
}

// ---- StreamingSeparator

struct StreamingSeparator::Private
{
    Private(int rate, int channelCount, const MaskProvider &maskProvider, const SeparatorSettings &s)
        : sampleRate(rate)
        , channels(channelCount)
        , provider(maskProvider)
        , settings(s)
        , window(hannWindow(s.frameSize))
        , segmentSize(std::max(1, s.segmentFrames))
        , context(maskProvider.contextFrames())
        , threads(std::max(1, s.threads))
    {
        // Has to be filled before the workers are made, as their constructor sizes the transform
        // and buffers from it. The length and frame count stay 0 until finish().
        geo.frameSize = s.frameSize;
        geo.hop = s.frameSize / 4;
        geo.bins = s.frameSize / 2 + 1;
        for (int i = 0; i < threads; ++i)
            workers.push_back(std::make_unique<SegmentWorker>(geo, window));
        outputs.resize(size_t(threads));
    }

    // Frames that lie inside the track: all of them once its length is known, otherwise
    // those whose samples have all arrived (a frame exists once its first sample does).
    int framesKnown() const
    {
        // Once the track has ended, frames reaching past its end count too, because run() fills
        // them with silence.
        if (ended)
            return geo.frames;
        // Frame g is whole once frameStart(g) + frameSize = (g + 1) * hop samples are in.
        return int(std::min<std::int64_t>(received / geo.hop, std::numeric_limits<int>::max() / 2));
    }

    // Runs every segment whose frames and context have arrived, `threads` at a time.
    void runReadySegments(const Sink &sink)
    {
        for (;;) {
            const int known = framesKnown();
            std::vector<SegmentFrames> batch;
            for (int k = nextSegment; int(batch.size()) < threads; ++k) {
                // The first segment starting at or past the frame count does not exist.
                if (ended && k * segmentSize >= geo.frames)
                    break;
                SegmentFrames f = segmentFrames(k, segmentSize, context, ended ? geo.frames : std::numeric_limits<int>::max() / 2);
                // Before the end only segments whose context is all in are certain.
                if (!ended && f.b > known)
                    break;
                batch.push_back(f);
            }
            if (batch.empty())
                return;
            const MixWindow mix{input.data(), inputFirst,
                                inputFirst + std::int64_t(input.size()) / channels, channels};
            // Before the end, the chosen frames lie wholly within the samples held, so this limit
            // turns none of their samples into silence.
            const std::int64_t length = ended ? geo.length : mix.end;
            std::vector<std::thread> pool;
            // Worker i and output i belong to one thread during a batch, so no lock is needed;
            // merging waits until all have joined.
            for (size_t i = 1; i < batch.size(); ++i)
                pool.emplace_back([&, i] {
                    workers[i]->run(mix, length, sampleRate, provider, batch[i].f0, batch[i].f1,
                                    batch[i].a, batch[i].b, outputs[i]);
                });
            workers[0]->run(mix, length, sampleRate, provider, batch[0].f0, batch[0].f1, batch[0].a,
                            batch[0].b, outputs[0]);
            for (auto &t : pool)
                t.join();
            for (size_t i = 0; i < batch.size(); ++i) {
                const SegmentOutput &o = outputs[i];
                // The accumulators reach as far as the furthest segment output.
                const std::int64_t needed = (std::min(length, o.start + o.length) - accFirst) * channels;
                for (auto &stem : acc)
                    if (std::int64_t(stem.size()) < needed)
                        stem.resize(size_t(needed), 0.0f);
                mergeSegment(o, length, channels, acc, accFirst);
            }
            // Moved on before flush(), which takes nextSegment as the first segment still to run.
            nextSegment += int(batch.size());
            flush(sink);
        }
    }

    // Hands out the samples no later segment touches and drops what no later segment reads.
    void flush(const Sink &sink)
    {
        // Samples before the next segment's first frame are final. After segment 0 of size 64,
        // with frame size 4096 and hop 1024, that is 64 * 1024 - 3072 = 62464. After the last
        // segment it is the whole track.
        std::int64_t final = ended && nextSegment * segmentSize >= geo.frames
                                 ? geo.length
                                 : std::max<std::int64_t>(0, geo.frameStart(nextSegment * segmentSize));
        final = std::min(final, inputFirst + std::int64_t(input.size()) / channels);
        if (final > accFirst) {
            const std::int64_t count = final - accFirst;
            const size_t values = size_t(count * channels);
            std::array<std::vector<std::int16_t>, kStemCount> stems;
            for (auto &stem : stems)
                stem.resize(values);
            const float *mixed = input.data() + (accFirst - inputFirst) * channels;
            for (size_t i = 0; i < values; ++i) {
                // The remainder starts as the quantised mixture and loses each quantised stem, so
                // rounding errors land in the last stem: 1000 less 300, 200, 100 and 50 leaves
                // 350.
                int rest = toInt16(mixed[i]);
                for (int s = 0; s < kMaskedStemCount; ++s) {
                    const float v = i < acc[size_t(s)].size() ? acc[size_t(s)][i] : 0.0f;
                    const std::int16_t q = toInt16(v);
                    stems[size_t(s)][i] = q;
                    rest -= q;
                }
                // Stems of opposite sign can push the remainder beyond 16 bits, where a plain cast
                // would wrap.
                stems[kStemCount - 1][i] = std::int16_t(std::clamp(rest, -32768, 32767));
            }
            for (auto &stem : acc)
                stem.erase(stem.begin(), stem.begin() + std::min(stem.size(), values));
            accFirst = final;
            sink(stems, count);
        }
        // The next segment reads from the first frame of its context on.
        const int nextA = std::max(0, nextSegment * segmentSize - context);
        // Held back to accFirst as well, because the next flush() still subtracts its stems from
        // the mixture samples there.
        const std::int64_t keepFrom = std::min(accFirst, std::max<std::int64_t>(0, geo.frameStart(nextA)));
        if (keepFrom > inputFirst) {
            const std::int64_t drop = std::min<std::int64_t>(keepFrom - inputFirst,
                                                            std::int64_t(input.size()) / channels);
            input.erase(input.begin(), input.begin() + drop * channels);
            inputFirst += drop;
        }
    }

    int sampleRate;
    int channels;
    // Held by reference: the provider has to live as long as the separator.
    const MaskProvider &provider;
    SeparatorSettings settings;
    std::vector<float> window;
    Geometry geo;
    int segmentSize;
    int context;
    int threads;
    // Declared after `window` and `geo`, which they refer to, and therefore destroyed before them.
    std::vector<std::unique_ptr<SegmentWorker>> workers;
    std::vector<SegmentOutput> outputs;

    std::vector<float> input; // interleaved mixture from the sample inputFirst on
    std::int64_t inputFirst = 0;
    std::int64_t received = 0;
    // Overlap-add sums not handed out yet; their start may still receive output from the next
    // segment.
    std::array<std::vector<float>, kMaskedStemCount> acc; // from the sample accFirst on
    std::int64_t accFirst = 0;
    int nextSegment = 0;
    bool ended = false;
};

StreamingSeparator::StreamingSeparator(int sampleRate, int channels, const MaskProvider &provider,
                                       const SeparatorSettings &settings)
    : d(std::make_unique<Private>(sampleRate, channels, provider, settings))
{}

StreamingSeparator::~StreamingSeparator() = default;

// Copies the samples, so the pointer is needed only during the call. The sink runs on the calling
// thread, not at all or several times, before this returns. Samples pushed after finish() are
// ignored.
void StreamingSeparator::push(const float *samples, std::int64_t frames, const Sink &sink)
{
    if (d->ended || frames <= 0 || d->channels < 1)
        return;
    d->input.insert(d->input.end(), samples, samples + frames * d->channels);
    d->received += frames;
    d->runReadySegments(sink);
}

void StreamingSeparator::finish(const Sink &sink)
{
    if (d->ended)
        return;
    // Set together with the final length and frame count before any segment runs, as all three
    // decide which segments remain and where the output stops. A second call returns above.
    d->ended = true;
    d->geo.length = d->received;
    d->geo.frames = d->received > 0
                        ? int((d->received - 1 + d->geo.frameSize - d->geo.hop) / d->geo.hop) + 1
                        : 0;
    if (d->channels < 1)
        return;
    d->runReadySegments(sink);
    d->flush(sink);
}

std::int64_t StreamingSeparator::framesReceived() const
{
    return d->received;
}

// Applies the same remainder rule as flush() to a whole track. Each stem must have at least as
// many values as the mixture.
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
    // The same path the engine takes for a track of any length: the mixture in blocks.
    const HeuristicMasks masks(settings);
    std::array<std::vector<std::int16_t>, kStemCount> out;
    for (auto &stem : out)
        stem.reserve(mix.samples.size());
    StreamingSeparator separator(mix.sampleRate, mix.channels, masks, settings);
    const auto sink = [&](const std::array<std::vector<std::int16_t>, kStemCount> &stems, std::int64_t) {
        for (int s = 0; s < kStemCount; ++s)
            out[size_t(s)].insert(out[size_t(s)].end(), stems[size_t(s)].begin(), stems[size_t(s)].end());
    };
    const std::int64_t frames = mix.frames();
    constexpr std::int64_t kBlock = 65536;
    for (std::int64_t at = 0; at < frames; at += kBlock) {
        // 150000 frames go in as blocks of 65536, 65536 and 18928.
        separator.push(mix.samples.data() + at * mix.channels, std::min(kBlock, frames - at), sink);
        // Counts the samples pushed, so it reaches 1 before finish() has run the last segments.
        if (progress)
            progress(double(std::min(frames, at + kBlock)) / double(frames));
    }
    separator.finish(sink);
    return out;
}
