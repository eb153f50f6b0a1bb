/*
 * Takes a request for a track's stems either straight to its page or through the engine download.
 * An installed engine opens the page, and a running download only gives a message. Otherwise the
 * check, the consent and the folder choice follow in turn, and each can end the flow. The download
 * is started separately, so openStemsFor() finishes without waiting for it.
 */
#include "feature/presentation/widgets/stems/stems_flow.h"

#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/services/audio_engine_provisioner.h"
#include "feature/presentation/pages/stems_page.h"
#include "feature/presentation/widgets/stems/stems_dialogs.h"
#include "l10n/app_localizations.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace {

// The user asked for this track's stems: once the engine is there, its page opens without a
// second request.
QCoro::Task<void> downloadThenOpen(QString folder, SoundEntity sound)
{
    try {
        co_await AudioEngineProvisioner::instance().ensureDownloaded(folder);
    } catch (const StemsError &) {
        // The banner shows why.
        co_return;
    }
    // A download that returns without an error is not taken as proof; the page opens only when the
    // engine is reported as installed.
    if (AudioEngineProvisioner::instance().isInstalled())
        NavigationService::instance().navigateTo(new StemsPage(sound));
}

} // namespace

QCoro::Task<std::optional<QString>> pickEngineDirectory(QPointer<QWidget> parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    co_return co_await chooseWithFileDialog(dialog);
}

// Both parameters are taken by value because they must live across the awaits. `host` may be
// deleted while a dialog is open, and the QPointer then reads as null.
QCoro::Task<void> openStemsFor(SoundEntity sound, QPointer<QWidget> host)
{
    auto &provisioner = AudioEngineProvisioner::instance();
    if (provisioner.isInstalled()) {
        NavigationService::instance().navigateTo(new StemsPage(sound));
        co_return;
    }
    if (provisioner.isDownloading()) {
        showStemsSnack(host, l10n(L10n::engineStillDownloading),
                       4000);
        co_return;
    }
    if (!provisioner.canVerifyEngine()) {
        // Said where the download would be offered, and nothing is fetched.
        co_await NavigationService::instance().showDialogWindow(makeEngineUnavailableDialog(host));
        co_return;
    }
    const std::optional<qint64> size = co_await provisioner.offeredSize();
    const int answer =
        co_await NavigationService::instance().showDialogWindow(makeEngineConsentDialog(host, size));
    if (answer != 1)
        co_return;
    // The handler keeps the QPointer, so a host deleted in the meantime gives a picker without a
    // parent.
    provisioner.setDirectoryPicker([host]() { return pickEngineDirectory(host); });
    const auto folder = co_await provisioner.pickDirectory();
    if (!folder)
        co_return;
    provisioner.rememberDirectory(*folder);
    fireAndForget(downloadThenOpen(*folder, std::move(sound)));
}
