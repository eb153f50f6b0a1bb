/*
 * Declares a use case that bundles both passwords into one params value and resolves to success
 * without a value, or to a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/account_repository.h"

#include <QString>
#include <memory>

struct ChangePasswordParams {
    QString oldPassword;
    QString newPassword;

    friend bool operator==(const ChangePasswordParams &, const ChangePasswordParams &) = default;
};

// Changes the signed-in user's password.
class ChangePassword : public UseCaseWithParams<Unit, ChangePasswordParams> {
public:
    explicit ChangePassword(std::shared_ptr<AccountRepository> repository);
    // Taken by value, so the coroutine owns the strings while it waits.
    QCoro::Task<VoidOutcome> call(ChangePasswordParams params) override;

private:
    std::shared_ptr<AccountRepository> m_repository;
};
