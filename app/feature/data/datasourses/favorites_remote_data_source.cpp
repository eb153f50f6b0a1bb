/*
 * Reads the user's favourite sounds and adds or removes one by id. add() and remove() differ only
 * in their path suffix and share post(), which sends the id as JSON and checks the status. Neither
 * returns the changed list, so a caller that needs it calls get() again.
 */
#include "feature/data/datasourses/favorites_remote_data_source.h"

#include "core/platform/json_reader.h"
#include "core/services/account.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/data/models/set_model.h"

FavoritesRemoteDataSourceImpl::FavoritesRemoteDataSourceImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<QList<SoundEntity>> FavoritesRemoteDataSourceImpl::get() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, 302, true}.check(reply);
    // The session is accepted: a login prompt still pending is answered.
    Account::instance().resetDialogTrigger();

    const QJsonValue body = jsonBody(reply);
    // Null stands for no favourites and gives an empty list, unlike the activity record, where
    // null is an exception.
    if (body.isNull())
        co_return QList<SoundEntity>();
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array"));
    co_return storedSoundsFromJson(body.toArray(), QStringLiteral("favorites"));
}

QCoro::Task<void> FavoritesRemoteDataSourceImpl::add(int id) {
    auto pending = post(QStringLiteral("/add"), id);
    // Awaited so that whatever post() throws reaches the caller.
    co_await std::move(pending);
}

QCoro::Task<void> FavoritesRemoteDataSourceImpl::remove(int id) {
    auto pending = post(QStringLiteral("/del"), id);
    co_await std::move(pending);
}

// The suffix is taken by value, so the coroutine owns its text while the request is pending.
QCoro::Task<void> FavoritesRemoteDataSourceImpl::post(QString suffix, int id) {
    QByteArray body = orderedJsonObject({{QStringLiteral("id"), id}});
    auto pending = send("POST", suffix, std::move(body));
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, 403, false}.check(reply);
}
