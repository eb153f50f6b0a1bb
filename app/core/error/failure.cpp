/*
 * Turns a Failure into two texts: toString() gives its kind name and any message, while
 * failureText() picks a localised sentence by kind, table and options. A kind without a row in the
 * chosen table ends at the shared "unexpected" text.
 */
#include "core/error/failure.h"

#include "l10n/app_localizations.h"

QString Failure::toString() const
{
    // Indexed by the enum's value, so the order must follow FailureKind: NoFound is 5 and gives
    // "NoFoundFailure".
    static const char *const names[] = {"Failure",       "ServerFailure",  "NetworkFailure",
                                        "CacheFailure",  "DeniedFailure",  "NoFoundFailure",
                                        "NoLoadFailure"};
    QString text = QString::fromLatin1(names[static_cast<int>(m_kind)]);
    if (m_message)
        text += QStringLiteral("(") + *m_message + QStringLiteral(")");
    return text;
}

QString failureText(const Failure &failure, FailureTable table, FailureTextOptions options)
{
    // The three tables differ in which kinds have a row of their own; the words of a row are
    // the interface language's.
    switch (failure.kind()) {
    case FailureKind::Server:
        if (options.useServerMessage && failure.message())
            return *failure.message();
        return l10n(L10n::failureServer);
    case FailureKind::Cache:
        return l10n(L10n::failureCache);
    case FailureKind::Denied:
        if (table == FailureTable::Standard)
            return l10n(L10n::failureAccess);
        break;
    case FailureKind::NoFound:
        // Search always names a missing item, Standard only with noFoundText, Soundtrack never.
        if (table == FailureTable::Search || (table == FailureTable::Standard && options.noFoundText))
            return l10n(L10n::failureNotFound);
        break;
    case FailureKind::NoLoad:
        if (table == FailureTable::Soundtrack)
            return l10n(L10n::failureTrackNotLoaded);
        break;
    // Network gets the general text even with useServerMessage set, although isServerFailure()
    // counts it as a server failure.
    case FailureKind::Network:
    case FailureKind::Failure:
        break;
    }
    return l10n(L10n::failureUnexpected);
}
