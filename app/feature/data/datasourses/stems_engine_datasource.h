#pragma once

// The HTTP client of the stem engine's job interface: start a split, poll it, list and fetch
// its stems, drop it. One per pipeline run, over a client of its own; every request carries
// the engine's token.
#include "core/platform/guarded_http_client.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

struct StemsJobStatus
{
    QString status;
    QString stage; // empty when the engine sends none
    std::optional<QString> error;
};

// A failure of the job client, with the text the user sees.
class StemsEngineException : public std::exception
{
public:
    explicit StemsEngineException(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

class StemsEngineDataSource
{
public:
    StemsEngineDataSource(QUrl baseUrl, QByteArray token);

    QCoro::Task<QString> startSplit(QString path);
    QCoro::Task<StemsJobStatus> status(QString jobId);
    // Key and address of each stem, in the engine's order.
    QCoro::Task<QList<QPair<QString, QUrl>>> stems(QString jobId);
    QCoro::Task<QByteArray> download(QUrl address);
    // Streams the stem to `path` (any length; the file appears only once it is whole).
    QCoro::Task<void> downloadTo(QUrl address, QString path);
    // Best effort, 5 seconds at most; failures are ignored.
    QCoro::Task<void> drop(QString jobId);
    void close();

    // The engine's "error" text of a failed answer, or the generic one.
    static QString errorFrom(const QByteArray &body);

private:
    HttpHeaders headers() const;
    QUrl url(const QString &path) const;

    QUrl m_baseUrl;
    QByteArray m_token;
    GuardedHttpClient m_client;
};

// The address a stem path names under the engine's base address ("http://127.0.0.1:port"),
// or nothing when the text would lead anywhere else (another host, port, scheme or user).
std::optional<QUrl> resolveStemAddress(const QUrl &baseUrl, const QString &path);
