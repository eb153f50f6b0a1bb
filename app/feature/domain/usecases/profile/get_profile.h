/*
 * Declares a parameterless use case that resolves to a ProfileEntity or a failure, with the
 * repository shared rather than owned alone.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/profile_entity.h"
#include "feature/domain/repositories/profile_repository.h"

#include <memory>

// The signed-in user's profile.
class GetProfile : public UseCase<ProfileEntity> {
public:
    explicit GetProfile(std::shared_ptr<ProfileRepository> repository);
    QCoro::Task<Outcome<ProfileEntity>> call() override;

private:
    std::shared_ptr<ProfileRepository> m_repository;
};
