/*
 * Sends requests under one base path and turns reply statuses into exceptions. An operation awaits
 * send(), passes the reply to checkStatus() and only then reads it with jsonBody(), which does not
 * look at the status itself.
 */
#include "core/platform/remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/app_settings.h"
#include "core/platform/json_reader.h"
#include "core/services/account.h"

RemoteDataSource::RemoteDataSource(std::shared_ptr<GuardedHttpClient> client, QString basePath)
    : m_client(std::move(client))
    , m_basePath(std::move(basePath))
{
}

HttpHeaders RemoteDataSource::jsonHeaders()
{
    // The session is read at each call, so a new login takes effect with the next request.
    return {{"Content-Type", "application/json"},
            {"Cookie", Account::instance().session().toUtf8()}};
}

void RemoteDataSource::checkStatus(const HttpReply &reply, const StatusRules &rules)
{
    // Tested first, so an operation may name even 302 or 403 as its success. A 302 without
    // deniedOn302 falls through to ServerException.
    if (reply.status == rules.success)
        return;
    if (reply.status == 403 || (rules.deniedOn302 && reply.status == 302)) {
        if (rules.raiseDialog)
            Account::instance().raiseDialogTrigger();
        throw DeniedException();
    }
    if (rules.noFoundOn404 && reply.status == 404)
        throw NoFoundException();
    throw ServerException();
}

QJsonValue RemoteDataSource::jsonBody(const HttpReply &reply)
{
    return JsonReader::parseValue(reply);
}

QUrl RemoteDataSource::url(const QString &suffix) const
{
    return AppSettings::apiUrl(m_basePath + suffix);
}

QCoro::Task<HttpReply> RemoteDataSource::send(QByteArray method, const QString &suffix,
                                              QByteArray body, HttpHeaders headers)
{
    HttpRequest request{std::move(method), url(suffix), std::move(headers), std::move(body),
                        nullptr};
    co_return co_await m_client->fetch(std::move(request));
}
