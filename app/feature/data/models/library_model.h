#pragma once

#include "feature/domain/entities/library_entity.h"

#include <QJsonObject>

// LibraryEntity as the service sends it, inside a track and in the library list.
struct LibraryModel : LibraryEntity
{
    static LibraryModel fromJson(const QJsonObject &json, const QString &path = {});
};
