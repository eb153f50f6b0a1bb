/*
 * Declares a repository whose one query gives a single CollectionsEntity, not a list, from a
 * remote data source held by shared ownership.
 */
#pragma once

#include "feature/data/datasourses/collections_remote_data_source.h"
#include "feature/domain/repositories/collections_repository.h"

#include <memory>

class CollectionsRepositoryImpl : public CollectionsRepository {
public:
    explicit CollectionsRepositoryImpl(std::shared_ptr<CollectionsRemoteDataSource> remote);

    QCoro::Task<Outcome<CollectionsEntity>> getCollections() override;

private:
    std::shared_ptr<CollectionsRemoteDataSource> m_remote;
};
