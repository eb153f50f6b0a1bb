#pragma once

#include "feature/domain/entities/super_tag_sounds_entity.h"

#include <QJsonObject>

// SuperTagSoundsEntity as the service sends it.
struct SuperTagSoundsModel : SuperTagSoundsEntity
{
    static SuperTagSoundsModel fromJson(const QJsonObject &json, const QString &path = {});
};
