/*
 * Asks the remote data source for a single CollectionsEntity and returns it as an Outcome, with
 * failures mapped under WithNoFound.
 */
#include "feature/data/repositories/collections_repository_impl.h"

#include "core/error/failure_mapping.h"

CollectionsRepositoryImpl::CollectionsRepositoryImpl(
    std::shared_ptr<CollectionsRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Outcome<CollectionsEntity>> CollectionsRepositoryImpl::getCollections() {
    auto operation = m_remote->getCollections();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}
