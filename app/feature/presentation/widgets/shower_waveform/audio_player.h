#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>

// What the player panel needs from an audio player: an address or a local file to play,
// transport, volume and rate, and reports of length, state and completion. The main page owns
// the one player; tests hand the panel a recording double instead.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { stopped, playing, paused, completed };
    Q_ENUM(State)

    using QObject::QObject;

    // Completes once the player has taken the source; throws with the player's reason when it
    // refuses it.
    virtual QCoro::Task<void> setSource(QUrl url) = 0;
    // Throws when the player cannot seek.
    virtual void seek(std::chrono::microseconds position) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setPlaybackRate(double rate) = 0;
    virtual State state() const = 0;

public Q_SLOTS:
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void durationChanged(std::chrono::milliseconds duration);
    void stateChanged(AudioPlayer::State state);
    void playbackCompleted();
};

class QAudioOutput;
class QMediaPlayer;

// The platform player (GStreamer underneath on Linux).
class MediaAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit MediaAudioPlayer(QObject *parent = nullptr);
    ~MediaAudioPlayer() override;

    QCoro::Task<void> setSource(QUrl url) override;
    void seek(std::chrono::microseconds position) override;
    void setVolume(double volume) override;
    void setPlaybackRate(double rate) override;
    State state() const override { return m_state; }

    void resume() override;
    void pause() override;
    void stop() override;

private:
    void publishState(State state);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    State m_state = State::stopped;
    quint64 m_sourceGeneration = 0;
    // Play asked for before a source was set starts the source once it is set.
    bool m_wantPlay = false;
};
