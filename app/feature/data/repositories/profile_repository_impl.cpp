/*
 * Loads and updates the profile through the remote data source. getProfile runs the remote call,
 * maps its failures and, on success, also starts a write to the local source, which this class
 * never reads.
 */
#include "feature/data/repositories/profile_repository_impl.h"

#include "core/error/failure_mapping.h"
#include "core/platform/async_task.h"

ProfileRepositoryImpl::ProfileRepositoryImpl(std::shared_ptr<ProfileLocalDataSource> local,
                                             std::shared_ptr<ProfileRemoteDataSource> remote)
    : m_local(std::move(local))
    , m_remote(std::move(remote)) {}

QCoro::Task<ProfileEntity> ProfileRepositoryImpl::remoteProfile() {
    // Whatever the remote returns becomes a ProfileEntity here, so mapFailures gives an Outcome of
    // that type.
    co_return co_await m_remote->getProfile();
}

QCoro::Task<Outcome<ProfileEntity>> ProfileRepositoryImpl::getProfile() {
    auto operation = remoteProfile();
    Outcome<ProfileEntity> outcome = co_await mapFailures(MapRule::Standard, std::move(operation));
    // A failure is returned as it is: the cache is neither overwritten nor used as a fallback.
    if (!outcome.isFailure()) {
        // The caller gets the profile at once; the write finishes on its own.
        ProfileModel toStore(outcome.value());
        fireAndForget(m_local->putProfileToCache(std::move(toStore)));
    }
    co_return outcome;
}

// Leaves the cache alone; the next successful getProfile writes the new values there.
QCoro::Task<VoidOutcome> ProfileRepositoryImpl::updateProfile(QString firstName, QString lastName,
                                                              QString email, QString phone) {
    auto operation = m_remote->updateProfile(std::move(firstName), std::move(lastName),
                                             std::move(email), std::move(phone));
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}
