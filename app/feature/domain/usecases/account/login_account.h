#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/account_entity.h"
#include "feature/domain/repositories/account_repository.h"

#include <QString>
#include <memory>

struct LoginAccountParams {
    QString user;
    QString password;
    bool rememberPass = false;

    friend bool operator==(const LoginAccountParams &, const LoginAccountParams &) = default;
};

// Signs in with a user name and password; the account carries the new session.
class LoginAccount : public UseCaseWithParams<AccountEntity, LoginAccountParams> {
public:
    explicit LoginAccount(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Outcome<AccountEntity>> call(LoginAccountParams params) override;

private:
    std::shared_ptr<AccountRepository> m_repository;
};
