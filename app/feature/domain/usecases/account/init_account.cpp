/*
 * Awaits the repository's init and returns the account or the failure it yields.
 */
#include "feature/domain/usecases/account/init_account.h"

InitAccount::InitAccount(std::shared_ptr<AccountRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<Outcome<AccountEntity>> InitAccount::call() {
    co_return co_await m_repository->init();
}
