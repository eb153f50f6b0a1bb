#pragma once

#include "feature/domain/repositories/account_repository.h"

#include <QCoroTask>
#include <memory>

// Forgets the stored account. A plain operation: there is nothing to report back.
class LogoutAccount {
public:
    explicit LogoutAccount(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<void> call();

private:
    std::shared_ptr<AccountRepository> m_repository;
};
