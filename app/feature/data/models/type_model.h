#pragma once

#include "feature/domain/entities/type_entity.h"

#include <QJsonObject>

// TypeEntity as the service sends it; both keys may be absent.
struct TypeModel : TypeEntity
{
    static TypeModel fromJson(const QJsonObject &json, const QString &path = {});
};
