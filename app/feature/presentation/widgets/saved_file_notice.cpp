/*
 * Builds the message for a saved file and ties its action to opening the containing folder. The
 * opening goes through a replaceable function kept for the whole process, with the desktop service
 * as the fallback.
 */
#include "feature/presentation/widgets/saved_file_notice.h"

#include "core/platform/logger.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace {
SavedFileNotice::FolderOpener &opener() {
    // Empty until setFolderOpener fills it; an empty function tests false, which selects the
    // desktop service.
    static SavedFileNotice::FolderOpener current;
    return current;
}

bool openFolder(const QString &folder) {
    if (const SavedFileNotice::FolderOpener &custom = opener())
        return custom(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
} // namespace

SnackBar *SavedFileNotice::show(QWidget *host, const QString &prefix, const QString &path) {
    QWidget *window = host ? host->window() : nullptr;
    if (!window)
        return nullptr;
    const QString shown = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is captured by value because the action runs after this call has returned.
    return SnackBar::show(window, prefix + shown, l10n(L10n::openFolder), [folder] {
        if (!openFolder(folder))
            logger().log(QStringLiteral("Folder not opened: ") + folder);
    });
}

void SavedFileNotice::setFolderOpener(FolderOpener opener) {
    ::opener() = std::move(opener);
}
