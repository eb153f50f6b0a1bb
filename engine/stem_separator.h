#pragma once

// Five-stem separation without learned models. The mixture goes through a short-time Fourier
// transform; per time-frequency bin, soft masks that always add up to one share it among the
// stems: median-filter harmonic/percussive separation gives the drums, a low-frequency
// crossover of the harmonic part gives the bass, the stereo position of what remains gives
// guitar (left) and piano (right), and the rest is "other". Because "other" is formed as the
// mixture minus the four other stems, the stems add back to the mixture sample by sample.
#include "wav_file.h"

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

inline constexpr int kStemCount = 5;
inline constexpr int kMaskedStemCount = 4; // drums, bass, guitar, piano; "other" is the rest
inline constexpr std::array<const char *, kStemCount> kStemKeys = {"drums", "bass", "guitar",
                                                                    "piano", "other"};

struct SeparatorSettings
{
    int frameSize = 4096; // power of two; the hop is a quarter of it
    int medianFrames = 17; // time span of the harmonic estimate, in frames
    int medianBins = 17;   // frequency span of the percussive estimate, in bins
    double bassFullHz = 150.0;
    double bassZeroHz = 260.0;
    double panStart = 0.2; // |pan| where guitar/piano start to take a bin
    double panFull = 0.6;  // |pan| where they take all of it
    int threads = 2;
    int segmentFrames = 96;
};

// The spectra a mask provider may look at: frames around the one being masked, each with its
// left and right half-spectrum (bins 0..frameSize/2) and their joint magnitude.
class SpectraView
{
public:
    std::uint64_t segment = 0; // different for every set of spectra a worker holds
    int firstFrame = 0; // first frame held
    int lastFrame = -1; // last frame held
    int bins = 0;
    int frameSize = 0;
    int sampleRate = 0;
    const std::vector<std::vector<std::complex<float>>> *leftSpectra = nullptr;
    const std::vector<std::vector<std::complex<float>>> *rightSpectra = nullptr;
    const std::vector<std::vector<float>> *magnitudes = nullptr;

    const std::complex<float> *left(int frame) const { return (*leftSpectra)[size_t(frame - firstFrame)].data(); }
    const std::complex<float> *right(int frame) const { return (*rightSpectra)[size_t(frame - firstFrame)].data(); }
    const float *magnitude(int frame) const { return (*magnitudes)[size_t(frame - firstFrame)].data(); }
};

// Decides the masks of the four masked stems for one frame. Called from several threads at
// once, so it must not change shared state.
class MaskProvider
{
public:
    virtual ~MaskProvider() = default;
    // How many frames either side of the masked frame the provider reads.
    virtual int contextFrames() const = 0;
    // masks[s * bins + k] for stem s < 4 and bin k; each value in 0..1, their sum at most 1.
    virtual void masks(const SpectraView &view, int frame, float *masks) const = 0;
};

// Stems as floats (interleaved like the mixture) for the four masked stems; the remainder is
// formed when quantising. `progress` (0..1) may be called from worker threads.
std::array<std::vector<float>, kMaskedStemCount>
resynthesise(const PcmAudio &mix, const MaskProvider &provider, const SeparatorSettings &settings,
             const std::function<void(double)> &progress = {});

// The built-in provider described at the top of this file.
class HeuristicMasks : public MaskProvider
{
public:
    explicit HeuristicMasks(const SeparatorSettings &settings)
        : m_settings(settings)
    {}
    int contextFrames() const override { return m_settings.medianFrames / 2; }
    void masks(const SpectraView &view, int frame, float *masks) const override;

private:
    SeparatorSettings m_settings;
};

// 16-bit stems in key order; the last ("other") is the 16-bit mixture minus the other four,
// so the five add up to the 16-bit mixture exactly unless a sample had to be clipped.
std::array<std::vector<std::int16_t>, kStemCount>
quantiseStems(const PcmAudio &mix, const std::array<std::vector<float>, kMaskedStemCount> &stems);

// Separation of a mixture that arrives in pieces, in memory bounded by the settings whatever
// the track's length: segments run as soon as the frames they read have arrived, and the
// stems are handed out, in order, as soon as no later segment touches them. The stems are the
// same as those of resynthesise() and quantiseStems() over the whole mixture.
class StreamingSeparator
{
public:
    // Five 16-bit stems of `frames` frames each (interleaved like the mixture), in key order.
    using Sink = std::function<void(const std::array<std::vector<std::int16_t>, kStemCount> &stems,
                                    std::int64_t frames)>;

    StreamingSeparator(int sampleRate, int channels, const MaskProvider &provider,
                       const SeparatorSettings &settings = {});
    ~StreamingSeparator();
    StreamingSeparator(const StreamingSeparator &) = delete;
    StreamingSeparator &operator=(const StreamingSeparator &) = delete;

    // The next `frames` frames of the mixture (interleaved).
    void push(const float *samples, std::int64_t frames, const Sink &sink);
    // The mixture has ended: the rest of the stems goes to `sink`.
    void finish(const Sink &sink);
    std::int64_t framesReceived() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The whole separation: mixture in, five 16-bit stems out, each as long as the mixture.
std::array<std::vector<std::int16_t>, kStemCount>
separateStems(const PcmAudio &mix, const SeparatorSettings &settings = {},
              const std::function<void(double)> &progress = {});
