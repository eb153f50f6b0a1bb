#pragma once

// The state of the main page's player: follows the soundtrack states, sets up the picked track
// (its edit copy job, the file the player reads while the copy arrives, the cutter), gives the
// source to the one audio player, mirrors what it plays, keeps the playhead and the selection,
// retries a failed edit copy and counts the listen. The player panel shows its state and
// forwards gestures; the streaming panel owns it.
#include "core/platform/outcome.h"
#include "feature/domain/usecases/sound/query_params_stats.h"
#include "feature/presentation/bloc/player/player_state.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioCutter;
class EditCopyDownload;
class GrowingFile;
class ManagerCubit;
class SoundtrackBloc;
struct ClipSource;

// Sends one statistic and hands its outcome back.
using StatisticsSender = std::function<QCoro::Task<VoidOutcome>(QueryParamsStats)>;

class PlayerCubit : public QObject {
    Q_OBJECT
public:
    // `soundtrack` and `manager` may be missing: then the track comes from showTrack() and the
    // statistics go nowhere until setStatisticsSender().
    PlayerCubit(AudioPlayer *player, SoundtrackBloc *soundtrack, ManagerCubit *manager,
                QObject *parent = nullptr);
    ~PlayerCubit() override;

    const PlayerState &state() const { return m_state; }
    AudioPlayer *player() const { return m_player; }
    // The edit copy and the cuts of the track set up; none before the first track.
    AudioCutter *cutter() const;
    EditCopyDownload *download() const { return m_download; }
    // The soundtrack id last set up (a failed edit copy keeps it).
    std::optional<int> lastSetupId() const { return m_lastSetupId; }

    // Replaces where statistics go (the manager by default).
    void setStatisticsSender(StatisticsSender send);
    StatisticsSender statisticsSender() const { return m_send; }

    // Shows a track whose edit copy is at hand and whose source the player already has (a
    // panel on its own): nothing is fetched and `cutter` stays its owner's.
    void showTrack(PlayerTrack track, AudioCutter *cutter);
    // Shows a pick on its way without a soundtrack holder behind it.
    void showLoading();

    // Plays from the playhead; the listen counts once the sound is heard.
    void play();
    // Puts the playhead at `at` and plays from there.
    void playFrom(std::chrono::microseconds at);
    void pause();
    // Pauses while playing, resumes otherwise.
    void playPause();
    // Stops and puts the playhead back to the start.
    void stop();
    // Moves the playhead and the player with it; a player that cannot seek yet keeps playing
    // where it is.
    void movePlayhead(std::chrono::microseconds to);
    // Moves the playhead by `delta` within the track; says so in the report when the player
    // refuses.
    void seekBy(std::chrono::milliseconds delta);
    void setVolume(double volume);
    void setPlaybackRate(double rate);
    void setSelection(std::optional<std::chrono::microseconds> start,
                      std::optional<std::chrono::microseconds> end);
    // Cuts [start, end] of the edit copy (see AudioCutter::cutAudio); throws when it failed.
    QCoro::Task<void> cut(std::chrono::microseconds start, std::chrono::microseconds end);
    // Fetches the edit copy of the track set up again, from nothing (the failure badge).
    void retry();
    // Saves the edit copy of the track set up into `folder` under a free name (see
    // AudioCutter::createSnippet) and counts the download once per track in a run (the guard
    // is consulted after the request). The path written; throws when the copy is not ready or
    // cannot be written.
    QCoro::Task<QString> saveTrackCopy(QString folder);

    // The signed streaming address of a soundtrack, or none on any failure (silently).
    static QCoro::Task<std::optional<QUrl>> signedStreamUrl(int id);
    // The edit copy's path in the cache's track area (created when missing).
    static QString localPathFor(const QString &title, int soundtrackId, const QString &ext);
    // What a cut of the loaded track says of its source.
    static ClipSource clipSourceOf(const SoundtrackStateLoaded &loaded);

    static constexpr std::chrono::milliseconds kStreamUrlTimeout{4000};

Q_SIGNALS:
    // Every publication, the position's included.
    void stateChanged(const PlayerState &state);
    // The player took the source of this setup (for tests and the benchmark).
    void sourceSet(const QUrl &source);

private:
    // Stops the player and puts the playhead and the selection back: nothing plays and nothing
    // is selected until the track set up next is asked to.
    void stopAndClear();
    void follow(const SoundtrackState &state);
    void arrive(const SoundtrackStateLoaded &loaded);
    void setupTrack(const SoundtrackStateLoaded &loaded);
    QCoro::Task<void> setSource(int id, AudioInput input);
    void disposeCutter();
    void watchCutter();
    void readCutter();
    void publish();

    QPointer<AudioPlayer> m_player;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<ManagerCubit> m_manager;
    StatisticsSender m_send;
    PlayerState m_state;
    std::optional<SoundtrackStateLoaded> m_loaded;
    std::optional<int> m_lastSetupId;
    // Raised by every setup: a source taken late for an older one is not reported.
    quint64 m_setup = 0;
    QPointer<AudioCutter> m_cutter;
    bool m_ownsCutter = false;
    EditCopyDownload *m_download = nullptr;
    // The edit copy as the player reads it while it arrives.
    std::shared_ptr<GrowingFile> m_growing;
    // Play was asked for and its sound not heard yet: the listen counts when it is.
    bool m_listenArmed = false;
    // The player took the source of the track shown.
    bool m_sourceTaken = false;
};
