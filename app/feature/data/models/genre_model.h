#pragma once

#include "feature/domain/entities/genre_entity.h"

#include <QJsonObject>

// GenreEntity as the service sends it; the translations and decor may be left out.
struct GenreModel : GenreEntity
{
    static GenreModel fromJson(const QJsonObject &json, const QString &path = {});
};
