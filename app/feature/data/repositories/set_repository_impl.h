/*
 * Declares a repository for sets over one remote data source.
 */
#pragma once

#include "feature/data/datasourses/set_remote_data_source.h"
#include "feature/domain/repositories/set_repository.h"

#include <memory>

class SetRepositoryImpl : public SetRepository {
public:
    explicit SetRepositoryImpl(std::shared_ptr<SetRemoteDataSource> remote);

    QCoro::Task<Outcome<QList<SetEntity>>> getSets() override;
    /* Returns a SetEntity rather than a bool, so the caller has it without another getSets. */
    QCoro::Task<Outcome<SetEntity>> addSet(QString name) override;
    QCoro::Task<Outcome<bool>> removeSet(int id) override;
    /* The set id comes first: both are plain int, so swapped arguments would still compile. */
    QCoro::Task<Outcome<bool>> addSoundToSet(int setId, int soundId) override;
    QCoro::Task<Outcome<bool>> removeSoundFromSet(int setId, int soundId) override;
    QCoro::Task<Outcome<QString>> getSetsLink(int id) override;

private:
    std::shared_ptr<SetRemoteDataSource> m_remote;
};
