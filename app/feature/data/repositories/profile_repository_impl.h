/*
 * Declares a profile repository over a remote source, which answers the calls, and a local source,
 * which receives a copy of each fetched profile.
 */
#pragma once

#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/datasourses/profile_remote_data_source.h"
#include "feature/domain/repositories/profile_repository.h"

#include <memory>

class ProfileRepositoryImpl : public ProfileRepository {
public:
    ProfileRepositoryImpl(std::shared_ptr<ProfileLocalDataSource> local,
                          std::shared_ptr<ProfileRemoteDataSource> remote);

    QCoro::Task<Outcome<ProfileEntity>> getProfile() override;
    /* Gives no profile back, so a caller that wants the new values calls getProfile. */
    QCoro::Task<VoidOutcome> updateProfile(QString firstName, QString lastName, QString email,
                                           QString phone) override;

private:
    QCoro::Task<ProfileEntity> remoteProfile();

    std::shared_ptr<ProfileLocalDataSource> m_local;
    std::shared_ptr<ProfileRemoteDataSource> m_remote;
};
