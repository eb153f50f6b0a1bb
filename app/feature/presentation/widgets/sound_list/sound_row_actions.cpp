/*
 * Turns what is done to a row into calls on the manager and the soundtrack bloc. Both are held as
 * guarded pointers, so an action without its bloc does nothing. Asynchronous work is started and
 * not waited for. Playback either moves the loaded track's playhead or sends a new load request,
 * while the licence export runs as a coroutine that may outlive this object and checks its
 * pointers again after each wait.
 */
#include "feature/presentation/widgets/sound_list/sound_row_actions.h"

#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/main_player.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/downloading_dialog.h"
#include "feature/presentation/widgets/saved_file_notice.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/widgets/sound_list/row_icons.h"
#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"
#include "feature/presentation/widgets/stems/stems_flow.h"
#include "l10n/app_localizations.h"

#include <QCoroTimer>
#include <QMenu>
#include <QWidget>
#include <chrono>
#include <exception>

// The host is the QObject parent and also the parent of the menus and dialogs opened here.
SoundRowActions::SoundRowActions(ManagerCubit *manager, SoundtrackBloc *soundtrack,
                                 QWidget *host)
    : QObject(host)
    , m_manager(manager)
    , m_soundtrack(soundtrack)
    , m_host(host)
{
}

ManagerCubit *SoundRowActions::manager() const
{
    return m_manager;
}

void SoundRowActions::load(const SoundEntity &sound)
{
    if (m_soundtrack)
        fireAndForget(m_soundtrack->add(SoundtrackEventExt{sound}));
}

// The cast gives null when there is no current player and also when the current one is of another
// class, so callers check the result.
AudioPlayer *SoundRowActions::player() const
{
    return qobject_cast<AudioPlayer *>(MainPlayer::current());
}

void SoundRowActions::playFrom(const SoundEntity &sound, std::chrono::milliseconds at)
{
    if (!m_soundtrack)
        return;
    // The short way needs a player that has not failed and a bloc that has finished loading this
    // very record. A track still loading, or one whose player failed, goes through a new load
    // request that carries the start position.
    AudioPlayer *audio = player();
    const auto *loaded = std::get_if<SoundtrackStateLoaded>(&m_soundtrack->state());
    if (audio && loaded && loaded->sound == sound && !audio->hasFailed()) {
        // The panel and the selection stay; only the playhead moves.
        try {
            audio->seek(at);
        } catch (const std::exception &error) {
            logger().log(QStringLiteral("Seek failed: ") + QString::fromUtf8(error.what()));
        }
        // Runs after a failed seek too: the failure is logged and playback is still resumed.
        audio->resume();
        return;
    }
    fireAndForget(m_soundtrack->add(SoundtrackEventExt{sound}, at));
}

bool SoundRowActions::isAuditioning() const
{
    if (m_manager && m_manager->state().autoPlay)
        return true;
    AudioPlayer *audio = player();
    if (audio && audio->state() == AudioPlayer::State::playing)
        return true;
    if (!m_soundtrack)
        return false;
    // Between the key that asked for a track and its first sound nothing plays yet.
    const SoundtrackState &state = m_soundtrack->state();
    // Only a load that carries a start position counts; a plain load() has none and does not turn
    // auditioning on.
    if (const auto *loading = std::get_if<SoundtrackStateLoading>(&state))
        return loading->startAt.has_value();
    // Loaded, but the player has not started yet. A player that is neither playing nor stopped
    // gives false here, and so does a failed one, which would otherwise look as if it were about
    // to start.
    if (const auto *loaded = std::get_if<SoundtrackStateLoaded>(&state))
        return loaded->startAt && audio && audio->state() == AudioPlayer::State::stopped
               && !audio->hasFailed();
    return false;
}

void SoundRowActions::listen(const SoundEntity &sound)
{
    if (!m_manager || m_manager->state().scene == SelectedScene::listenedScene)
        return;
    fireAndForget(m_manager->activityListen(sound));
}

void SoundRowActions::toggleFavorite(const SoundEntity &sound)
{
    if (m_manager)
        fireAndForget(m_manager->favoriteMoveSound(sound));
}

void SoundRowActions::toggleTick(int trackId)
{
    if (m_manager)
        m_manager->toggleDownloadedSoundNumber(trackId);
}

void SoundRowActions::removeFromSet(const SoundEntity &sound)
{
    // The cubit treats a removal without an open set as a programming error.
    if (m_manager && m_manager->state().selectedSet)
        fireAndForget(m_manager->collectionRemoveSound(sound));
}

