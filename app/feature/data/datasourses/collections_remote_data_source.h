#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/collections_entity.h"

// The service's selection tree of tags and moods ("v1/collections").
class CollectionsRemoteDataSource {
public:
    virtual ~CollectionsRemoteDataSource() = default;
    // JSON null: NoFoundException; a tree that does not parse: ServerException.
    virtual QCoro::Task<CollectionsEntity> getCollections() = 0;
};

class CollectionsRemoteDataSourceImpl : public CollectionsRemoteDataSource,
                                        private RemoteDataSource {
public:
    CollectionsRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                    QString basePath = QStringLiteral("v1/collections"));

    QCoro::Task<CollectionsEntity> getCollections() override;
};
