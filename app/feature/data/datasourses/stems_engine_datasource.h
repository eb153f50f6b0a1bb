#pragma once

// The HTTP client of the stem engine's job interface: start a split, poll it, list and fetch
// its stems, drop it. One per pipeline run, over a client of its own; every request carries
// the engine's token. Failures throw StemsError.
#include "core/error/stems_error.h"
#include "core/platform/guarded_http_client.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

class DownloadJob;

struct StemsJobStatus
{
    QString status;
    QString stage; // empty when the engine sends none
    std::optional<QString> error;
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
    // Streams the stem to `path` (any length; the file appears only once it is whole), through
    // a DownloadJob that close() stops.
    QCoro::Task<void> downloadTo(QUrl address, QString path);
    // Best effort, 5 seconds at most; failures are ignored.
    QCoro::Task<void> drop(QString jobId);
    void close();

    // The failure a failed answer stands for: the engine's own "error" text, or the generic one.
    static StemsError errorFrom(const QByteArray &body);

private:
    HttpHeaders headers() const;
    QUrl url(const QString &path) const;

    QUrl m_baseUrl;
    QByteArray m_token;
    GuardedHttpClient m_client;
    // The stem downloads under way, which close() stops too.
    QSet<DownloadJob *> m_jobs;
};

// The address a stem path names under the engine's base address ("http://127.0.0.1:port"),
// or nothing when the text would lead anywhere else (another host, port, scheme or user).
std::optional<QUrl> resolveStemAddress(const QUrl &baseUrl, const QString &path);
