/*
 * Plays a set of sources together as one deck, steering a DeckEngine that the shared AudioOutput
 * mixes. load() creates the engine and polls until its sources are open; play, pause and seek then
 * pass requests to it. A timer calls tick(), which reads the engine's atomics and the output's
 * playing frame and turns them into state, duration, stall and position signals. Generation
 * numbers for loads, plays and seeks tell current results from those of an earlier request.
 * Positions follow the sound being heard, not how far the decoders have got.
 */
#include "core/audio/audio_deck.h"

#include "core/audio/audio_output.h"
#include "core/audio/deck_engine.h"
#include "core/audio/growing_file.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr auto kPlayingTick = 30ms;
// Until the first frame is heard, look often: the first frame is a measured moment.
constexpr auto kStartingTick = 2ms;
// The deck still looks while paused or ready, so that a source failing or a duration becoming
// known is noticed.
constexpr auto kIdleTick = 200ms;
} // namespace

class AudioDeck::Private {
public:
    explicit Private(AudioDeck *deck)
        : q(deck) {}

    AudioDeck *q;
    AudioOutput &output = AudioOutput::instance();
    std::shared_ptr<DeckEngine> engine;
    State state = State::empty;
    QString errorText;
    AudioCoreError::Kind errorKind = AudioCoreError::Kind::unreadable;
    // Raised by each load() and unload(), so a load() still waiting can tell that it has been
    // superseded.
    quint64 loadGeneration = 0;
    bool playRequested = false;
    // What the output was last told about this deck, so that a repeated call reports nothing
    // twice.
    bool countedPlaying = false;
    std::uint32_t playGeneration = 0;
    bool firstFrameHeard = true;
    // A pause cut the queued sound short: the decoders are past what was heard, so play
    // starts again from the frame the sound ended on.
    bool resumeFromHeard = false;
    // The position reported until sound from after the latest seek is being heard.
    std::int64_t seekTarget = 0;
    // In frames at the output's rate; -1 while unknown. It may be an estimate until durationExact
    // is true.
    std::int64_t durationFrames = -1;
    bool durationExact = false;
    std::int64_t lastPosition = -1;
    bool stalled = false;
    double volume = 1.0;
    double speed = 1.0;
    QTimer ticker;

    int rate() const { return output.sampleRate(); }
    std::chrono::microseconds toTime(std::int64_t frames) const {
        return std::chrono::microseconds(frames * 1'000'000 / rate());
    }
    // Rounds because toTime() cuts off: at 48000 Hz one frame is 20.83 µs, stored as 20, which
    // comes back as 0.96 and rounds to frame 1 again.
    std::int64_t toFrames(std::chrono::microseconds time) const {
        return std::int64_t(std::llround(double(time.count()) * rate() / 1e6));
    }

    void publish(State next) {
        // The state and the ticker are set before the signal, so a slot that calls back into the
        // deck sees the new state.
        state = next;
        updateTicker();
        Q_EMIT q->stateChanged(next);
    }

    void setCounted(bool playing) {
        if (countedPlaying == playing)
            return;
        countedPlaying = playing;
        output.setDeckPlaying(playing);
    }

    void updateTicker() {
        // Without an output nothing is ever heard: no reason to look often.
        const bool starting = !firstFrameHeard && output.isAvailable();
        const auto interval =
            state == State::playing ? (starting ? kStartingTick : kPlayingTick) : kIdleTick;
        if (!engine) {
            ticker.stop();
            return;
        }
        // Restarting a running timer would begin its wait afresh, so it is left alone unless the
        // interval changes.
        if (!ticker.isActive() || ticker.intervalAsDuration() != interval)
            ticker.start(interval);
    }

    std::int64_t positionFrames() const {
        if (!engine)
            return 0;
        // At the end the full length is reported, rather than the last frame the ring happened to
        // give.
        if (state == State::ended)
            return std::max<std::int64_t>(durationFrames, seekTarget);
        const auto ringFrame = output.playingRingFrame();
        if (!ringFrame)
            return seekTarget;
        // A marker ties a stretch of ring frames to source frames. One from before the latest seek
        // is ignored: after a jump from 10 s to 60 s the position stays at 60 s while old sound
        // drains, instead of falling back.
        const auto marker = engine->markers.covering(*ringFrame);
        if (!marker || marker->seekGeneration != engine->seekGeneration())
            return seekTarget;
        return std::int64_t(marker->map(*ringFrame));
    }

    // The engine is handed to the output to retire rather than just dropped here. The playing
    // count is taken back first; with no engine this does nothing more.
    void releaseEngine() {
        setCounted(false);
        if (engine)
            output.retireDeck(std::move(engine));
        engine.reset();
    }

    void tick();
};

