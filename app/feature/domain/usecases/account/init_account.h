/*
 * Declares a parameterless use case that resolves to an account entity or a failure, both coming
 * straight from the shared account repository.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/account_entity.h"
#include "feature/domain/repositories/account_repository.h"

#include <memory>

// The account stored by an earlier run.
class InitAccount : public UseCase<AccountEntity> {
public:
    explicit InitAccount(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Outcome<AccountEntity>> call() override;

private:
    std::shared_ptr<AccountRepository> m_repository;
};
