#pragma once

#include "core/platform/outcome.h"
#include "core/platform/remote_data_source.h"
#include "feature/data/models/account_model.h"
#include "feature/data/models/token_model.h"

#include <QCoroTask>

// The account endpoints of the Service API: login, the session check, sign-up, password
// change and recovery. The "0/user/" calls carry text bodies of their own form.
class AccountRemoteDataSource {
public:
    virtual ~AccountRemoteDataSource() = default;

    // The account with the session cookie the service issued; ServerException without a
    // message when the service refuses.
    virtual QCoro::Task<AccountModel> login(QString user, QString password, bool rememberPass) = 0;
    // Checks the account's session; logs in again when the session was refused and the
    // password of this run may be used. Throws ServerException when it was refused otherwise.
    virtual QCoro::Task<AccountModel> refreshSession(AccountModel account) = 0;
    // ServerException carrying the service's answer when it refuses.
    virtual QCoro::Task<void> signUp(QString user, QString email, QString password,
                                     bool receiveLetters) = 0;
    virtual QCoro::Task<void> changePassword(QString oldPassword, QString newPassword) = 0;
    virtual QCoro::Task<TokenModel> sendEmailForRecovery(QString email) = 0;
    // Returns once the service accepted; a refusal throws.
    virtual QCoro::Task<Unit> validateRecoveryCode(QString code, QString token) = 0;
    virtual QCoro::Task<Unit> recoverPassword(QString password, QString token) = 0;
};

class AccountRemoteDataSourceImpl : public AccountRemoteDataSource, private RemoteDataSource {
public:
    explicit AccountRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client);

    QCoro::Task<AccountModel> login(QString user, QString password, bool rememberPass) override;
    QCoro::Task<AccountModel> refreshSession(AccountModel account) override;
    QCoro::Task<void> signUp(QString user, QString email, QString password,
                             bool receiveLetters) override;
    QCoro::Task<void> changePassword(QString oldPassword, QString newPassword) override;
    QCoro::Task<TokenModel> sendEmailForRecovery(QString email) override;
    QCoro::Task<Unit> validateRecoveryCode(QString code, QString token) override;
    QCoro::Task<Unit> recoverPassword(QString password, QString token) override;

    // The session cookie of a login answer: the "set-cookie" text up to its first ";".
    static QString sessionFromSetCookie(const QByteArray &setCookie);

private:
    static HttpHeaders textHeaders();
};
