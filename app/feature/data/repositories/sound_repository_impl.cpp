/*
 * Sends searches, title and history requests and statistics to one remote data source and returns
 * outcomes. Search is mapped under SearchCatchAll, the other three calls under WithNoFound. The
 * data source's header is included here because the class header only forward-declares the type,
 * and calling its methods needs the full definition.
 */
#include "feature/data/repositories/sound_repository_impl.h"

#include "core/error/failure_mapping.h"
#include "feature/data/datasourses/sound_remote_data_source.h"

SoundRepositoryImpl::SoundRepositoryImpl(std::shared_ptr<SoundRemoteDataSource> remote)
    : m_remote(std::move(remote))
{
}

QCoro::Task<Outcome<QList<SoundEntity>>>
SoundRepositoryImpl::searchSound(SearchTypePtr search, QList<int> tagIds, int langId,
                                 QList<int> libIds, QList<int> packIds, QList<int> typeIds)
{
    // The four id lists share one type, so a swapped pair would compile unnoticed; keep the order.
    auto operation = m_remote->searchSound(std::move(search), std::move(tagIds), langId,
                                           std::move(libIds), std::move(packIds),
                                           std::move(typeIds));
    co_return co_await mapFailures(MapRule::SearchCatchAll, std::move(operation));
}

QCoro::Task<Outcome<QStringList>> SoundRepositoryImpl::getAllSoundsTitles()
{
    auto operation = m_remote->getAllSoundsTitles();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<SoundEntity>>> SoundRepositoryImpl::getSoundsDownloadsHistory()
{
    auto operation = m_remote->getDownloadsSounds();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<VoidOutcome> SoundRepositoryImpl::sendSoundStatistics(QueryParamsStats stats)
{
    auto operation = m_remote->sendSoundStatistics(std::move(stats));
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}
