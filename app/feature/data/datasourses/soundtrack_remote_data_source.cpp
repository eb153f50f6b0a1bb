#include "feature/data/datasourses/soundtrack_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "feature/data/models/soundtrack_model.h"

SoundtrackRemoteDataSourceImpl::SoundtrackRemoteDataSourceImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath))
{
}

QCoro::Task<SoundtrackEntity> SoundtrackRemoteDataSourceImpl::getSoundtrack(int id)
{
    HttpRequest request{QByteArrayLiteral("GET"), url(QStringLiteral("/") + QString::number(id)),
                        jsonHeaders(), {}, nullptr};
    const HttpReply reply = co_await client().fetch(std::move(request));
    // The status is not consulted: whatever came back is either a description or unusable,
    // and the player only needs to know which.
    try {
        const QJsonValue body = jsonBody(reply);
        if (!body.isObject())
            throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected object"));
        co_return SoundtrackModel::fromJson(body.toObject());
    } catch (const JsonFormatError &error) {
        throw ServerException(error.toString());
    }
}
