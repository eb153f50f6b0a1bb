/*
 * Declares the repository that answers activity, library and pack requests through three separate
 * remote data sources.
 */
#pragma once

#include "feature/data/datasourses/activity_remote_data_source.h"
#include "feature/data/datasourses/library_remote_data_source.h"
#include "feature/data/datasourses/pack_remote_data_source.h"
#include "feature/domain/repositories/activity_repository.h"

#include <memory>

class ActivityRepositoryImpl : public ActivityRepository {
public:
    ActivityRepositoryImpl(std::shared_ptr<ActivityRemoteDataSource> activity,
                           std::shared_ptr<LibraryRemoteDataSource> libraries,
                           std::shared_ptr<PackRemoteDataSource> packs);

    QCoro::Task<Outcome<ActivityEntity>> getActivity() override;
    QCoro::Task<VoidOutcome> listenSound(int id) override;
    QCoro::Task<Outcome<QList<LibraryEntity>>> getLibriries() override;
    QCoro::Task<Outcome<QList<PackEntity>>> getPacks() override;

private:
    /* Each call uses just one source: this one serves getActivity and listenSound, m_libraries
       serves getLibriries and m_packs serves getPacks, so a failing source leaves the other calls
       alone. */
    std::shared_ptr<ActivityRemoteDataSource> m_activity;
    std::shared_ptr<LibraryRemoteDataSource> m_libraries;
    std::shared_ptr<PackRemoteDataSource> m_packs;
};
