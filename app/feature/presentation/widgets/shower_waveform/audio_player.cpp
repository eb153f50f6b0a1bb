/*
 * Wraps Qt's media player and turns its signals into the states and signals of AudioPlayer. A new
 * source goes through setSource(), which starts the load and polls the status until the media is
 * usable, refused or replaced by a later call. Play and stop requests pass straight to the Qt
 * player, and its reports come back through publishState(), so state() follows what Qt announced
 * and not what was asked for.
 */
#include "feature/presentation/widgets/shower_waveform/audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QCoroTimer>
#include <stdexcept>

MediaAudioPlayer::MediaAudioPlayer(QObject *parent)
    : AudioPlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        Q_EMIT durationChanged(std::chrono::milliseconds(ms));
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                // The end of the media is reported as completion below, not as a stop.
                if (state == QMediaPlayer::StoppedState
                    && m_player->mediaStatus() == QMediaPlayer::EndOfMedia)
                    return;
                switch (state) {
                case QMediaPlayer::PlayingState:
                    publishState(State::playing);
                    break;
                case QMediaPlayer::PausedState:
                    publishState(State::paused);
                    break;
                case QMediaPlayer::StoppedState:
                    publishState(State::stopped);
                    break;
                }
            });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status != QMediaPlayer::EndOfMedia)
                    return;
                // The state is stored and announced first, so a slot on playbackCompleted that
                // asks state() already reads completed.
                publishState(State::completed);
                Q_EMIT playbackCompleted();
            });
}

MediaAudioPlayer::~MediaAudioPlayer() = default;

void MediaAudioPlayer::publishState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

QCoro::Task<void> MediaAudioPlayer::setSource(QUrl url)
{
    // A later call raises the counter, which makes the loop below end for the earlier one. The
    // superseded call then completes normally, without an exception, so a caller can't take
    // completion as proof that its own source is loaded.
    const quint64 generation = ++m_sourceGeneration;
    // The object can be destroyed during the sleep; the loop tests this pointer before it touches
    // a member again.
    QPointer<MediaAudioPlayer> self(this);
    m_player->setSource(url);
    if (m_wantPlay)
        m_player->play();
    // The player loads in the background and reports from its own threads; a short poll of
    // its status is simpler and safer here than waiting on signals that may arrive twice.
    while (self && generation == m_sourceGeneration) {
        if (m_player->error() != QMediaPlayer::NoError)
            throw std::runtime_error(m_player->errorString().toStdString());
        const auto status = m_player->mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
            || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia)
            co_return;
        if (status == QMediaPlayer::InvalidMedia)
            throw std::runtime_error(m_player->errorString().isEmpty()
                                         ? std::string("invalid media")
                                         : m_player->errorString().toStdString());
        co_await QCoro::sleepFor(std::chrono::milliseconds(40));
    }
}

void MediaAudioPlayer::seek(std::chrono::microseconds position)
{
    // While there is no media or it is still loading, seekability is not known yet, so the
    // position is passed on instead of being refused.
    if (!m_player->isSeekable() && m_player->mediaStatus() != QMediaPlayer::NoMedia
        && m_player->mediaStatus() != QMediaPlayer::LoadingMedia)
        throw std::runtime_error("the media is not seekable");
    // Qt counts in milliseconds and the cast cuts off the rest: 1999 microseconds become 1 ms.
    m_player->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
}

void MediaAudioPlayer::setVolume(double volume)
{
    m_output->setVolume(float(std::clamp(volume, 0.0, 1.0)));
}

void MediaAudioPlayer::setPlaybackRate(double rate)
{
    m_player->setPlaybackRate(rate);
}

void MediaAudioPlayer::resume()
{
    // Remembered even when no source is set, so that the next setSource() starts playing by
    // itself.
    m_wantPlay = true;
    if (!m_player->source().isEmpty())
        m_player->play();
}

void MediaAudioPlayer::pause()
{
    m_wantPlay = false;
    m_player->pause();
}

void MediaAudioPlayer::stop()
{
    m_wantPlay = false;
    m_player->stop();
}
