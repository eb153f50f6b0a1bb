/*
 * Declares a repository with one export call backed by a remote data source.
 */
#pragma once

#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/domain/repositories/license_repository.h"

#include <memory>

class LicenseRepositoryImpl : public LicenseRepository {
public:
    explicit LicenseRepositoryImpl(std::shared_ptr<LicenseRemoteDataSource> remote);

    /* Both setId and directory may be absent, and an absent value is passed on as absent. */
    QCoro::Task<Outcome<QString>> exportLicenseBundle(QList<int> ids, std::optional<int> setId,
                                                      std::optional<QString> directory) override;

private:
    std::shared_ptr<LicenseRemoteDataSource> m_remote;
};
