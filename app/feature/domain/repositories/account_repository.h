#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/account_entity.h"

#include <QCoroTask>
#include <QString>

// The signed-in account: the stored one, login and sign-up, the session check and the
// password change.
class AccountRepository {
public:
    virtual ~AccountRepository() = default;

    // The stored account, or CacheFailure when none is complete.
    virtual QCoro::Task<Outcome<AccountEntity>> init() = 0;
    // The account after the session check (a new session when it logged in again), stored.
    virtual QCoro::Task<Outcome<AccountEntity>> refreshSession(AccountEntity account) = 0;
    virtual QCoro::Task<void> logout() = 0;
    virtual QCoro::Task<Outcome<AccountEntity>> login(QString user, QString password,
                                                      bool rememberPass) = 0;
    virtual QCoro::Task<VoidOutcome> signup(QString user, QString email, QString password,
                                            bool receiveLetters) = 0;
    virtual QCoro::Task<VoidOutcome> changePassword(QString oldPassword, QString newPassword) = 0;
};
