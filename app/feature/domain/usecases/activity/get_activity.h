/*
 * Wraps the repository's history request as a use case without parameters.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/activity_repository.h"

#include <memory>

// The user's listening and search history.
class GetActivity : public UseCase<ActivityEntity> {
public:
    explicit GetActivity(std::shared_ptr<ActivityRepository> repository)
        : m_repository(std::move(repository)) {}

    // Not a coroutine: the repository's own task is returned, failures included.
    QCoro::Task<Outcome<ActivityEntity>> call() override { return m_repository->getActivity(); }

private:
    std::shared_ptr<ActivityRepository> m_repository;
};
