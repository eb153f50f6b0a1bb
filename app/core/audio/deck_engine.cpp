/*
 * Mixes the sources of one deck into the output ring. Decoder threads fill one fifo per source,
 * and pull() takes the same number of frames from each live fifo into m_deckBuffer. From there the
 * sound goes out directly at speed 1, or through Rubber Band at other speeds. A seek is a
 * generation number: requestSeek() raises it, the decoders answer with the same number, and
 * applySeek() moves the deck once the answers are in. What crosses threads is atomic; the ramps,
 * the timeline and the stretcher belong to the mixer.
 */
#include "core/audio/deck_engine.h"

#include "core/audio/audio_deck.h"
#include "core/audio/audio_source_decoder.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

using RubberBand::RubberBandStretcher;

DeckEngine::DeckEngine(const std::vector<AudioInput> &inputs, int sampleRate,
                       WakeCounter *mixerWake)
    : m_sampleRate(sampleRate)
    , m_mixerWake(mixerWake)
    , m_sourceBuffer(kMaxBlock)
    , m_deckBuffer(kMaxBlock)
    , m_left(kMaxBlock)
    , m_right(kMaxBlock) {
    // The stretcher is built here, on the interface thread, so the mixer never allocates one.
    m_stretcher = std::make_unique<RubberBandStretcher>(
        size_t(sampleRate), 2,
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster |
            RubberBandStretcher::OptionThreadingNever |
            RubberBandStretcher::OptionPitchHighConsistency,
        1.0, 1.0);
    // mixStretched() keeps to this limit by asking pull() for at most kMaxBlock frames at a time.
    m_stretcher->setMaxProcessSize(kMaxBlock);
    for (const AudioInput &input : inputs) {
        // The decoder keeps a reference to its source, so the source lives on the heap, where its
        // address stays the same while m_sources grows.
        auto source = std::make_unique<SourceEngine>(kFifoFrames);
        source->decoder = std::make_unique<AudioSourceDecoder>(*source, *this, input.path,
                                                               input.growing, sampleRate);
        m_sources.push_back(std::move(source));
    }
    // Threads start after the list is complete, because each decoder can reach the deck and must
    // not meet m_sources while it still grows.
    for (auto &source : m_sources)
        source->decoder->start();
}

// The decoders write into the sources, so their threads have to end before the members go.
DeckEngine::~DeckEngine() {
    shutDown();
}

void DeckEngine::shutDown() {
    // All are asked to quit before the first join, so they wind down side by side and the wait is
    // about that of the slowest.
    for (auto &source : m_sources)
        source->decoder->quit();
    for (auto &source : m_sources)
        source->decoder->join();
}

void DeckEngine::wakeMixer() {
    if (!m_mixerWake)
        return;
    m_mixerWake->bump();
}

void DeckEngine::requestSeek(std::int64_t frame) {
    // The target is stored before the generation is raised: a thread that sees the new generation
    // also sees this target or a later one.
    m_seekTarget.store(std::max<std::int64_t>(0, frame), std::memory_order_release);
    m_seekGeneration.fetch_add(1, std::memory_order_acq_rel);
    // A decoder may be asleep on a full fifo, and the mixer has to run applySeek() to empty it.
    for (auto &source : m_sources) {
        source->decoderWake.bump();
    }
    wakeMixer();
}

void DeckEngine::setPlaying(bool playing, std::uint32_t playGeneration) {
    // Stored before m_playing, so a mixer that sees the new playing state stamps its markers with
    // the matching generation.
    m_playGeneration.store(playGeneration, std::memory_order_release);
    m_playing.store(playing, std::memory_order_release);
    wakeMixer();
}

// Works over several mixer rounds. Until every source that has not failed has produced the latest
// generation, m_seekApplied stays false and isAudible() keeps the deck silent. Of two quick seeks
// just the later one has to be answered, since the newest generation is read each round.
void DeckEngine::applySeek() {
    const std::uint32_t generation = m_seekGeneration.load(std::memory_order_acquire);
    if (generation == m_appliedSeekGeneration && m_seekApplied)
        return;
    m_appliedSeekGeneration = generation;
    m_seekApplied = false;
    bool ready = true;
    for (auto &source : m_sources) {
        // A failed source will not answer, and waiting for it would hold the deck for good.
        if (source->failed.load(std::memory_order_acquire))
            continue;
        if (source->producedSeekGeneration.load(std::memory_order_acquire) != generation) {
            ready = false;
            // Old frames only keep the decoder from writing the new ones.
            source->fifo.skipTo(source->fifo.writtenCount());
            source->decoderWake.bump();
        }
    }
    if (!ready)
        return;
    std::int64_t target = m_seekTarget.load(std::memory_order_acquire);
    for (auto &source : m_sources) {
        // Frames before generationStart belong to the old position. For a source that answered,
        // the acquire load of producedSeekGeneration above makes these relaxed reads see its
        // values.
        source->fifo.skipTo(std::uint64_t(source->generationStart.load(std::memory_order_relaxed)));
        target = source->generationTarget.load(std::memory_order_relaxed);
        source->decoderWake.bump();
    }
    m_timeline = target;
    // The end may be reported again for the new generation, and clearing m_stretching makes
    // mixStretched() reset the stretcher, which still holds sound from before the seek.
    m_seekApplied = true;
    m_endReported = false;
    m_stretching = false;
}

