#pragma once

#include "feature/domain/entities/token_entity.h"

#include <QJsonObject>

// The JSON form of the recovery token: {"token": "..."}.
struct TokenModel : TokenEntity {
    // Throws JsonFormatError when "token" is missing or not text.
    static TokenModel fromJson(const QJsonObject &json);
};
