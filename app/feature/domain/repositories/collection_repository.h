#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/collection_entity.h"

#include <QCoroTask>
#include <QList>

// The curated collections with their track counts, as an outcome.
class CollectionRepository {
public:
    virtual ~CollectionRepository() = default;
    virtual QCoro::Task<Outcome<QList<CollectionSoundsEntity>>> getCollectionCount() = 0;
};
