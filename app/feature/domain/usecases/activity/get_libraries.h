/*
 * Offers the repository's list of libraries as a parameterless use case, resolving to the list or
 * a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/activity_repository.h"

#include <memory>

// The music libraries a search can be limited to.
class GetLibraries : public UseCase<QList<LibraryEntity>> {
public:
    explicit GetLibraries(std::shared_ptr<ActivityRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<QList<LibraryEntity>>> call() override {
        return m_repository->getLibriries();
    }

private:
    // Shared, so the repository lives at least as long as this object.
    std::shared_ptr<ActivityRepository> m_repository;
};
