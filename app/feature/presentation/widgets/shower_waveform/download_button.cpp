/*
 * Saves a copy of the holder's track when clicked and tells the user how it went. The icon follows
 * the holder's state through refresh(), while download() checks the same condition again when it
 * runs. A download ends in one of three ways: a dialog that the copy is still being prepared, a
 * dialog with the cause of a failure, or a notice with the written path.
 */
#include "feature/presentation/widgets/shower_waveform/download_button.h"

#include "common/navigation_service.h"
#include "core/error/file_write_error.h"
#include "core/platform/async_task.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/bloc/player/player_reports.h"
#include "feature/presentation/widgets/admin_alert.h"
#include "feature/presentation/widgets/saved_file_notice.h"
#include "l10n/app_localizations.h"

#include <QIcon>
#include <QStandardPaths>

DownloadButton::DownloadButton(PlayerCubit *holder, ManagerCubit *manager, QWidget *parent)
    : QToolButton(parent)
    , m_holder(holder)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("DownloadButton"));
    setAutoRaise(true);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    // Kept in step with the icon, so refresh() can tell a real change from the holder's other
    // reports.
    m_shownActive = isActive();
    setIcon(QIcon(m_shownActive ? QStringLiteral(":/assets/download_button_active.svg")
                                : QStringLiteral(":/assets/download_button_inactive.svg")));
    if (holder)
        connect(holder, &PlayerCubit::stateChanged, this, &DownloadButton::refresh);
    connect(this, &QToolButton::clicked, this, [this] {
        // The button is passed as an argument because a coroutine keeps its parameters in its
        // frame, while captures would go away with the temporary lambda.
        if (isActive())
            fireAndForget([](DownloadButton *button) -> QCoro::Task<void> {
                co_await button->download();
            }(this));
    });
}

QString DownloadButton::doneText()
{
    return l10n(L10n::trackDownloaded);
}

QString DownloadButton::busyText()
{
    return l10n(L10n::trackStillDownloading);
}

bool DownloadButton::isActive() const
{
    return m_holder && m_holder->state().phase == PlayerState::Phase::loaded
           && m_holder->state().track;
}

void DownloadButton::refresh()
{
    // The holder publishes the playhead too: the icon changes only with the track.
    if (isActive() == m_shownActive)
        return;
    m_shownActive = isActive();
    setIcon(QIcon(isActive() ? QStringLiteral(":/assets/download_button_active.svg")
                             : QStringLiteral(":/assets/download_button_inactive.svg")));
}

QCoro::Task<QString> DownloadButton::download()
{
    if (!isActive())
        co_return QString();
    // The dialog is launched on its own and not awaited, so download() returns an empty path
    // without waiting for the user to close it.
    if (!m_holder->state().editCopyReady) {
        fireAndForget([]() -> QCoro::Task<void> {
            co_await NavigationService::instance().showDialogWindow(new AdminAlert(busyText()));
        }());
        co_return QString();
    }
    // The manager's folder wins; an unset or empty one falls back to the system's download
    // location.
    QString folder;
    if (m_manager && m_manager->state().downloadDirectory)
        folder = *m_manager->state().downloadDirectory;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The button may be destroyed while the copy is being written, and the notice below needs a
    // living widget.
    QPointer<DownloadButton> self(this);
    QString written;
    try {
        auto saving = m_holder->saveTrackCopy(folder);
        written = co_await std::move(saving);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        reportPlayerError(QStringLiteral("Track download failed: ") + reason);
        // The user reads the cause in the interface language, never the system's words.
        const auto *write = dynamic_cast<const FileWriteError *>(&error);
        // Only a FileWriteError carries a reason fit for the user; other exceptions get the
        // general text, and their own words go to the report above.
        const QString cause = write ? write->reason() : l10n(L10n::fileErrorOther);
        fireAndForget([](QString text) -> QCoro::Task<void> {
            co_await NavigationService::instance().showDialogWindow(new AdminAlert(text));
        }(l10n(L10n::trackSaveFailed) + cause));
        co_return QString();
    }
    // The file is there whether or not the statistic was taken: say where.
    if (self)
        SavedFileNotice::show(this, l10n(L10n::trackSavedTo), written);
    co_return written;
}