bool DeckEngine::isAudible() const {
    if (!m_seekApplied)
        return false;
    // After a pause the deck stays audible until the fade reaches zero, 240 frames or 5 ms at
    // 48000 Hz.
    return m_playing.load(std::memory_order_acquire) || m_playRamp.current() > 0.f;
}

// Returns the frames placed in m_deckBuffer, 0 when the deck must wait, or -1 when no live source
// is left. Asked for 480 with one source ended at 300 readable and another holding 2000, it
// returns 300; the next call finds the first drained and goes on with the second alone.
int DeckEngine::pull(int frames) {
    // The deck moves only as far as every live source can: that keeps them on the same sample,
    // and a source that waits for bytes holds the whole deck.
    const std::uint32_t generation = m_appliedSeekGeneration;
    int n = frames;
    bool anyLive = false;
    bool limitedByLive = false;
    for (auto &source : m_sources) {
        if (source->failed.load(std::memory_order_acquire) || source->drained(generation))
            continue;
        anyLive = true;
        const int readable = int(source->fifo.readable());
        if (readable < n) {
            n = readable;
            // A source that has written its end may be short, as nothing more will come; one still
            // decoding makes the deck wait.
            limitedByLive = source->endGeneration.load(std::memory_order_acquire) != generation;
        }
    }
    if (!anyLive)
        return -1;
    const bool shortOfFrames = limitedByLive && n < frames;
    starved.store(shortOfFrames, std::memory_order_relaxed);
    // Some of the period now and the rest later would be a gap in the middle of the sound:
    // a decoder still catching up (starting, or after a stall) is waited for until the whole
    // period is there. Only a source's last frames go out short.
    if (shortOfFrames)
        return 0;
    std::fill_n(m_deckBuffer.begin(), n, StereoFrame{});
    bool anySolo = false;
    for (auto &source : m_sources)
        anySolo = anySolo || source->solo.load(std::memory_order_relaxed);
    for (auto &source : m_sources) {
        if (source->failed.load(std::memory_order_acquire) || source->drained(generation))
            continue;
        // Mute wins over solo.
        const bool audible = !source->muted.load(std::memory_order_relaxed) &&
                             (!anySolo || source->solo.load(std::memory_order_relaxed));
        source->ramp.setTarget(audible ? source->gain.load(std::memory_order_relaxed) : 0.f);
        if (m_settleGains)
            source->ramp.settle();
        // Silenced sources are read too: this keeps them in step with the others and lets the ramp
        // fade them.
        const int got = int(source->fifo.read(m_sourceBuffer.data(), std::size_t(n)));
        for (int i = 0; i < got; ++i) {
            const float g = source->ramp.next();
            m_deckBuffer[i].left += m_sourceBuffer[i].left * g;
            m_deckBuffer[i].right += m_sourceBuffer[i].right * g;
        }
        // Waking at half empty (16384 of 32768 frames) spares the decoder a wake-up in every
        // period.
        if (source->fifo.readable() < source->fifo.capacity() / 2) {
            source->decoderWake.bump();
        }
    }
    return n;
}

// Adds to what is in `out`, so several decks can share one period. Both ramps move one step per
// frame.
void DeckEngine::addToOutput(StereoFrame *out, const StereoFrame *deck, int frames) {
    m_volumeRamp.setTarget(std::clamp(m_volume.load(std::memory_order_relaxed), 0.f, 1.f));
    for (int i = 0; i < frames; ++i) {
        const float g = m_volumeRamp.next() * m_playRamp.next();
        out[i].left += deck[i].left * g;
        out[i].right += deck[i].right * g;
    }
}

