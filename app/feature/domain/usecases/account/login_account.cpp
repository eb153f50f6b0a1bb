/*
 * Moves the user name and password into the repository's login, adds the remember flag, and
 * returns the resulting account or failure.
 */
#include "feature/domain/usecases/account/login_account.h"

LoginAccount::LoginAccount(std::shared_ptr<AccountRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<Outcome<AccountEntity>> LoginAccount::call(LoginAccountParams params) {
    co_return co_await m_repository->login(std::move(params.user), std::move(params.password),
                                           params.rememberPass);
}
