#pragma once

#include "feature/domain/entities/sound_entity.h"
#include "feature/presentation/bloc/manager/user_action.h"

#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>

class AudioPlayer;
class ManagerCubit;
class QMenu;
class QWidget;
class SoundtrackBloc;

// What a result row does when used: play, mark, tick, remove, request a licence, open its
// menu. Shared by both lists; owned by the list widget, whose holders outlive it.
class SoundRowActions : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDialogCloseMs = 2000;

    SoundRowActions(ManagerCubit *manager, SoundtrackBloc *soundtrack,
                    QWidget *host);

    ManagerCubit *manager() const;

    // Sends the track to the player.
    void load(const SoundEntity &sound);
    // Plays the track from `at`, whatever the auto-play switch says: the player's own track is
    // moved there at once; another track is loaded and starts there.
    void playFrom(const SoundEntity &sound, std::chrono::milliseconds at);
    // Whether moving through the list plays each track reached: something plays, a track asked
    // to play is on its way, or the auto-play switch is on.
    bool isAuditioning() const;
    // The main page's player, or null (a list shown on its own).
    AudioPlayer *player() const;
    // Records the track as listened, except in the listened scene itself.
    void listen(const SoundEntity &sound);
    void toggleFavorite(const SoundEntity &sound);
    void toggleTick(int trackId);
    // Removes the track from the open set; nothing without one.
    void removeFromSet(const SoundEntity &sound);
    // Shows the export notice, exports the track's licence documents and closes the notice
    // 2 seconds after the answer.
    void requestLicense(int trackId, std::optional<int> setId);
    // The row menu ("license", "favorite"), opened at `globalPos`; returns it for tests.
    QMenu *openMenu(const SoundEntity &sound, const QPoint &globalPos);

Q_SIGNALS:
    // The licence flow has closed its notice.
    void licenseFlowFinished(bool success);

private:
    QCoro::Task<void> licenseFlow(int trackId, std::optional<int> setId);

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<QWidget> m_host;
};
