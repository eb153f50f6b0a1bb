#pragma once

#include "core/platform/guarded_http_client.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <memory>

// What a data-source operation accepts and how it treats the rest of the statuses.
struct StatusRules
{
    int success = 200;
    // 302 means the service refused the session (only where an operation lists it).
    bool deniedOn302 = false;
    // Raise Account's dialogTrigger before throwing DeniedException.
    bool raiseDialog = false;
    // 404 throws NoFoundException instead of ServerException.
    bool noFoundOn404 = false;
};

// Shared plumbing of the remote data sources: the shared client, the base path under the
// service address, the common headers and the status-to-exception table.
class RemoteDataSource
{
public:
    RemoteDataSource(std::shared_ptr<GuardedHttpClient> client, QString basePath);
    virtual ~RemoteDataSource() = default;

    const QString &basePath() const { return m_basePath; }

    // "Content-Type: application/json" and the session cookie (empty while signed out).
    static HttpHeaders jsonHeaders();
    // Throws the exception kind the status stands for; returns when it is the success status.
    static void checkStatus(const HttpReply &reply, const StatusRules &rules);
    // The body as JSON; a body that is not JSON throws JsonFormatError.
    static QJsonValue jsonBody(const HttpReply &reply);

protected:
    // The base path plus the operation's suffix ("/add", "/" + id), under the service address.
    QUrl url(const QString &suffix = {}) const;

    QCoro::Task<HttpReply> send(QByteArray method, const QString &suffix, QByteArray body = {},
                                HttpHeaders headers = jsonHeaders());

    GuardedHttpClient &client() const { return *m_client; }

private:
    std::shared_ptr<GuardedHttpClient> m_client;
    QString m_basePath;
};
