#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/collections_entity.h"

#include <QCoroTask>

// The service's selection tree, as an outcome.
class CollectionsRepository {
public:
    virtual ~CollectionsRepository() = default;
    virtual QCoro::Task<Outcome<CollectionsEntity>> getCollections() = 0;
};
