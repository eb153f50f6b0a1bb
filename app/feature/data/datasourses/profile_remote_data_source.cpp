#include "feature/data/datasourses/profile_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "core/services/account.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/datasourses/reply_status.h"

ProfileRemoteDataSourceImpl::ProfileRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                         QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath)) {}

QCoro::Task<ProfileModel> ProfileRemoteDataSourceImpl::getProfile() {
    auto pending = send("GET", QString());
    const HttpReply reply = co_await std::move(pending);
    ReplyStatus{200, 403, true}.check(reply);
    co_return ProfileModel::fromJson(JsonReader::parseObject(reply));
}

QCoro::Task<void> ProfileRemoteDataSourceImpl::updateProfile(QString firstName, QString lastName,
                                                             QString email, QString phone) {
    // The service reads the keys in this order.
    QByteArray body = orderedJsonObject({{QStringLiteral("name"), firstName},
                                         {QStringLiteral("last_name"), lastName},
                                         {QStringLiteral("email"), email},
                                         {QStringLiteral("phone"), phone}});
    auto pending = send("PUT", QStringLiteral("/update"), std::move(body));
    const HttpReply reply = co_await std::move(pending);
    // The service wants a fresh login before it changes the e-mail, and answers an older
    // session as an expired one: the user is asked to log in (the state holder then saves
    // again).
    if (reply.status == 403) {
        Account::instance().raiseDialogTrigger();
        throw DeniedException();
    }
    ReplyStatus{200, 302, false}.check(reply);
}
