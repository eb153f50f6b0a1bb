/*
 * Turns Qt's file error codes into a few localized messages, grouping codes that mean the same to
 * the user. The overload for a device logs the details first, then passes its code to the other.
 */
#include "core/platform/file_error_text.h"

#include "core/platform/logger.h"
#include "l10n/app_localizations.h"

QString fileErrorText(QFileDevice::FileError error) {
    switch (error) {
    case QFileDevice::ResourceError:
        // Qt reports a full disk (and too many open files) as a resource error.
        return l10n(L10n::fileErrorNoSpace);
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return l10n(L10n::fileErrorOpen);
    case QFileDevice::WriteError:
    case QFileDevice::ResizeError:
        return l10n(L10n::fileErrorWrite);
    case QFileDevice::ReadError:
        return l10n(L10n::fileErrorRead);
    case QFileDevice::RemoveError:
    case QFileDevice::RenameError:
    case QFileDevice::CopyError:
        return l10n(L10n::fileErrorReplace);
    // Named one by one without a default, so a compiler that checks switches can point out a new
    // code. NoError also gets the general text.
    case QFileDevice::NoError:
    case QFileDevice::FatalError:
    case QFileDevice::AbortError:
    case QFileDevice::TimeOutError:
    case QFileDevice::UnspecifiedError:
    case QFileDevice::PositionError:
        break;
    }
    return l10n(L10n::fileErrorOther);
}

QString fileErrorText(const QFileDevice &file) {
    // Both the text and the code describe the file's latest error, so call this before another
    // operation on it changes them.
    logger().log(QStringLiteral("File error on ") + file.fileName() + QStringLiteral(": ") +
                 file.errorString());
    return fileErrorText(file.error());
}
