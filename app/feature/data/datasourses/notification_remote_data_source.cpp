/*
 * Reads the pending notifications and acknowledges single ones. Neither call turns a bad status
 * into an exception: the read falls back to an empty list, and the acknowledgement ignores its
 * reply.
 */
#include "feature/data/datasourses/notification_remote_data_source.h"

#include "core/platform/json_reader.h"

NotificationRemoteDataSourceImpl::NotificationRemoteDataSourceImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<QList<NotificationModel>> NotificationRemoteDataSourceImpl::fetchPending() {
    auto pending = send("GET", QStringLiteral("/pending"));
    const HttpReply reply = co_await std::move(pending);
    // The status is tested before parsing, so an error page never reaches the JSON reader.
    if (reply.status != 200)
        co_return QList<NotificationModel>{};
    const QJsonValue body = jsonBody(reply);
    if (body.isNull())
        co_return QList<NotificationModel>{};
    // A 200 with any other JSON, such as an object, is an error and not an empty list.
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("notifications"), QStringLiteral("expected array"));
    co_return NotificationModel::listFromJson(body.toArray());
}

QCoro::Task<void> NotificationRemoteDataSourceImpl::dismiss(int id) {
    auto pending = send("POST", QStringLiteral("/%1/dismiss").arg(id));
    co_await std::move(pending);
}
