/*
 * Sends the credentials and session held in Account to the repository and keeps a flag that
 * outlasts the call only on success. The call itself does not test the flag, so skipping a repeat
 * is up to whoever reads it.
 */
#include "feature/domain/usecases/account/refresh_session.h"

#include "core/services/account.h"

RefreshToken::RefreshToken(std::shared_ptr<AccountRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<Outcome<AccountEntity>> RefreshToken::call() {
    const Account &current = Account::instance();
    // Built before the await, so the request describes the account as it was at the start.
    AccountEntity account{current.user(), current.pass(), current.session(), current.remember()};
    m_refreshed = true;
    Outcome<AccountEntity> outcome;
    try {
        // The flag may be written after this await, so the object must outlive the task.
        outcome = co_await m_repository->refreshSession(std::move(account));
    } catch (...) {
        // Nothing was refreshed: a later start may try again.
        m_refreshed = false;
        throw;
    }
    // A failure can also arrive as a value, which the catch above does not see.
    if (outcome.isFailure())
        m_refreshed = false;
    co_return outcome;
}
