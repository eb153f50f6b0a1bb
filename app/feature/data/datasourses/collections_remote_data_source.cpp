/*
 * Loads the selection tree in one request and keeps an absent tree apart from an unreadable one,
 * so the caller can tell them by exception type.
 */
#include "feature/data/datasourses/collections_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/data/models/collections_model.h"

CollectionsRemoteDataSourceImpl::CollectionsRemoteDataSourceImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<CollectionsEntity> CollectionsRemoteDataSourceImpl::getCollections() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    // The tree is read at start: a refused session here opens no login dialog.
    ReplyStatus{200, 302, false}.check(reply);

    // Still empty after the try only when the body was JSON null: a format error leaves through
    // the catch, so the later test cannot mistake one for the other.
    std::optional<CollectionsEntity> tree;
    try {
        const QJsonValue body = jsonBody(reply);
        if (!body.isNull()) {
            if (!body.isObject())
                throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected object"));
            tree = CollectionsModel::fromJson(body.toObject());
        }
    } catch (const JsonFormatError &error) {
        // The details are logged here because the ServerException thrown next carries none.
        logger().log(QStringLiteral("Selection tree unreadable: ") + error.toString());
        throw ServerException();
    }
    if (!tree)
        throw NoFoundException();
    co_return *tree;
}
