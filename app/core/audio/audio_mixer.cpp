/*
 * Keeps decks in atomic slots, null meaning free, and sums the audible ones. On the mixing thread
 * prepare() runs before mix(), so pending seeks are applied before frames are drawn.
 */
#include "core/audio/audio_mixer.h"

#include "core/audio/deck_engine.h"

#include <algorithm>

AudioMixer::AudioMixer(int sampleRate)
    : m_sampleRate(sampleRate) {}

bool AudioMixer::addDeck(DeckEngine *deck) {
    for (auto &slot : m_decks) {
        // A failed exchange overwrites `empty` with the slot's occupant, so each slot needs a
        // fresh null.
        DeckEngine *empty = nullptr;
        if (slot.compare_exchange_strong(empty, deck, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void AudioMixer::removeDeck(DeckEngine *deck) {
    for (auto &slot : m_decks) {
        DeckEngine *expected = deck;
        if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
            return;
    }
}

bool AudioMixer::prepare() {
    bool audible = false;
    for (auto &slot : m_decks) {
        if (DeckEngine *deck = slot.load(std::memory_order_acquire)) {
            deck->applySeek();
            audible = audible || deck->isAudible();
        }
    }
    return audible;
}

bool AudioMixer::mix(StereoFrame *out, int frames, std::int64_t ringIndex) {
    std::fill_n(out, frames, StereoFrame{});
    bool gave = false;
    for (auto &slot : m_decks) {
        DeckEngine *deck = slot.load(std::memory_order_acquire);
        if (deck && deck->isAudible())
            gave = deck->mixInto(out, frames, ringIndex) || gave;
    }
    return gave;
}
