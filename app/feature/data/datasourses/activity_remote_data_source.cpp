/*
 * Reads the user's activity record and posts started tracks, both through the inherited send().
 * Each reply goes through a ReplyStatus check with its own expected code, and get() looks at the
 * body only after that check.
 */
#include "feature/data/datasourses/activity_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/data/models/activity_model.h"

ActivityRemoteDataSourceImpl::ActivityRemoteDataSourceImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<ActivityEntity> ActivityRemoteDataSourceImpl::get() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, 302, true}.check(reply);

    const QJsonValue body = jsonBody(reply);
    // Null is tested before the object check because the two mean different things: null is a
    // valid answer without a record, while an array or a number is a malformed one.
    if (body.isNull())
        throw NoFoundException();
    if (!body.isObject())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected object"));
    co_return ActivityModel::fromJson(body.toObject(), QStringLiteral("activity"));
}

QCoro::Task<void> ActivityRemoteDataSourceImpl::listen(int id) {
    QByteArray body = orderedJsonObject({{QStringLiteral("id"), id}});
    auto pending = send("POST", QStringLiteral("/listen"), std::move(body));
    const HttpReply reply = co_await std::move(pending);
    // The record is created by this call: a plain 200 means it was not.
    ReplyStatus{201, 403, false}.check(reply);
}
