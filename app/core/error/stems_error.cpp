/*
 * Builds the user's text for a stems error from its kind, adding the detail or the engine log
 * where that kind has a use for them. The constructor renders the text once for what(), while
 * message() renders it again on each call, so the two can differ after a language change.
 */
#include "core/error/stems_error.h"

#include "l10n/app_localizations.h"

StemsError::StemsError(Kind kind, QString detail, QString log)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_log(std::move(log))
    , m_what(message().toUtf8())
{}

QString StemsError::message() const
{
    // The engine's last lines follow what the user reads about it, when there are any.
    const auto withLog = [this](QString text) {
        // With a log of "boom" the text gains a full stop, a line break and "boom"; an empty log
        // leaves it as it was.
        if (!m_log.isEmpty())
            text += QStringLiteral(".\n") + m_log;
        return text;
    };
    switch (m_kind) {
    case Kind::engineUnavailable:
        return l10n(L10n::engineUnavailableText);
    case Kind::engineDownloadFailed:
        return l10n(L10n::engineCouldNotDownload) + m_detail;
    case Kind::engineSignInAgain:
        return l10n(L10n::engineSignInAgain);
    case Kind::engineNoBuild:
        return l10n(L10n::engineNoBuild);
    case Kind::engineServerError:
        // Only the closing bracket is added here, so the localised text has to bring the opening
        // one.
        return l10n(L10n::engineServerError) + m_detail + u')';
    case Kind::engineUnsigned:
        return l10n(L10n::engineUnsigned);
    case Kind::engineBadSignature:
        return l10n(L10n::engineBadSignature);
    case Kind::engineNoKey:
        return l10n(L10n::engineNoKey);
    case Kind::engineNoFolder:
        return l10n(L10n::engineNoFolder);
    case Kind::engineNotInstalled:
        return l10n(L10n::engineNotInstalled);
    case Kind::engineExited:
        return withLog(l10n(L10n::engineExited) + m_detail);
    case Kind::engineNoAnswer:
        return withLog(l10n(L10n::engineNoAnswer));
    case Kind::processingFailed:
        // The colon appears only when a detail follows it.
        return m_detail.isEmpty() ? l10n(L10n::stemsProcessingFailed)
                                  : l10n(L10n::stemsProcessingFailed) + QStringLiteral(": ") + m_detail;
    case Kind::engineReported:
        // Shown as it came, so an empty detail gives an empty message.
        return m_detail;
    case Kind::badStemAddress:
        return l10n(L10n::stemsBadAddress);
    case Kind::stemFetchFailed:
        return l10n(L10n::stemsFetchFailed);
    case Kind::sourceFailed:
        return l10n(L10n::stemsSourceFailed) + m_detail + u')';
    case Kind::audioToolNotStarted:
        return l10n(L10n::audioToolNotStarted);
    case Kind::audioToolFailed:
        return l10n(L10n::audioToolFailed);
    case Kind::zipFailed:
        return l10n(L10n::stemsZipFailed);
    case Kind::fileFailed:
        return m_detail;
    }
    return l10n(L10n::stemsProcessingFailed);
}
