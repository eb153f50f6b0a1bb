#pragma once

#include <QString>
#include <optional>

// Failures are what repositories hand to use cases and state holders instead of exceptions.
// They are plain values compared by kind and message; the subclasses only pick the kind,
// so copying one through a `Failure` keeps everything it carries.
enum class FailureKind { Failure, Server, Network, Cache, Denied, NoFound, NoLoad };

class Failure
{
public:
    Failure() = default;

    FailureKind kind() const { return m_kind; }
    const std::optional<QString> &message() const { return m_message; }

    // NetworkFailure is a kind of ServerFailure; the failure-text tables still match exactly.
    bool isServerFailure() const
    {
        return m_kind == FailureKind::Server || m_kind == FailureKind::Network;
    }

    QString toString() const;

    friend bool operator==(const Failure &, const Failure &) = default;

protected:
    Failure(FailureKind kind, std::optional<QString> message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

private:
    FailureKind m_kind = FailureKind::Failure;
    std::optional<QString> m_message;
};

struct ServerFailure : Failure
{
    explicit ServerFailure(std::optional<QString> message = std::nullopt)
        : Failure(FailureKind::Server, std::move(message))
    {
    }
};

struct NetworkFailure : Failure
{
    explicit NetworkFailure(QString message)
        : Failure(FailureKind::Network, std::move(message))
    {
    }
};

struct CacheFailure : Failure
{
    CacheFailure()
        : Failure(FailureKind::Cache, std::nullopt)
    {
    }
};

struct DeniedFailure : Failure
{
    DeniedFailure()
        : Failure(FailureKind::Denied, std::nullopt)
    {
    }
};

struct NoFoundFailure : Failure
{
    NoFoundFailure()
        : Failure(FailureKind::NoFound, std::nullopt)
    {
    }
};

struct NoLoadFailure : Failure
{
    NoLoadFailure()
        : Failure(FailureKind::NoLoad, std::nullopt)
    {
    }
};

// The three tables that turn a failure into the short text a state holder shows or logs, in the
// interface language.
enum class FailureTable { Standard, Soundtrack, Search };

struct FailureTextOptions
{
    // Login, sign-up, profile and password change show the server's own text when it sent one.
    bool useServerMessage = false;
    // Only the RAO documents name a missing item.
    bool noFoundText = false;
};

QString failureText(const Failure &failure, FailureTable table = FailureTable::Standard,
                    FailureTextOptions options = {});
