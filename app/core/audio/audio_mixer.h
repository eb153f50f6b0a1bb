#pragma once

#include "core/audio/frame_ring.h"

#include <array>
#include <atomic>
#include <cstdint>

class DeckEngine;

// Sums every registered deck, frame by frame, one period at a time. Decks are registered by the
// interface thread into fixed slots; the mixing thread only reads the slots, so registering never
// blocks it. A deck taken out is freed only after the mixer has finished the period that may
// still have used it (see epoch()).
class AudioMixer {
public:
    static constexpr int kMaxDecks = 32;

    explicit AudioMixer(int sampleRate);

    int sampleRate() const { return m_sampleRate; }
    // Interface thread.
    bool addDeck(DeckEngine *deck);
    void removeDeck(DeckEngine *deck);
    // Counts finished mixing passes; a deck removed before epoch E is unused once the epoch
    // has passed E + 1.
    std::uint64_t epoch() const { return m_epoch.load(std::memory_order_acquire); }

    // Mixing thread: applies pending seeks; true when some deck has sound to mix.
    bool prepare();
    // Mixing thread: one period into `out` (cleared first), the output ring's frame `ringIndex`
    // being its first. False when no deck gave a frame (all of them wait for their decoders):
    // the period is silence that maps to no deck's timeline.
    bool mix(StereoFrame *out, int frames, std::int64_t ringIndex);
    // Mixing thread: marks the end of a pass that touched the decks.
    void finishPass() { m_epoch.fetch_add(1, std::memory_order_acq_rel); }

private:
    const int m_sampleRate;
    std::array<std::atomic<DeckEngine *>, kMaxDecks> m_decks{};
    std::atomic<std::uint64_t> m_epoch{0};
};
