/*
 * Copies four profile fields into the preference store, each under its own key, overwriting the
 * values of the profile saved before.
 */
#include "feature/data/datasourses/profile_local_data_source.h"

ProfileLocalDataSourceImpl::ProfileLocalDataSourceImpl(std::shared_ptr<PreferenceStore> store)
    : m_store(std::move(store)) {}

QCoro::Task<void> ProfileLocalDataSourceImpl::putProfileToCache(ProfileModel model) {
    m_store->setString(QString::fromLatin1(kNameKey), model.firstName);
    m_store->setString(QString::fromLatin1(kLastNameKey), model.lastName);
    m_store->setString(QString::fromLatin1(kEmailKey), model.email);
    m_store->setString(QString::fromLatin1(kPhoneKey), model.phone);
    // Nothing is awaited above; this makes the function a coroutine, as the interface requires.
    co_return;
}
