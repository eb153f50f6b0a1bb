/*
 * Takes a whole set, passes its id to the repository and resolves to a string or a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/set_repository.h"
#include "feature/domain/usecases/set/set_params.h"

#include <memory>

// The share link of a set.
class GetSetsLink : public UseCaseWithParams<QString, SetParams> {
public:
    explicit GetSetsLink(std::shared_ptr<SetRepository> repository)
        : m_repository(std::move(repository)) {}

    // The text comes from the repository; no link is put together here.
    QCoro::Task<Outcome<QString>> call(SetParams params) override {
        return m_repository->getSetsLink(params.set.id);
    }

private:
    std::shared_ptr<SetRepository> m_repository;
};
