/*
 * Declares a repository that looks up a soundtrack by id, holding its remote data source through a
 * forward-declared type.
 */
#pragma once

#include "feature/domain/repositories/soundtrack_repository.h"

#include <memory>

class SoundtrackRemoteDataSource;

class SoundtrackRepositoryImpl : public SoundtrackRepository
{
public:
    explicit SoundtrackRepositoryImpl(std::shared_ptr<SoundtrackRemoteDataSource> remote);

    QCoro::Task<Outcome<SoundtrackEntity>> getSoundtrack(int id) override;

private:
    std::shared_ptr<SoundtrackRemoteDataSource> m_remote;
};
