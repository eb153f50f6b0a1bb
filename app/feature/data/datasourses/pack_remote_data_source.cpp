/*
 * Loads all packs with one GET on the base path: the status is checked first, then each array
 * entry becomes a PackEntity in the order the service sent it.
 */
#include "feature/data/datasourses/pack_remote_data_source.h"

#include "core/platform/json_reader.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/data/models/pack_model.h"

PackRemoteDataSourceImpl::PackRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                   QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<QList<PackEntity>> PackRemoteDataSourceImpl::get() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    // A 302 raises the login dialog; any other status but 200, including 403, is a
    // ServerException.
    ReplyStatus{200, 302, true}.check(reply);

    const QJsonArray array = JsonReader::parseArray(reply);
    QList<PackEntity> packs;
    packs.reserve(array.size());
    // The second entry is labelled "pack[1]"; an empty array skips the loop.
    for (int i = 0; i < array.size(); ++i)
        packs.append(PackModel::fromJson(JsonReader::objectAt(array, i, QStringLiteral("pack")),
                                         QStringLiteral("pack[%1]").arg(i)));
    co_return packs;
}
