/*
 * Plays one source through an AudioDeck and retells the deck's reports in the player's own terms.
 * Commands go straight down to the deck, and what came of them returns through its signals, which
 * the constructor maps onto a smaller set of states. publishState() remembers the last state told,
 * so listeners hear changes and not repeats.
 */
#include "feature/presentation/bloc/player/audio_player.h"

#include <stdexcept>

using std::chrono::duration_cast;
using std::chrono::milliseconds;

DeckAudioPlayer::DeckAudioPlayer(QObject *parent)
    : AudioPlayer(parent) {
    connect(&m_deck, &AudioDeck::durationChanged, this, [this](std::chrono::microseconds length) {
        // The cast drops the part below a millisecond: 1,234,567 µs is told as 1234 ms, and 900 µs
        // as 0.
        Q_EMIT durationChanged(duration_cast<milliseconds>(length));
    });
    connect(&m_deck, &AudioDeck::positionChanged, this, &AudioPlayer::positionChanged);
    connect(&m_deck, &AudioDeck::firstFrameAudible, this, &AudioPlayer::firstFrameAudible);
    connect(&m_deck, &AudioDeck::stateChanged, this, [this](AudioDeck::State state) {
        switch (state) {
        case AudioDeck::State::playing:
            publishState(State::playing);
            break;
        case AudioDeck::State::paused:
            publishState(State::paused);
            break;
        case AudioDeck::State::ended:
            // The state goes out before playbackCompleted(), so a listener that turns completion
            // into its own stopped state has the last word.
            publishState(State::completed);
            Q_EMIT playbackCompleted();
            break;
        case AudioDeck::State::failed:
            // A deck that fails while m_state is already stopped, as on a first load, sends
            // failed() alone.
            publishState(State::stopped);
            Q_EMIT failed(m_deck.errorText());
            break;
        case AudioDeck::State::empty:
            publishState(State::stopped);
            break;
        // Neither is told: the last published state stands until the deck plays, pauses, ends,
        // fails or empties.
        case AudioDeck::State::loading:
        case AudioDeck::State::ready:
            break;
        }
    });
}

DeckAudioPlayer::~DeckAudioPlayer() = default;

void DeckAudioPlayer::publishState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

QCoro::Task<void> DeckAudioPlayer::setSource(QUrl url) {
    // The core reads files; addresses reach it as the edit copy (setInput).
    if (!url.isLocalFile())
        throw std::runtime_error("only local files play: " + url.toString().toStdString());
    const AudioInput input{url.toLocalFile(), {}};
    co_await setInput(input);
}

QCoro::Task<void> DeckAudioPlayer::setInput(AudioInput input) {
    // A resume while this loads (auto-play) starts the sound once the file is open; the
    // previous source is gone at once, so it never plays in the meantime.
    QList<AudioInput> inputs{std::move(input)};
    co_await m_deck.load(std::move(inputs));
}

void DeckAudioPlayer::clearSource() {
    m_deck.unload();
}

void DeckAudioPlayer::seek(std::chrono::microseconds position) {
    m_deck.seek(position);
}

void DeckAudioPlayer::setVolume(double volume) {
    m_deck.setVolume(volume);
}

void DeckAudioPlayer::setPlaybackRate(double rate) {
    m_deck.setSpeed(rate);
}

void DeckAudioPlayer::resume() {
    m_deck.play();
}

void DeckAudioPlayer::pause() {
    m_deck.pause();
}

void DeckAudioPlayer::stop() {
    m_deck.stop();
    // Published here because a deck that only falls back to ready tells the listeners nothing; a
    // repeat is dropped by publishState().
    publishState(State::stopped);
}
