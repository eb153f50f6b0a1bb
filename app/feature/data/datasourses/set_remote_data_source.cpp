/*
 * Manages the user's sets: listing, creating, deleting, changing their tracks and fetching a share
 * link. Each operation sends one request and checks it with its own ReplyStatus before using the
 * body. None of them raises the login dialog, so a caller learns of a refusal only through the
 * exception.
 */
#include "feature/data/datasourses/set_remote_data_source.h"

#include "core/platform/json_reader.h"
#include "core/services/account.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/models/set_model.h"

SetRemoteDataSourceImpl::SetRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                 QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<QList<SetEntity>> SetRemoteDataSourceImpl::getSets() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    // A 403 throws DeniedException without the dialog; a 302 is a ServerException here.
    ReplyStatus{200, 403, false}.check(reply);

    const QJsonValue body = jsonBody(reply);
    if (body.isNull())
        co_return QList<SetEntity>();
    // An object or a text is a format error, unlike null, which stands for no sets.
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array"));
    co_return SetModel::listFromJson(body.toArray());
}

QCoro::Task<SetEntity> SetRemoteDataSourceImpl::addSet(QString name) {
    // The service takes the name as the raw body under this exact content type.
    HttpHeaders headers{{"Content-Type", "plain/text"},
                        {"Cookie", Account::instance().session().toUtf8()}};
    // The session cookie was read from Account just above, so each call sends the session current
    // at that moment.
    auto pending = send("POST", QString(), name.toUtf8(), std::move(headers));
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, 403, false}.check(reply);

    co_return SetModel::fromJson(JsonReader::parseObject(reply),
                                 QStringLiteral("set"));
}

// The result is never false: the call gives true or throws, and so do the two track operations
// below.
QCoro::Task<bool> SetRemoteDataSourceImpl::removeSet(int id) {
    auto pending = send("DELETE", QStringLiteral("/") + QString::number(id));
    const HttpReply reply = co_await std::move(pending);
    // No refusal status is named, so even a 403 throws ServerException.
    ReplyStatus{200, std::nullopt, false}.check(reply);
    co_return true;
}

// Adding names no refusal status while removing names 403, so the same 403 is a ServerException
// here and a DeniedException in removeSoundFromSet.
QCoro::Task<bool> SetRemoteDataSourceImpl::addSoundToSet(int setId, int soundId) {
    auto pending = postMembership(QStringLiteral("/add"), setId, soundId,
                                  ReplyStatus{200, std::nullopt, false});
    co_return co_await std::move(pending);
}

QCoro::Task<bool> SetRemoteDataSourceImpl::removeSoundFromSet(int setId, int soundId) {
    auto pending =
        postMembership(QStringLiteral("/remove"), setId, soundId, ReplyStatus{200, 403, false});
    co_return co_await std::move(pending);
}

// Shared by adding and removing, which differ in the path suffix and in how a refusal is read.
// Track 7 and set 3 give {"sound_id":7,"set_id":3}.
QCoro::Task<bool> SetRemoteDataSourceImpl::postMembership(QString suffix, int setId, int soundId,
                                                          ReplyStatus status) {
    QByteArray body = orderedJsonObject(
        {{QStringLiteral("sound_id"), soundId}, {QStringLiteral("set_id"), setId}});
    auto pending = send("POST", suffix, std::move(body));
    const HttpReply reply = co_await std::move(pending);
    status.check(reply);
    co_return true;
}

QCoro::Task<QString> SetRemoteDataSourceImpl::getSetsLink(int id) {
    auto pending = send("GET", QStringLiteral("/link/") + QString::number(id));
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, std::nullopt, false}.check(reply);
    // The body is returned as text and is not parsed as JSON.
    co_return reply.text();
}
