#pragma once

#include "core/audio/audio_deck.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <optional>

// What the player panel needs from an audio player: a file to play (or one still arriving),
// transport, volume and rate, and reports of length, state, position and completion. The main
// page owns the one player; tests hand the panel a recording double instead.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { stopped, playing, paused, completed };
    Q_ENUM(State)

    using QObject::QObject;

    // Completes once the player has taken the source; throws with the player's reason when it
    // refuses it.
    virtual QCoro::Task<void> setSource(QUrl url) = 0;
    // The sound of a track as the edit copy brings it: a finished file, or one still being
    // written. A player that only takes addresses plays the file.
    virtual QCoro::Task<void> setInput(AudioInput input) {
        co_await setSource(QUrl::fromLocalFile(input.path));
    }
    // Forgets the source: nothing plays, resume() included, until the next one is set.
    virtual void clearSource() {}
    // Throws when the player cannot seek.
    virtual void seek(std::chrono::microseconds position) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setPlaybackRate(double rate) = 0;
    virtual State state() const = 0;
    // The current source could not be played (see failed()).
    virtual bool hasFailed() const { return false; }

public Q_SLOTS:
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void durationChanged(std::chrono::milliseconds duration);
    void stateChanged(AudioPlayer::State state);
    void playbackCompleted();
    // The position of what is heard now: it moves only while sound plays.
    void positionChanged(std::chrono::microseconds position);
    // The first frame after a resume was heard: the moment a listen counts.
    void firstFrameAudible();
    // The source cannot be played; the reason is one line for the log.
    void failed(const QString &reason);
};

// The main player: one deck of the audio core, one source.
class DeckAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit DeckAudioPlayer(QObject *parent = nullptr);
    ~DeckAudioPlayer() override;

    QCoro::Task<void> setSource(QUrl url) override;
    QCoro::Task<void> setInput(AudioInput input) override;
    void clearSource() override;
    void seek(std::chrono::microseconds position) override;
    void setVolume(double volume) override;
    void setPlaybackRate(double rate) override;
    State state() const override { return m_state; }
    bool hasFailed() const override { return m_deck.state() == AudioDeck::State::failed; }

    void resume() override;
    void pause() override;
    void stop() override;

    AudioDeck &deck() { return m_deck; }

private:
    void publishState(State state);

    AudioDeck m_deck;
    State m_state = State::stopped;
};
