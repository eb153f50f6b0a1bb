/*
 * Declares a repository with one query, which returns a list of CollectionSoundsEntity wrapped in
 * an Outcome and needs one remote data source.
 */
#pragma once

#include "feature/data/datasourses/collection_remote_data_sourse.h"
#include "feature/domain/repositories/collection_repository.h"

#include <memory>

class CollectionRepositoryImpl : public CollectionRepository {
public:
    explicit CollectionRepositoryImpl(std::shared_ptr<CollectionRemoteDataSourse> remote);

    QCoro::Task<Outcome<QList<CollectionSoundsEntity>>> getCollectionCount() override;

private:
    std::shared_ptr<CollectionRemoteDataSourse> m_remote;
};
