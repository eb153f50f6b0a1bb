/*
 * Awaits the repository's logout and finishes with it, returning no outcome.
 */
#include "feature/domain/usecases/account/logout_account.h"

LogoutAccount::LogoutAccount(std::shared_ptr<AccountRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<void> LogoutAccount::call() {
    co_await m_repository->logout();
}
