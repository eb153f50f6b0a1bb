#include "core/error/exception.h"

#include "l10n/app_localizations_ru.h"

// The same in every interface language; the tables are constant data, so reading one while
// statics are set up is safe.
const QString NetworkException::kMessage =
    AppLocalizationsRu().text(L10n::networkUnavailable);

const char *AppException::what() const noexcept
{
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
