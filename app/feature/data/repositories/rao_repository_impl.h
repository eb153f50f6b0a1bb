/*
 * Declares a repository for listing, triggering and downloading generations over one remote data
 * source.
 */
#pragma once

#include "feature/data/datasourses/rao_remote_data_source.h"
#include "feature/domain/repositories/rao_repository.h"

#include <memory>

// Denied and server errors become failures; the download also maps a missing report.
class RaoRepositoryImpl : public RaoRepository {
public:
    explicit RaoRepositoryImpl(std::shared_ptr<RaoRemoteDataSource> remote);

    QCoro::Task<Outcome<QList<RaoGenerationEntity>>> getGenerations() override;
    QCoro::Task<Outcome<RaoGenerationEntity>> triggerGeneration(int year, int quarter) override;
    // Gives a string on success. Either optional may be left out, alone or together, and is then
    // passed on as absent.
    QCoro::Task<Outcome<QString>> downloadGeneration(int id, std::optional<QString> directory,
                                                     std::optional<QString> fileName) override;

private:
    std::shared_ptr<RaoRemoteDataSource> m_remote;
};
