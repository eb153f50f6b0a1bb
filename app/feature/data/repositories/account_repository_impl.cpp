/*
 * Joins the local account store and the remote service behind one set of account operations. Most
 * public methods build an inner task and pass it to mapFailures, which reports its failures as an
 * outcome according to the chosen MapRule. A refresh waits for the account to be stored, a login
 * does not, and logout touches the store alone.
 */
#include "feature/data/repositories/account_repository_impl.h"

#include "core/error/failure_mapping.h"
#include "core/platform/async_task.h"

AccountRepositoryImpl::AccountRepositoryImpl(std::shared_ptr<AccountLocalDataSource> local,
                                             std::shared_ptr<AccountRemoteDataSource> remote)
    : m_local(std::move(local))
    , m_remote(std::move(remote)) {}

QCoro::Task<AccountEntity> AccountRepositoryImpl::readStored() {
    co_return co_await m_local->getAccountFromCache();
}

// The check comes before the write, so when refreshSession throws, the stored account stays as it
// was.
QCoro::Task<AccountEntity> AccountRepositoryImpl::checkAndStore(AccountEntity account) {
    AccountModel model(account);
    AccountModel checked = co_await m_remote->refreshSession(std::move(model));
    // Stored again even when the session stood, so the store always holds the live session.
    AccountModel toStore = checked;
    // Awaited, so a write that throws also fails the refresh. A copy is moved away because checked
    // is still returned below.
    co_await m_local->putAccountToCache(std::move(toStore));
    co_return checked;
}

QCoro::Task<AccountEntity> AccountRepositoryImpl::remoteLogin(QString user, QString password,
                                                              bool rememberPass) {
    co_return co_await m_remote->login(std::move(user), std::move(password), rememberPass);
}

// Gives the account last stored, without asking the service whether its session still stands;
// refreshSession does that.
QCoro::Task<Outcome<AccountEntity>> AccountRepositoryImpl::init() {
    auto operation = readStored();
    co_return co_await mapFailures(MapRule::CacheOnly, std::move(operation));
}

QCoro::Task<Outcome<AccountEntity>> AccountRepositoryImpl::refreshSession(AccountEntity account) {
    auto operation = checkAndStore(std::move(account));
    co_return co_await mapFailures(MapRule::SessionRefresh, std::move(operation));
}

// There is no outcome here: an exception from clearing the store reaches whoever awaits this task.
QCoro::Task<void> AccountRepositoryImpl::logout() {
    co_await m_local->clearAccountinCache();
}

QCoro::Task<Outcome<AccountEntity>> AccountRepositoryImpl::login(QString user, QString password,
                                                                 bool rememberPass) {
    auto operation = remoteLogin(std::move(user), std::move(password), rememberPass);
    Outcome<AccountEntity> outcome =
        co_await mapFailures(MapRule::KeepMessage, std::move(operation));
    // A failed login leaves the stored account untouched.
    if (!outcome.isFailure()) {
        // The caller gets the account at once; the write finishes on its own.
        AccountModel toStore(outcome.value());
        // Do not count on the store holding the account when login returns; a failed write does
        // not change the outcome.
        fireAndForget(m_local->putAccountToCache(std::move(toStore)));
    }
    co_return outcome;
}

QCoro::Task<VoidOutcome> AccountRepositoryImpl::signup(QString user, QString email,
                                                       QString password, bool receiveLetters) {
    auto operation =
        m_remote->signUp(std::move(user), std::move(email), std::move(password), receiveLetters);
    co_return co_await mapFailures(MapRule::KeepMessage, std::move(operation));
}

QCoro::Task<VoidOutcome> AccountRepositoryImpl::changePassword(QString oldPassword,
                                                               QString newPassword) {
    auto operation = m_remote->changePassword(std::move(oldPassword), std::move(newPassword));
    co_return co_await mapFailures(MapRule::KeepMessage, std::move(operation));
}
