/*
 * Fetches the libraries with one GET on the base path, lets ReplyStatus reject a bad status before
 * the body is parsed, and turns either JSON shape, object or array, into one list.
 */
#include "feature/data/datasourses/library_remote_data_source.h"

#include "core/platform/json_reader.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/data/models/library_model.h"

LibraryRemoteDataSourceImpl::LibraryRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                         QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<QList<LibraryEntity>> LibraryRemoteDataSourceImpl::get() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    // 302 opens the login dialog and throws DeniedException; a 403 ends as a plain
    // ServerException.
    ReplyStatus{200, 302, true}.check(reply);

    const QJsonValue body = jsonBody(reply);
    if (body.isObject())
        co_return QList<LibraryEntity>{
            LibraryModel::fromJson(body.toObject(), QStringLiteral("library"))};
    // JSON null is neither shape, so it throws here, while an empty array gives an empty list.
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array or object"));
    const QJsonArray array = body.toArray();
    QList<LibraryEntity> libraries;
    libraries.reserve(array.size());
    // Labels carry the index, so the third entry is read as "library[2]".
    for (int i = 0; i < array.size(); ++i)
        libraries.append(
            LibraryModel::fromJson(JsonReader::objectAt(array, i, QStringLiteral("library")),
                                   QStringLiteral("library[%1]").arg(i)));
    co_return libraries;
}
