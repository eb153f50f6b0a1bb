#include "core/error/exception.h"

const QString NetworkException::kMessage = QStringLiteral(
    "Сервер недоступен. Проверьте подключение к интернету и попробуйте ещё раз.");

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
