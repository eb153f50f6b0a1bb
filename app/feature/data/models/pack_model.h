/*
 * Adds reading from the service's JSON to PackEntity, without new fields.
 */
#pragma once

#include "feature/domain/entities/pack_entity.h"

#include <QJsonObject>

struct PackModel : PackEntity {
    static PackModel fromJson(const QJsonObject &json, const QString &path = {});
};
