/*
 * Declares a use case that takes the sign-up fields as one value and reports just success or
 * failure, with no account in the result.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/account_repository.h"

#include <QString>
#include <memory>

struct SignupAccountParams {
    QString user;
    QString email;
    QString password;
    // Letters are off unless the caller turns them on.
    bool receiveLetters = false;

    friend bool operator==(const SignupAccountParams &, const SignupAccountParams &) = default;
};

// Creates an account; the user still signs in afterwards.
class SignupAccount : public UseCaseWithParams<Unit, SignupAccountParams> {
public:
    explicit SignupAccount(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<VoidOutcome> call(SignupAccountParams params) override;

private:
    std::shared_ptr<AccountRepository> m_repository;
};
