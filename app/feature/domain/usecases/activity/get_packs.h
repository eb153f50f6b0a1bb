/*
 * Exposes the pack list of the activity repository, the same class that serves libraries and
 * history, as a parameterless use case.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/activity_repository.h"

#include <memory>

// The catalogue's packs.
class GetPacks : public UseCase<QList<PackEntity>> {
public:
    explicit GetPacks(std::shared_ptr<ActivityRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<QList<PackEntity>>> call() override { return m_repository->getPacks(); }

private:
    std::shared_ptr<ActivityRepository> m_repository;
};
