/*
 * Builds the log text of the exceptions through the virtual toString(), and the localised text
 * that NetworkException fixes as its message when constructed.
 */
#include "core/error/exception.h"

#include "l10n/app_localizations.h"

QString NetworkException::userMessage()
{
    return l10n(L10n::networkUnavailable);
}

const char *AppException::what() const noexcept
{
    // The bytes stay in the object, so the returned pointer lasts until the next what() call.
    m_what = toString().toUtf8();
    return m_what.constData();
}

QString ServerException::toString() const
{
    return m_message ? QStringLiteral("ServerException: ") + *m_message
                     : QStringLiteral("ServerException");
}

QString NetworkException::toString() const
{
    return QStringLiteral("NetworkException: ") + message().value_or(QString())
           + QStringLiteral(" (cause: ") + m_cause + QStringLiteral(")");
}
