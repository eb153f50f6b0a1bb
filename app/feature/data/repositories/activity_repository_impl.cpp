/*
 * Forwards activity, library and pack requests to three remote data sources and turns their
 * failures into outcome values. Each method starts its remote call, then hands the pending
 * operation to mapFailures and returns what that yields. Every call here uses the WithNoFound
 * rule, and no result is kept between calls.
 */
#include "feature/data/repositories/activity_repository_impl.h"

#include "core/error/failure_mapping.h"

ActivityRepositoryImpl::ActivityRepositoryImpl(std::shared_ptr<ActivityRemoteDataSource> activity,
                                               std::shared_ptr<LibraryRemoteDataSource> libraries,
                                               std::shared_ptr<PackRemoteDataSource> packs)
    : m_activity(std::move(activity))
    , m_libraries(std::move(libraries))
    , m_packs(std::move(packs)) {}

QCoro::Task<Outcome<ActivityEntity>> ActivityRepositoryImpl::getActivity() {
    auto operation = m_activity->get();
    // The operation is moved because mapFailures takes it over; it must not be used afterwards.
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<VoidOutcome> ActivityRepositoryImpl::listenSound(int id) {
    auto operation = m_activity->listen(id);
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<LibraryEntity>>> ActivityRepositoryImpl::getLibriries() {
    auto operation = m_libraries->get();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<PackEntity>>> ActivityRepositoryImpl::getPacks() {
    auto operation = m_packs->get();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}
