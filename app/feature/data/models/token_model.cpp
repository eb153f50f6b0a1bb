/*
 * Reads the token from JSON, with no default for a missing one.
 */
#include "feature/data/models/token_model.h"

#include "core/platform/json_reader.h"

TokenModel TokenModel::fromJson(const QJsonObject &json) {
    TokenModel model;
    model.token = JsonReader(json).string(QStringLiteral("token"));
    return model;
}
