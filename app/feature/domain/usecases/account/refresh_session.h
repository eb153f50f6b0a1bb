#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/account_entity.h"
#include "feature/domain/repositories/account_repository.h"

#include <memory>

// Checks once per run that the session in Account is still accepted. The "refreshed" flag is
// set before the request goes out, so a second start while one runs does not send another,
// and falls back when the check fails.
class RefreshToken : public UseCase<AccountEntity> {
public:
    explicit RefreshToken(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Outcome<AccountEntity>> call() override;

    bool refreshed() const { return m_refreshed; }

private:
    std::shared_ptr<AccountRepository> m_repository;
    bool m_refreshed = false;
};
