#pragma once

#include "feature/domain/entities/mood_entity.h"

#include <QJsonObject>

// MoodEntity as the service sends it.
struct MoodModel : MoodEntity
{
    static MoodModel fromJson(const QJsonObject &json, const QString &path = {});
};
