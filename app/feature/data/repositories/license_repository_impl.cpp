/*
 * Passes a license export request to the remote data source and returns its string result, or a
 * mapped failure, as an Outcome.
 */
#include "feature/data/repositories/license_repository_impl.h"

#include "core/error/failure_mapping.h"

LicenseRepositoryImpl::LicenseRepositoryImpl(std::shared_ptr<LicenseRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Outcome<QString>>
LicenseRepositoryImpl::exportLicenseBundle(QList<int> ids, std::optional<int> setId,
                                           std::optional<QString> directory) {
    // The list and the directory are moved, so neither may be read after this call.
    auto operation = m_remote->exportLicenseBundle(std::move(ids), setId, std::move(directory));
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}