// The order matters: a failure ends the tick at once, and the position comes last so that it
// reflects a state that has just changed to ended.
void AudioDeck::Private::tick() {
    if (!engine)
        return;
    if (state == State::playing || state == State::paused || state == State::ready) {
        for (const auto &source : engine->sources()) {
            // The acquire load comes before the plain error fields are read, so they are not read
            // ahead of the flag.
            if (source->failed.load(std::memory_order_acquire)) {
                errorText = source->errorText;
                errorKind = AudioCoreError::Kind(source->errorKind);
                setCounted(false);
                engine->setPlaying(false, playGeneration);
                publish(State::failed);
                return;
            }
        }
    }
    // The deck is as long as its longest source, and exact only when every source is: 3 s exact
    // with 5 s estimated gives 5 s, not exact.
    std::int64_t frames = -1;
    bool exact = !engine->sources().empty();
    for (const auto &source : engine->sources()) {
        frames = std::max(frames, source->durationFrames.load(std::memory_order_acquire));
        exact = exact && source->durationExact.load(std::memory_order_acquire);
    }
    if (frames > 0 && (frames != durationFrames || exact != durationExact)) {
        durationFrames = frames;
        durationExact = exact;
        Q_EMIT q->durationChanged(toTime(frames));
    }

    bool sounding = false;
    const auto ringFrame = output.playingRingFrame(&sounding);
    if (state == State::playing && ringFrame) {
        const auto marker = engine->markers.covering(*ringFrame);
        // The sound must belong to the current play and the current seek; otherwise leftovers of
        // an earlier play would be announced as the new first frame.
        if (!firstFrameHeard && sounding && marker && marker->playGeneration == playGeneration &&
            marker->seekGeneration == engine->seekGeneration()) {
            firstFrameHeard = true;
            updateTicker();
            Q_EMIT q->firstFrameAudible();
        }
        // Decoding may finish well before the listener hears the end, so the deck ends only when
        // the playing frame reaches the end index. An end recorded before the latest seek does not
        // count.
        if (engine->endSeekGeneration.load(std::memory_order_acquire) == engine->seekGeneration() &&
            *ringFrame >= engine->endRingIndex.load(std::memory_order_relaxed)) {
            // Without an exact length, the source frame at which the newest marker stops is taken
            // as the duration.
            if (durationFrames < 0 || !durationExact) {
                if (const auto last = engine->markers.latest())
                    durationFrames = std::int64_t(last->map(last->from + last->length));
            }
            setCounted(false);
            engine->setPlaying(false, playGeneration);
            publish(State::ended);
        }
    }
    // Being short of data counts as a stall only while playing, so pausing clears it at the next
    // tick.
    const bool nowStalled = state == State::playing && engine->starved.load();
    if (nowStalled != stalled) {
        stalled = nowStalled;
        Q_EMIT q->stalledChanged(stalled);
    }
    const std::int64_t position = positionFrames();
    if (position != lastPosition) {
        lastPosition = position;
        Q_EMIT q->positionChanged(toTime(position));
    }
}

AudioDeck::AudioDeck(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this)) {
    d->ticker.setTimerType(Qt::PreciseTimer);
    connect(&d->ticker, &QTimer::timeout, this, [this] { d->tick(); });
}

AudioDeck::~AudioDeck() {
    d->releaseEngine();
}

// Completes once every source is open and throws AudioCoreError if one fails. A load overtaken by
// another load() or an unload() returns quietly, without an error. Volume and speed carry over to
// the new engine.
QCoro::Task<void> AudioDeck::load(QList<AudioInput> inputs) {
    d->releaseEngine();
    const quint64 generation = ++d->loadGeneration;
    d->seekTarget = 0;
    d->durationFrames = -1;
    d->durationExact = false;
    d->lastPosition = -1;
    d->errorText.clear();
    d->playRequested = false;
    d->stalled = false;
    d->publish(State::loading);
    std::vector<AudioInput> list(inputs.begin(), inputs.end());
    // The local shared pointer keeps the sources alive across the waits below, even if the deck
    // lets go of the engine meanwhile.
    auto engine = std::make_shared<DeckEngine>(list, d->rate(), d->output.mixerWake());
    engine->setVolume(float(d->volume));
    engine->setSpeed(d->speed);
    d->engine = engine;
    d->output.addDeck(engine);

    QPointer<AudioDeck> self(this);
    auto waited = 0ms;
    for (;;) {
        bool allOpen = true;
        const SourceEngine *failed = nullptr;
        for (const auto &source : engine->sources()) {
            if (source->failed.load(std::memory_order_acquire) && !failed)
                failed = source.get();
            allOpen = allOpen && source->opened.load(std::memory_order_acquire);
        }
        if (failed) {
            const AudioCoreError error(AudioCoreError::Kind(failed->errorKind), failed->errorText);
            d->errorText = error.reason();
            d->errorKind = error.kind();
            // The state is failed and the engine released before the throw, so whoever catches it
            // finds the deck settled.
            d->releaseEngine();
            d->publish(State::failed);
            throw error;
        }
        if (allOpen)
            break;
        // Opening is a few milliseconds for a file on disk, longer for one that is arriving.
        const auto step = waited < 100ms ? 2ms : 20ms;
        // The first 50 looks are 2 ms apart, later ones 20 ms.
        co_await QCoro::sleepFor(step);
        waited += step;
        // The deck may have been deleted during the wait, and its private data with it, so self is
        // checked before d is touched.
        if (!self || d->loadGeneration != generation)
            co_return;
    }
    d->publish(State::ready);
    // Announces a duration that is already known before a play() asked for during loading is
    // carried out.
    d->tick();
    if (d->playRequested)
        play();
}

