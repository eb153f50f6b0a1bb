/*
 * Passes the repository's list of sets through as a parameterless use case, leaving its order as
 * delivered.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/set_repository.h"
#include "feature/domain/usecases/set/set_params.h"

#include <memory>

// The user's sets, newest first.
class GetSets : public UseCase<QList<SetEntity>> {
public:
    explicit GetSets(std::shared_ptr<SetRepository> repository)
        : m_repository(std::move(repository)) {}

    // Returns the repository's task without awaiting it.
    QCoro::Task<Outcome<QList<SetEntity>>> call() override { return m_repository->getSets(); }

private:
    std::shared_ptr<SetRepository> m_repository;
};
