/*
 * Looks up one soundtrack by id in the remote data source and returns it as an Outcome, with
 * failures mapped under the Standard rule.
 */
#include "feature/data/repositories/soundtrack_repository_impl.h"

#include "core/error/failure_mapping.h"
#include "feature/data/datasourses/soundtrack_remote_data_source.h"

SoundtrackRepositoryImpl::SoundtrackRepositoryImpl(
    std::shared_ptr<SoundtrackRemoteDataSource> remote)
    : m_remote(std::move(remote))
{
}

QCoro::Task<Outcome<SoundtrackEntity>> SoundtrackRepositoryImpl::getSoundtrack(int id)
{
    auto operation = m_remote->getSoundtrack(id);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}
