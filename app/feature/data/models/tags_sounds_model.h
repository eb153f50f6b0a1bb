#pragma once

#include "feature/domain/entities/tags_sounds_entity.h"

#include <QJsonObject>

// TagsSoundsEntity as the service sends it: the tag object stands under "title".
struct TagsSoundsModel : TagsSoundsEntity
{
    static TagsSoundsModel fromJson(const QJsonObject &json, const QString &path = {});
};
