/*
 * Declares a write-only cache for the profile: one asynchronous call takes a whole model, and the
 * implementation spreads it over separate text entries in a store it shares with its other owners.
 */
#pragma once

#include "core/platform/preference_store.h"
#include "feature/data/models/profile_model.h"

#include <QCoroTask>
#include <memory>

// The last loaded profile, kept in the encrypted store. Nothing in the client reads it back.
class ProfileLocalDataSource {
public:
    virtual ~ProfileLocalDataSource() = default;
    virtual QCoro::Task<void> putProfileToCache(ProfileModel model) = 0;
};

class ProfileLocalDataSourceImpl : public ProfileLocalDataSource {
public:
    // These texts are the storage keys: changing one leaves the value already saved under the old
    // key behind.
    static constexpr const char *kNameKey = "CACHED_PROFILE_NAME";
    static constexpr const char *kLastNameKey = "CACHED_PROFILE_LAST_NAME";
    static constexpr const char *kEmailKey = "CACHED_PROFILE_EMAIL";
    static constexpr const char *kPhoneKey = "CACHED_PROFILE_PHONE";

    explicit ProfileLocalDataSourceImpl(std::shared_ptr<PreferenceStore> store);

    QCoro::Task<void> putProfileToCache(ProfileModel model) override;

private:
    std::shared_ptr<PreferenceStore> m_store;
};
