/*
 * Reads the profile from JSON, giving up at the first bad key in reading order.
 */
#include "feature/data/models/profile_model.h"

#include "core/platform/json_reader.h"

ProfileModel ProfileModel::fromJson(const QJsonObject &json) {
    const JsonReader r(json);
    ProfileModel model;
    // The key "name" holds just the first name.
    model.firstName = r.string(QStringLiteral("name"));
    model.email = r.string(QStringLiteral("email"));
    model.lastName = r.string(QStringLiteral("last_name"));
    model.phone = r.string(QStringLiteral("phone"));
    return model;
}
