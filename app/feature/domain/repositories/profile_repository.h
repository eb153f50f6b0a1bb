#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/profile_entity.h"

#include <QCoroTask>
#include <QString>

// The signed-in user's profile: loaded (and kept in the encrypted store) and saved.
class ProfileRepository {
public:
    virtual ~ProfileRepository() = default;

    virtual QCoro::Task<Outcome<ProfileEntity>> getProfile() = 0;
    virtual QCoro::Task<VoidOutcome> updateProfile(QString firstName, QString lastName,
                                                   QString email, QString phone) = 0;
};
