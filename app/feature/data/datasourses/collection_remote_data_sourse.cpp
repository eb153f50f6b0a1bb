/*
 * Fetches the collection list and turns its elements into entities, keeping the service's order.
 * The status check and parseArray() sit outside the loop's try, so what they throw fails the whole
 * call, while a JsonFormatError from one element only shortens the list.
 */
#include "feature/data/datasourses/collection_remote_data_sourse.h"

#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/data/models/collection_model.h"

CollectionRemoteDataSourseImpl::CollectionRemoteDataSourseImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<QList<CollectionSoundsEntity>> CollectionRemoteDataSourseImpl::getCollectionCount() {
    auto pending = send("GET", QStringLiteral("/"));
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, 403, true}.check(reply);

    const QJsonArray array = JsonReader::parseArray(reply);
    QList<CollectionSoundsEntity> collections;
    collections.reserve(array.size());
    for (int i = 0; i < array.size(); ++i) {
        // One bad card must not hide the others.
        try {
            // The index goes into the element's label, so the third one is parsed as
            // collection[2].
            collections.append(CollectionSoundsModel::fromJson(
                JsonReader::objectAt(array, i, QStringLiteral("collection")),
                QStringLiteral("collection[%1]").arg(i)));
        } catch (const JsonFormatError &error) {
            // Only JsonFormatError is caught; another exception still ends the call.
            logger().log(QStringLiteral("Collection skipped: ") + error.toString());
        }
    }
    co_return collections;
}
