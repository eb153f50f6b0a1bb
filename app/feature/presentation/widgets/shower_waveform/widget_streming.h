#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

class AudioCutter;
class AudioPlayer;
class EditCopyDownload;
class ManagerCubit;
class PlayerCubit;
class PlayerWidget;
class SoundtrackBloc;

// The player slot of the main page: the player holder, which follows the soundtrack states and
// streams the loaded track to the one audio player, and the panel that shows it. The panel is
// built once and follows every state in place.
class StreamingAudio : public QWidget {
    Q_OBJECT
public:
    StreamingAudio(AudioPlayer *player, SoundtrackBloc *soundtrack, ManagerCubit *manager,
                   QWidget *parent = nullptr);
    ~StreamingAudio() override;

    PlayerCubit *holder() const { return m_holder; }
    PlayerWidget *panel() const { return m_panel; }
    // The holder's, for the panel's tests.
    AudioCutter *cutter() const;
    EditCopyDownload *download() const;
    std::optional<int> lastSetupId() const;
    // Fetches the loaded track's edit copy again, from nothing (the failure badge's retry).
    void retryTrack();

Q_SIGNALS:
    // The player took the source of this setup (for tests and the benchmark).
    void sourceSet(const QUrl &source);

private:
    PlayerCubit *m_holder = nullptr;
    PlayerWidget *m_panel = nullptr;
};
