#pragma once

#include "feature/domain/entities/collections_entity.h"

#include <QJsonObject>

struct CollectionItemModel : CollectionItemEntity {
    static CollectionItemModel fromJson(const QJsonObject &json, const QString &path = {});
};

// The selection tree; both lists are required, an element that does not parse fails the tree.
struct CollectionsModel : CollectionsEntity {
    static CollectionsModel fromJson(const QJsonObject &json, const QString &path = {});
};
