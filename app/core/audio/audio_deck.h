#pragma once

// A deck is one transport over one or more sources that play sample-locked: the main player is a
// deck of one source, the stems page a deck of five. Every deck sums into the process's one
// output. Lives on the interface thread; decoding and output run on threads of their own.
#include "core/audio/audio_core_error.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class GrowingFile;

// What a deck source reads: a finished file, or a file that a download is still writing.
struct AudioInput {
    QString path;
    // Set while the file is still arriving; the decoder waits for bytes instead of ending.
    std::shared_ptr<GrowingFile> growing;
};

class AudioDeck : public QObject {
    Q_OBJECT
public:
    // empty: no sources. loading: opening them. ready: opened, not playing. playing.
    // paused. ended: played to the end (position stays at the end). failed: errorText() says why.
    enum class State { empty, loading, ready, playing, paused, ended, failed };
    Q_ENUM(State)

    explicit AudioDeck(QObject *parent = nullptr);
    ~AudioDeck() override;

    // Replaces the sources (stopping what played). Completes once every source is open and its
    // format known; throws AudioCoreError with a readable reason (missing file, not audio...)
    // and publishes failed. A later load() or unload() makes an earlier, unfinished one end
    // without touching the deck.
    QCoro::Task<void> load(QList<AudioInput> inputs);
    void unload();

    // Play asked for while loading starts as soon as the sources are open.
    void play();
    void pause();
    // Pause and go back to the start.
    void stop();
    // Sample-accurate; clamped to [0, duration]. While playing, the next output period already
    // holds the new position.
    void seek(std::chrono::microseconds position);

    // 0..1 on the whole deck, ramped (no clicks).
    void setVolume(double volume);
    // 0.5..2.0, pitch kept (time-stretched); 1.0 bypasses the stretcher.
    void setSpeed(double speed);
    // Per source, ramped within one output period. Solo on any source silences the sources
    // without solo.
    void setSourceGain(int index, double gain);
    void setSourceMuted(int index, bool muted);
    void setSourceSolo(int index, bool solo);

    State state() const;
    QString errorText() const;
    // What kind of failure errorText() describes (meaningful while failed).
    AudioCoreError::Kind errorKind() const;
    int sourceCount() const;
    // The deck's timeline position of the frame the output is playing now: frames the device
    // has played, not frames decoded or queued. Stays still while a source stalls (waits for
    // bytes), while paused, and when no output device is available.
    std::chrono::microseconds position() const;
    // The decoded length (exact once the whole file has been read; the container's estimate
    // before that, or none).
    std::optional<std::chrono::microseconds> duration() const;
    // True once duration() is the count of decoded frames rather than an estimate.
    bool isDurationExact() const;
    // True while playback waits for bytes of a growing file.
    bool isStalled() const;

Q_SIGNALS:
    void stateChanged(AudioDeck::State state);
    void durationChanged(std::chrono::microseconds duration);
    void stalledChanged(bool stalled);
    // Emitted on the interface thread about every 30 ms while playing, and once after a seek.
    void positionChanged(std::chrono::microseconds position);
    // The first frame of this deck's sound reached the output after play() (for benchmarks and
    // the listen statistic: only what sounds counts).
    void firstFrameAudible();

private:
    void seekToFrame(std::int64_t frames);

    class Private;
    std::unique_ptr<Private> d;
};