void AudioDeck::unload() {
    ++d->loadGeneration;
    d->releaseEngine();
    d->playRequested = false;
    d->seekTarget = 0;
    d->durationFrames = -1;
    d->lastPosition = -1;
    if (d->state != State::empty)
        d->publish(State::empty);
}

void AudioDeck::play() {
    switch (d->state) {
    case State::loading:
        d->playRequested = true;
        return;
    case State::empty:
    case State::failed:
    case State::playing:
        return;
    // Seeking back also turns ended into paused, so playback starts over from the beginning.
    case State::ended:
        seek(0us);
        break;
    case State::ready:
    case State::paused:
        if (d->resumeFromHeard)
            seekToFrame(d->positionFrames());
        break;
    }
    // A new number for each start lets tick() recognise the first sound of this play among older
    // markers.
    ++d->playGeneration;
    d->firstFrameHeard = false;
    d->engine->setPlaying(true, d->playGeneration);
    d->setCounted(true);
    d->publish(State::playing);
}

void AudioDeck::pause() {
    // Also withdraws a play() that was waiting for the load to finish.
    d->playRequested = false;
    if (d->state != State::playing)
        return;
    d->engine->setPlaying(false, d->playGeneration);
    d->setCounted(false);
    d->resumeFromHeard = d->output.cutQueued();
    d->publish(State::paused);
}

void AudioDeck::stop() {
    d->playRequested = false;
    if (!d->engine)
        return;
    pause();
    seek(0us);
    if (d->state == State::ended)
        d->publish(State::paused);
}

void AudioDeck::seek(std::chrono::microseconds position) {
    seekToFrame(d->toFrames(position));
}

void AudioDeck::seekToFrame(std::int64_t frames) {
    if (!d->engine)
        return;
    // A seek sets the decoders' position anew, so the frame left by a pause no longer matters.
    d->resumeFromHeard = false;
    frames = std::max<std::int64_t>(0, frames);
    // Limited only by an exact duration: an estimate that is too short would put the real end of
    // the audio out of reach.
    if (d->durationFrames > 0 && d->durationExact)
        frames = std::min(frames, d->durationFrames);
    d->seekTarget = frames;
    d->engine->requestSeek(frames);
    // While playing, the queued frames of the old position would still be heard first (after
    // the request: the mixer marks what to drop once it has taken the new position).
    if (d->state == State::playing && d->countedPlaying)
        d->output.cutQueued(1);
    // Otherwise play() would take the deck as finished and go back to zero instead of starting
    // from here.
    if (d->state == State::ended)
        d->publish(State::paused);
    // Recorded here so that the next tick does not announce the same position again.
    d->lastPosition = frames;
    Q_EMIT positionChanged(d->toTime(frames));
}

void AudioDeck::setVolume(double volume) {
    // Kept in the deck as well, so a value set with nothing loaded reaches the next engine.
    d->volume = std::clamp(volume, 0.0, 1.0);
    if (d->engine)
        d->engine->setVolume(float(d->volume));
}

void AudioDeck::setSpeed(double speed) {
    d->speed = std::clamp(speed, 0.5, 2.0);
    if (d->engine)
        d->engine->setSpeed(d->speed);
}

// Goes straight to the loaded source and is not kept for the next load. An index out of range is
// ignored; negative gains become 0, while gains above 1 pass.
void AudioDeck::setSourceGain(int index, double gain) {
    if (d->engine && index >= 0 && index < int(d->engine->sources().size()))
        d->engine->sources()[std::size_t(index)]->gain.store(float(std::max(0.0, gain)));
}

void AudioDeck::setSourceMuted(int index, bool muted) {
    if (d->engine && index >= 0 && index < int(d->engine->sources().size()))
        d->engine->sources()[std::size_t(index)]->muted.store(muted);
}

void AudioDeck::setSourceSolo(int index, bool solo) {
    if (d->engine && index >= 0 && index < int(d->engine->sources().size()))
        d->engine->sources()[std::size_t(index)]->solo.store(solo);
}

AudioDeck::State AudioDeck::state() const {
    return d->state;
}

QString AudioDeck::errorText() const {
    return d->errorText;
}

AudioCoreError::Kind AudioDeck::errorKind() const {
    return d->errorKind;
}

int AudioDeck::sourceCount() const {
    return d->engine ? int(d->engine->sources().size()) : 0;
}

std::chrono::microseconds AudioDeck::position() const {
    return d->toTime(d->positionFrames());
}

std::optional<std::chrono::microseconds> AudioDeck::duration() const {
    // Zero or more counts as known; the value may still be an estimate, which isDurationExact()
    // tells.
    if (d->durationFrames < 0)
        return std::nullopt;
    return d->toTime(d->durationFrames);
}

bool AudioDeck::isDurationExact() const {
    return d->durationExact;
}

bool AudioDeck::isStalled() const {
    return d->stalled;
}
