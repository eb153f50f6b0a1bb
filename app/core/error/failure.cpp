#include "core/error/failure.h"

QString Failure::toString() const
{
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
    switch (failure.kind()) {
    case FailureKind::Server:
        if (options.useServerMessage && failure.message())
            return *failure.message();
        return QStringLiteral("Server Failure");
    case FailureKind::Cache:
        return table == FailureTable::Standard ? QStringLiteral("Cashe Failure")
                                               : QStringLiteral("Cache Failure");
    case FailureKind::Denied:
        if (table == FailureTable::Standard)
            return QStringLiteral("Access Failure");
        break;
    case FailureKind::NoFound:
        if (table == FailureTable::Search)
            return QStringLiteral("No Found");
        if (table == FailureTable::Standard && options.noFoundText)
            return QStringLiteral("Not Found");
        break;
    case FailureKind::NoLoad:
        if (table == FailureTable::Soundtrack)
            return QStringLiteral("Can't load soundtrack");
        break;
    case FailureKind::Network:
    case FailureKind::Failure:
        break;
    }
    return table == FailureTable::Standard ? QStringLiteral("Unexpected error")
                                           : QStringLiteral("Unexpected Error");
}
