#pragma once

#include "feature/domain/entities/profile_entity.h"

#include <QJsonObject>

// The JSON form of the profile: "name", "email", "last_name", "phone", all required text.
struct ProfileModel : ProfileEntity {
    ProfileModel() = default;
    explicit ProfileModel(const ProfileEntity &entity)
        : ProfileEntity(entity) {}

    // Throws JsonFormatError naming the first key that is missing or not text.
    static ProfileModel fromJson(const QJsonObject &json);
};