void SoundRowActions::requestLicense(int trackId, std::optional<int> setId)
{
    fireAndForget(licenseFlow(trackId, setId));
}

// Returns at once, since popup() does not wait for a choice. The menu deletes itself on closing,
// so the returned pointer holds only until then. The handlers copy the track or its id, because
// the caller's reference may be gone when an entry is chosen.
QMenu *SoundRowActions::openMenu(const SoundEntity &sound, const QPoint &globalPos)
{
    if (!m_manager)
        return nullptr;
    auto *menu = new QMenu(m_host);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(sound.title);

    if (sound.library.stemsAllowed) {
        QAction *stems = menu->addAction(RowIcons::icon(RowIcons::Kind::wave, SoundListGeometry::kNearWhite),
                                         l10n(L10n::getStems));
        stems->setObjectName(QStringLiteral("stems"));
        connect(stems, &QAction::triggered, this,
                [this, sound] { fireAndForget(openStemsFor(sound, m_host)); });
    }

    QAction *license = menu->addAction(
        RowIcons::icon(RowIcons::Kind::document, SoundListGeometry::kNearWhite),
        l10n(L10n::getLicense));
    license->setObjectName(QStringLiteral("license"));
    const int id = sound.id;
    connect(license, &QAction::triggered, this,
            [this, id] { requestLicense(id, std::nullopt); });

    // Decided once, when the menu opens, by comparing whole records: a track with the same id but
    // other details is offered as one to add.
    const bool favorite = m_manager->state().favorites.contains(sound);
    QAction *star = menu->addAction(
        favorite ? RowIcons::icon(RowIcons::Kind::starFilled, SoundListGeometry::kAccent)
                 : RowIcons::icon(RowIcons::Kind::starOutline, SoundListGeometry::kNearWhite),
        favorite ? l10n(L10n::removeFromFavorites) : l10n(L10n::addToFavorites));
    star->setObjectName(QStringLiteral("favorite"));
    connect(star, &QAction::triggered, this, [this, sound] { toggleFavorite(sound); });

    menu->popup(globalPos);
    return menu;
}

// Shows a waiting dialog, awaits the export, then shows the outcome for kDialogCloseMs. `this` can
// be destroyed during either wait, so the flow works with its own guarded copies and touches
// members only after checking `self`. Without a manager it ends before any dialog, and no signal
// is sent.
QCoro::Task<void> SoundRowActions::licenseFlow(int trackId, std::optional<int> setId)
{
    QPointer<SoundRowActions> self(this);
    QPointer<ManagerCubit> manager = m_manager;
    if (!manager)
        co_return;

    // Guarded because the dialog deletes itself when closed, which can happen before the export
    // answers.
    QPointer<DownloadingDialog> loading =
        new DownloadingDialog(DownloadingDialog::Mode::loading, m_host);
    loading->setAttribute(Qt::WA_DeleteOnClose);
    loading->open();

    QList<int> ids{trackId};
    LicenseExportResult result = LicenseExportResult::failed;
    std::exception_ptr error;
    try {
        result = co_await manager->licenseBundleExport(std::move(ids), setId);
    } catch (...) {
        // Only stored here, so that success and failure share the clean-up below and the later
        // wait stays outside the handler, where co_await is not allowed.
        error = std::current_exception();
    }
    // Comes before the check of `self`, so the waiting dialog is closed even when the actions
    // object has gone.
    if (loading)
        loading->close();
    if (error)
        logger().log(QStringLiteral("Licence export failed: ") + describeError(error));
    if (!self)
        co_return;

    // Any result other than `saved` shows the error dialog. After an exception `result` still has
    // its initial value, `failed`.
    const bool success = !error && result == LicenseExportResult::saved;
    QPointer<DownloadingDialog> notice = new DownloadingDialog(
        success ? DownloadingDialog::Mode::success : DownloadingDialog::Mode::error, m_host);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();

    co_await QCoro::sleepFor(std::chrono::milliseconds(kDialogCloseMs));
    if (notice)
        notice->close();
    // The second wait may have ended either object, hence the new checks. The path is optional:
    // without one the export still counts as a success, but no saved-file notice appears.
    if (success && self && manager) {
        if (const std::optional<QString> path = manager->licenseBundlePath())
            SavedFileNotice::show(self->m_host, l10n(L10n::licenseSavedTo), *path);
    }
    if (self)
        Q_EMIT licenseFlowFinished(success);
}
