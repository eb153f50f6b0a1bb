/*
 * Declares a sound repository for searches, titles, download history and statistics over one
 * remote data source.
 */
#pragma once

#include "feature/domain/repositories/sound_repository.h"

#include <memory>

/* A forward declaration is enough because the class holds only a shared_ptr to it, so code that
   includes this header doesn't pull in the data source. */
class SoundRemoteDataSource;

class SoundRepositoryImpl : public SoundRepository
{
public:
    explicit SoundRepositoryImpl(std::shared_ptr<SoundRemoteDataSource> remote);

    QCoro::Task<Outcome<QList<SoundEntity>>> searchSound(SearchTypePtr search, QList<int> tagIds,
                                                         int langId, QList<int> libIds,
                                                         QList<int> packIds,
                                                         QList<int> typeIds) override;
    QCoro::Task<Outcome<QStringList>> getAllSoundsTitles() override;
    QCoro::Task<Outcome<QList<SoundEntity>>> getSoundsDownloadsHistory() override;
    QCoro::Task<VoidOutcome> sendSoundStatistics(QueryParamsStats stats) override;

private:
    std::shared_ptr<SoundRemoteDataSource> m_remote;
};