void DeckEngine::reportEnd(std::int64_t ringIndex) {
    if (m_endReported)
        return;
    m_endReported = true;
    // The index goes first and the generation is released after it, so a reader that sees the
    // generation can trust the index to belong to it.
    endRingIndex.store(ringIndex, std::memory_order_relaxed);
    endSeekGeneration.store(m_appliedSeekGeneration, std::memory_order_release);
}

bool DeckEngine::mixInto(StereoFrame *out, int frames, std::int64_t ringIndex) {
    // The work buffers hold kMaxBlock frames; a longer request is filled just up to there.
    frames = std::min(frames, kMaxBlock);
    const bool playing = m_playing.load(std::memory_order_acquire);
    // Starting from silence there is nothing to ramp from: gains take their values at once.
    m_settleGains = m_playRamp.current() == 0.f;
    if (m_settleGains) {
        m_volumeRamp.setTarget(std::clamp(m_volume.load(std::memory_order_relaxed), 0.f, 1.f));
        m_volumeRamp.settle();
    }
    m_playRamp.setTarget(playing ? 1.f : 0.f);
    const double speed = std::clamp(m_speed.load(std::memory_order_relaxed), 0.5, 2.0);
    if (speed != 1.0)
        return mixStretched(out, frames, ringIndex, speed);
    return mixDirect(out, frames, ringIndex);
}

bool DeckEngine::mixDirect(StereoFrame *out, int frames, std::int64_t ringIndex) {
    // Makes the next stretched period begin with a reset stretcher.
    m_stretching = false;
    const int n = pull(frames);
    if (n < 0) {
        reportEnd(ringIndex);
        return false;
    }
    if (n == 0)
        return false;
    addToOutput(out, m_deckBuffer.data(), n);
    // Ties the ring to the timeline before it advances: with ringIndex 96000, timeline 48000 and n
    // 480, ring frame 96100 carries timeline frame 48100.
    markers.push(TimelineMarker{ringIndex, m_timeline, n, 1.0, m_appliedSeekGeneration,
                                m_playGeneration.load(std::memory_order_relaxed)});
    m_timeline += n;
    return true;
}

bool DeckEngine::mixStretched(StereoFrame *out, int frames, std::int64_t ringIndex, double speed) {
    RubberBandStretcher &stretcher = *m_stretcher;
    if (!m_stretching || speed != m_stretchSpeed) {
        // The reset happens on entry, not on a change from one speed to another, where the sound
        // must run on. It also readies a stretcher that was given its final block.
        if (!m_stretching) {
            stretcher.reset();
            m_stretchFlushed = false;
        }
        // The ratio is output length over input length, so speed 1.25 gives 0.8.
        stretcher.setTimeRatio(1.0 / speed);
        m_stretching = true;
        m_stretchSpeed = speed;
    }
    while (stretcher.available() < frames && !m_stretchFlushed) {
        int wanted = int(std::min<size_t>(stretcher.getSamplesRequired(), kMaxBlock));
        // The stretcher may ask for nothing while its output is still short; a small block keeps
        // the loop moving.
        if (wanted <= 0)
            wanted = 256;
        const int n = pull(wanted);
        if (n < 0) {
            // The empty final block makes the stretcher release its tail. It takes no more input
            // until a reset, which m_stretchFlushed guards.
            float *none[2] = {m_left.data(), m_right.data()};
            stretcher.process(none, 0, true);
            m_stretchFlushed = true;
            break;
        }
        if (n == 0)
            break;
        for (int i = 0; i < n; ++i) {
            m_left[i] = m_deckBuffer[i].left;
            m_right[i] = m_deckBuffer[i].right;
        }
        const float *input[2] = {m_left.data(), m_right.data()};
        stretcher.process(input, size_t(n), false);
        m_timeline += n;
    }
    const int available = stretcher.available();
    if (available <= 0) {
        // Without the flush, no output means the stretcher is still filling or the sources are
        // behind, not the end.
        if (m_stretchFlushed)
            reportEnd(ringIndex);
        return false;
    }
    const int got = std::min(available, frames);
    float *output[2] = {m_left.data(), m_right.data()};
    stretcher.retrieve(output, size_t(got));
    for (int i = 0; i < got; ++i)
        m_deckBuffer[i] = StereoFrame{m_left[i], m_right[i]};
    addToOutput(out, m_deckBuffer.data(), got);
    // What the stretcher still holds was read from the sources but not heard yet.
    const double held = (double(available) + double(stretcher.getStartDelay())) * speed;
    const auto heard = std::max<std::int64_t>(0, m_timeline - std::int64_t(held));
    markers.push(TimelineMarker{ringIndex, heard, got, speed, m_appliedSeekGeneration,
                                m_playGeneration.load(std::memory_order_relaxed)});
    return true;
}
