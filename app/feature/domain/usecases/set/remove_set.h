/*
 * Passes the set's id on for deletion and resolves to a bool or a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/set_repository.h"
#include "feature/domain/usecases/set/set_params.h"

#include <memory>

// Deletes a set.
class RemoveSet : public UseCaseWithParams<bool, SetParams> {
public:
    explicit RemoveSet(std::shared_ptr<SetRepository> repository)
        : m_repository(std::move(repository)) {}

    // The bool is separate from the failure state, so a successful outcome may still hold false.
    QCoro::Task<Outcome<bool>> call(SetParams params) override {
        return m_repository->removeSet(params.set.id);
    }

private:
    std::shared_ptr<SetRepository> m_repository;
};
