/*
 * Passes getCollectionCount on to the remote data source and maps its failures under the
 * WithNoFound rule. The result is a list, not a single number.
 */
#include "feature/data/repositories/collection_repository_impl.h"

#include "core/error/failure_mapping.h"

CollectionRepositoryImpl::CollectionRepositoryImpl(
    std::shared_ptr<CollectionRemoteDataSourse> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Outcome<QList<CollectionSoundsEntity>>> CollectionRepositoryImpl::getCollectionCount() {
    auto operation = m_remote->getCollectionCount();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}
