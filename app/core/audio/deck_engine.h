#pragma once

// What a deck shares with its decoder threads and the mixing thread. Built and torn down on the
// interface thread; the fields say which thread writes them. Nothing here allocates, locks or
// waits once the engine is built, except the decoders on their own threads.
#include "core/audio/frame_ring.h"
#include "core/audio/gain_ramp.h"
#include "core/audio/timeline_markers.h"
#include "core/audio/wake_counter.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}
#include "core/audio/audio_source_decoder.h"
struct AudioInput;

// One source of a deck: its decoder fills `fifo`, the mixer drains it.
struct SourceEngine {
    explicit SourceEngine(std::size_t fifoFrames)
        : fifo(fifoFrames) {}

    FrameRing fifo;

    // Decoder → mixer. Frames of seek generation `producedSeekGeneration` begin at the fifo's
    // write count `generationStart` with the timeline frame `generationTarget`; the start is
    // stored before the generation (release), so a mixer that sees the generation sees both.
    std::atomic<std::int64_t> generationStart{0};
    std::atomic<std::int64_t> generationTarget{0};
    std::atomic<std::uint32_t> producedSeekGeneration{0};
    // The decoder wrote the last frame of generation `endGeneration`, ending at `endWriteCount`.
    std::atomic<std::int64_t> endWriteCount{-1};
    std::atomic<std::uint32_t> endGeneration{UINT32_MAX};
    // Bumped by the mixer after it frees room, and by the interface for seeks and quitting.
    WakeCounter decoderWake;

    // Decoder → interface.
    std::atomic<bool> opened{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> waitingForBytes{false};
    // Timeline frames at the output rate; -1 while unknown.
    std::atomic<std::int64_t> durationFrames{-1};
    std::atomic<bool> durationExact{false};
    // Set before `failed` (or `opened` for an open failure) and read after it.
    QString errorText;
    int errorKind = 0;

    // Interface → mixer.
    std::atomic<float> gain{1.f};
    std::atomic<bool> muted{false};
    std::atomic<bool> solo{false};

    // Mixer only.
    GainRamp ramp{240};

    std::unique_ptr<AudioSourceDecoder> decoder;

    // True when the decoder finished generation `generation` and the mixer read all of it.
    bool drained(std::uint32_t generation) const {
        if (endGeneration.load(std::memory_order_acquire) != generation)
            return false;
        return std::int64_t(fifo.readCount()) >= endWriteCount.load(std::memory_order_relaxed);
    }
};

class DeckEngine {
public:
    static constexpr std::size_t kFifoFrames = 32768;
    static constexpr int kMaxBlock = 4096;
    static constexpr int kRampFrames = 240;

    // Starts one decoder thread per input; they open their files at once.
    DeckEngine(const std::vector<AudioInput> &inputs, int sampleRate, WakeCounter *mixerWake);
    ~DeckEngine();
    DeckEngine(const DeckEngine &) = delete;
    DeckEngine &operator=(const DeckEngine &) = delete;

    // Ends every decoder wait and joins the threads (blocking; never on the interface thread
    // while a decoder may wait on a file).
    void shutDown();

    int sampleRate() const { return m_sampleRate; }
    std::vector<std::unique_ptr<SourceEngine>> &sources() { return m_sources; }
    const std::vector<std::unique_ptr<SourceEngine>> &sources() const { return m_sources; }

    // Interface → mixer and decoders.
    void requestSeek(std::int64_t frame);
    std::uint32_t seekGeneration() const {
        return m_seekGeneration.load(std::memory_order_acquire);
    }
    std::int64_t seekTarget() const { return m_seekTarget.load(std::memory_order_acquire); }
    void setPlaying(bool playing, std::uint32_t playGeneration);
    bool isPlaying() const { return m_playing.load(std::memory_order_acquire); }
    void setVolume(float volume) { m_volume.store(volume, std::memory_order_release); }
    void setSpeed(double speed) { m_speed.store(speed, std::memory_order_release); }
    void wakeMixer();

    // Mixer thread: applies a pending seek once every source has produced it.
    void applySeek();
    // Mixer thread: true while the deck plays or fades out.
    bool isAudible() const;
    // Mixer thread: adds one period of this deck into `out`, whose first frame is the output
    // ring's frame `ringIndex`. False when the deck had no frame to give.
    bool mixInto(StereoFrame *out, int frames, std::int64_t ringIndex);

    // Mixer → interface.
    MarkerLog<1024> markers;
    std::atomic<bool> starved{false};
    // The ring frame after the deck's last frame, for seek generation `endSeekGeneration`.
    std::atomic<std::int64_t> endRingIndex{-1};
    std::atomic<std::uint32_t> endSeekGeneration{UINT32_MAX};

private:
    int pull(int frames);
    bool mixDirect(StereoFrame *out, int frames, std::int64_t ringIndex);
    bool mixStretched(StereoFrame *out, int frames, std::int64_t ringIndex, double speed);
    void addToOutput(StereoFrame *out, const StereoFrame *deck, int frames);
    void reportEnd(std::int64_t ringIndex);

    const int m_sampleRate;
    WakeCounter *m_mixerWake;
    std::vector<std::unique_ptr<SourceEngine>> m_sources;

    std::atomic<std::int64_t> m_seekTarget{0};
    std::atomic<std::uint32_t> m_seekGeneration{0};
    std::atomic<bool> m_playing{false};
    std::atomic<std::uint32_t> m_playGeneration{0};
    std::atomic<float> m_volume{1.f};
    std::atomic<double> m_speed{1.0};

    // Mixer only.
    std::uint32_t m_appliedSeekGeneration = 0;
    bool m_seekApplied = true;
    std::int64_t m_timeline = 0;
    GainRamp m_volumeRamp{kRampFrames};
    GainRamp m_playRamp{kRampFrames, 0.f};
    bool m_endReported = false;
    bool m_settleGains = false;
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    bool m_stretching = false;
    bool m_stretchFlushed = false;
    double m_stretchSpeed = 1.0;
    std::vector<StereoFrame> m_sourceBuffer;
    std::vector<StereoFrame> m_deckBuffer;
    std::vector<float> m_left, m_right;
};
