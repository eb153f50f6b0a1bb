#pragma once

#include "feature/domain/entities/moods_sounds_entity.h"

#include <QJsonObject>

// MoodsSoundsEntity as the service sends it.
struct MoodsSoundsModel : MoodsSoundsEntity
{
    static MoodsSoundsModel fromJson(const QJsonObject &json, const QString &path = {});
};
