#pragma once

#include "feature/presentation/widgets/shower_waveform/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/audio_player.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class AudioCutter;
struct ClipSource;
class AudioPlayer;
class EditCopyDownload;
class GrowingFile;
class ManagerCubit;
class PlayerWidget;
class QVBoxLayout;
class SoundtrackBloc;
struct SoundtrackStateLoaded;

// The player slot of the main page: follows the soundtrack states, streams the loaded track to
// the one audio player and fetches the whole file in the background as the edit copy. A fresh
// player panel is built for every arrival of a loaded track; the edit copy and its cutter live
// until another track is set up.
class StreamingAudio : public QWidget {
    Q_OBJECT
public:
    StreamingAudio(AudioPlayer *player, SoundtrackBloc *soundtrack, ManagerCubit *manager,
                   QWidget *parent = nullptr);
    ~StreamingAudio() override;

    PlayerWidget *panel() const { return m_panel; }
    AudioCutter *cutter() const { return m_cutter; }
    EditCopyDownload *download() const { return m_download; }
    std::optional<int> lastSetupId() const { return m_lastSetupId; }

    // The signed streaming address of a soundtrack, or none on any failure (silently).
    static QCoro::Task<std::optional<QUrl>> signedStreamUrl(int id);
    // Fetches the loaded track's edit copy again, from nothing (the failure badge's retry).
    void retryTrack();

    // The edit copy's path in the cache's track area (created when missing).
    static QString localPathFor(const QString &title, int soundtrackId, const QString &ext);
    // What a cut of the loaded track says of its source.
    static ClipSource clipSourceOf(const SoundtrackStateLoaded &loaded);

    static constexpr std::chrono::milliseconds kStreamUrlTimeout{4000};

Q_SIGNALS:
    // The player took the source of this setup (for tests and the benchmark).
    void sourceSet(const QUrl &source);

private:
    void rebuild();
    void setupTrack(const SoundtrackStateLoaded &loaded);
    QCoro::Task<void> setSource(int id, AudioInput input);
    void disposeCutter();

    QPointer<AudioPlayer> m_player;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<ManagerCubit> m_manager;
    QVBoxLayout *m_layout = nullptr;
    PlayerWidget *m_panel = nullptr;
    std::optional<int> m_lastSetupId;
    QPointer<AudioCutter> m_cutter;
    EditCopyDownload *m_download = nullptr;
    // The edit copy as the player reads it while it arrives.
    std::shared_ptr<GrowingFile> m_growing;
};
