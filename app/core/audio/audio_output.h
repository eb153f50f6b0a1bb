#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class AudioMixer;
class DeckEngine;
class WakeCounter;
struct TimelineMarker;

// The process's one audio output, fed from a bounded lock-free ring by the mixing thread that
// sums every deck. It plays through the desktop's sound server directly when one answers (a
// cut or a start then replaces what was queued instead of waiting behind it), else through a
// QAudioSink on a thread of its own. Built on first use, on the interface thread.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    static AudioOutput &instance();
    ~AudioOutput() override;

    // False when no output device exists or the sink refused to start; the reason is one
    // readable line.
    bool isAvailable() const;
    QString unavailableReason() const;
    int sampleRate() const;
    // Frames of one mixing period.
    int periodFrames() const;

    // For decks (interface thread). A deck registered here is mixed until it is retired;
    // retiring hands the engine over to be freed, off the interface thread, once neither the
    // mixer nor its decoders can touch it.
    bool addDeck(std::shared_ptr<DeckEngine> deck);
    void retireDeck(std::shared_ptr<DeckEngine> deck);
    // A deck stopped, paused or moved its playhead: what the output has queued of it ends in a
    // 5 ms fade from the first frame the device has not taken yet, instead of playing on. Only
    // while no other deck plays (its frames would be a gap); false then. `ownPlayingDecks`: how
    // many of the playing decks are the caller's (1 for a deck that seeks while it plays).
    bool cutQueued(int ownPlayingDecks = 0);
    // A deck started playing: the sink, idle while nothing played, starts pulling again.
    void wake();
    // Counts the decks that play: while any does, the sink pads a short ring with silence
    // instead of going idle, so the device clock (and with it the playhead) stays true.
    void setDeckPlaying(bool playing);
    // The ring frame the device is playing now; none before anything played. `sounding` says
    // whether the device plays that frame, or silence padded after it.
    std::optional<std::int64_t> playingRingFrame(bool *sounding = nullptr) const;
    // Frames mixed so far: a change of gain reaches the frames from here on.
    std::int64_t mixedRingFrames() const;
    WakeCounter *mixerWake();

Q_SIGNALS:
    void availabilityChanged(bool available);

private:
    AudioOutput();
    bool openServerStream();
    // From any thread: the output stopped working; said once, on the interface thread.
    void reportUnavailable(const QString &reason);
    bool usesServerStream() const;
    class Private;
    std::unique_ptr<Private> d;
    friend class AudioRingDevice;
};
