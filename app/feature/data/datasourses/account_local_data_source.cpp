/*
 * Reads and writes the account as separate text entries in the preference store. Loading and
 * saving both run _dropLegacyPassword(), so a password left by an older version goes at whichever
 * comes first. Loading can also write: it stores the remember flag when none is there yet.
 */
#include "feature/data/datasourses/account_local_data_source.h"

#include "core/error/exception.h"

namespace {
QString key(const char *name) {
    return QString::fromLatin1(name);
}

QString flagText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

AccountLocalDataSourceImpl::AccountLocalDataSourceImpl(std::shared_ptr<PreferenceStore> store)
    : m_store(std::move(store)) {}

QCoro::Task<AccountModel> AccountLocalDataSourceImpl::getAccountFromCache() {
    const QString user = m_store->getString(key(kUserKey));
    const QString session = m_store->getString(key(kSessionKey));
    // Runs before the remember flag is worked out: its answer is the only trace that an old
    // password existed, and a second call would return false.
    const bool hadLegacyPassword = _dropLegacyPassword();

    bool remember = false;
    const QString rememberText = m_store->getString(key(kRememberKey));
    if (!rememberText.isEmpty()) {
        remember = rememberText == QLatin1String("1");
    } else {
        // Installations from before the flag existed remembered exactly when they kept a
        // password; keep that choice from now on.
        remember = hadLegacyPassword;
        m_store->setString(key(kRememberKey), flagText(remember));
    }

    // Checked last, so the password removal and the stored flag take effect even when there is no
    // account to return.
    if (user.isEmpty() || session.isEmpty())
        throw CasheException();
    co_return AccountModel(user, QString(), session, remember);
}

QCoro::Task<void> AccountLocalDataSourceImpl::putAccountToCache(AccountModel model) {
    m_store->setString(key(kUserKey), model.user);
    m_store->setString(key(kSessionKey), model.session);
    m_store->setString(key(kRememberKey), flagText(model.remember));
    _dropLegacyPassword();
    co_return;
}

QCoro::Task<void> AccountLocalDataSourceImpl::clearAccountinCache() {
    m_store->remove(key(kUserKey));
    m_store->remove(key(kLegacyPassKey));
    m_store->remove(key(kSessionKey));
    m_store->remove(key(kRememberKey));
    co_return;
}

bool AccountLocalDataSourceImpl::_dropLegacyPassword() {
    if (m_store->getString(key(kLegacyPassKey)).isEmpty())
        return false;
    m_store->remove(key(kLegacyPassKey));
    return true;
}
