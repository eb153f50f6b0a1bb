#pragma once

#include "core/platform/preference_store.h"
#include "feature/data/models/account_model.h"

#include <QCoroTask>
#include <memory>

// The signed-in account kept between runs: user, session and the remember flag. The password
// is never stored.
class AccountLocalDataSource {
public:
    virtual ~AccountLocalDataSource() = default;

    // The stored account with an empty password; throws CasheException when the user or the
    // session is missing.
    virtual QCoro::Task<AccountModel> getAccountFromCache() = 0;
    virtual QCoro::Task<void> putAccountToCache(AccountModel model) = 0;
    virtual QCoro::Task<void> clearAccountinCache() = 0;
};

class AccountLocalDataSourceImpl : public AccountLocalDataSource {
public:
    static constexpr const char *kUserKey = "CACHED_ACCOUNT_USER";
    static constexpr const char *kSessionKey = "CACHED_ACCOUNT_SESSION";
    static constexpr const char *kRememberKey = "CACHED_ACCOUNT_REMEMBER";
    // Older versions stored the password here; it is only ever read to be deleted.
    static constexpr const char *kLegacyPassKey = "CACHED_ACCOUNT_PASS";

    // Holds the encrypted preference store (any store in tests).
    explicit AccountLocalDataSourceImpl(std::shared_ptr<PreferenceStore> store);

    QCoro::Task<AccountModel> getAccountFromCache() override;
    QCoro::Task<void> putAccountToCache(AccountModel model) override;
    QCoro::Task<void> clearAccountinCache() override;

private:
    // Whether a stored password from an older version existed; it is deleted either way.
    bool _dropLegacyPassword();

    std::shared_ptr<PreferenceStore> m_store;
};
