#pragma once

#include "feature/domain/entities/collection_entity.h"

#include <QJsonObject>

// JSON forms of a collection and of a collection with its track count; every key is required.
struct CollectionModel : CollectionEntity {
    static CollectionModel fromJson(const QJsonObject &json, const QString &path = {});
};

struct CollectionSoundsModel : CollectionSoundsEntity {
    static CollectionSoundsModel fromJson(const QJsonObject &json, const QString &path = {});
};
