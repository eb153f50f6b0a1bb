#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/collection_entity.h"

#include <QList>

// The curated collections with their track counts ("v1/collection").
class CollectionRemoteDataSourse {
public:
    virtual ~CollectionRemoteDataSourse() = default;
    // Elements that do not parse are logged and left out.
    virtual QCoro::Task<QList<CollectionSoundsEntity>> getCollectionCount() = 0;
};

class CollectionRemoteDataSourseImpl : public CollectionRemoteDataSourse, private RemoteDataSource {
public:
    CollectionRemoteDataSourseImpl(std::shared_ptr<GuardedHttpClient> client,
                                   QString basePath = QStringLiteral("v1/collection"));

    QCoro::Task<QList<CollectionSoundsEntity>> getCollectionCount() override;
};
