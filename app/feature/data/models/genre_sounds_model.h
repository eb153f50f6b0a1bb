#pragma once

#include "feature/domain/entities/genre_sounds_entity.h"

#include <QJsonObject>

// GenreSoundsEntity as the service sends it.
struct GenreSoundsModel : GenreSoundsEntity
{
    static GenreSoundsModel fromJson(const QJsonObject &json, const QString &path = {});
};
