#pragma once

#include <QString>
#include <exception>
#include <optional>

// The exception kinds data sources throw. Repositories turn them into failures through
// mapFailures(); anything that is not one of these travels on to the process-wide hooks.
class AppException : public std::exception
{
public:
    virtual QString toString() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

class ServerException : public AppException
{
public:
    explicit ServerException(std::optional<QString> message = std::nullopt)
        : m_message(std::move(message))
    {
    }
    const std::optional<QString> &message() const { return m_message; }
    QString toString() const override;

private:
    std::optional<QString> m_message;
};

// A transport failure: the server could not be reached or the connection broke.
class NetworkException : public ServerException
{
public:
    // What the user reads, in the interface language of the moment it is thrown.
    static QString userMessage();

    explicit NetworkException(QString cause)
        : ServerException(userMessage())
        , m_cause(std::move(cause))
    {
    }
    const QString &cause() const { return m_cause; }
    QString toString() const override;

private:
    QString m_cause;
};

class DeniedException : public AppException
{
public:
    QString toString() const override { return QStringLiteral("DeniedException"); }
};

class NoFoundException : public AppException
{
public:
    QString toString() const override { return QStringLiteral("NoFoundException"); }
};

class NoLoadException : public AppException
{
public:
    QString toString() const override { return QStringLiteral("NoLoadException"); }
};

class CasheException : public AppException
{
public:
    QString toString() const override { return QStringLiteral("CasheException"); }
};
