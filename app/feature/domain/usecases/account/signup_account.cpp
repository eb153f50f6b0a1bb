/*
 * Forwards the sign-up fields to the repository in the order user, email, password, letters flag,
 * and returns its outcome.
 */
#include "feature/domain/usecases/account/signup_account.h"

SignupAccount::SignupAccount(std::shared_ptr<AccountRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<VoidOutcome> SignupAccount::call(SignupAccountParams params) {
    co_return co_await m_repository->signup(std::move(params.user), std::move(params.email),
                                            std::move(params.password), params.receiveLetters);
}
