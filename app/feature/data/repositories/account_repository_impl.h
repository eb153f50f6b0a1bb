/*
 * Declares an account repository built on one local and one remote data source, held by shared
 * ownership. The public calls other than logout report through Outcome or VoidOutcome, while the
 * private steps yield a bare AccountEntity.
 */
#pragma once

#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/domain/repositories/account_repository.h"

#include <memory>

class AccountRepositoryImpl : public AccountRepository {
public:
    AccountRepositoryImpl(std::shared_ptr<AccountLocalDataSource> local,
                          std::shared_ptr<AccountRemoteDataSource> remote);

    QCoro::Task<Outcome<AccountEntity>> init() override;
    QCoro::Task<Outcome<AccountEntity>> refreshSession(AccountEntity account) override;
    /* The result is void, so the caller gets no Outcome to check afterwards. */
    QCoro::Task<void> logout() override;
    /* The strings come by value, so a coroutine body has its own copies across suspension. */
    QCoro::Task<Outcome<AccountEntity>> login(QString user, QString password,
                                              bool rememberPass) override;
    QCoro::Task<VoidOutcome> signup(QString user, QString email, QString password,
                                    bool receiveLetters) override;
    QCoro::Task<VoidOutcome> changePassword(QString oldPassword, QString newPassword) override;

private:
    QCoro::Task<AccountEntity> readStored();
    QCoro::Task<AccountEntity> checkAndStore(AccountEntity account);
    QCoro::Task<AccountEntity> remoteLogin(QString user, QString password, bool rememberPass);

    std::shared_ptr<AccountLocalDataSource> m_local;
    std::shared_ptr<AccountRemoteDataSource> m_remote;
};
