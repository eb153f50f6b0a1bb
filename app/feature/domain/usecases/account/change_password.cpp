/*
 * Passes the old and the new password to the account repository, in that order, and returns its
 * outcome unchanged.
 */
#include "feature/domain/usecases/account/change_password.h"

ChangePassword::ChangePassword(std::shared_ptr<AccountRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<VoidOutcome> ChangePassword::call(ChangePasswordParams params) {
    co_return co_await m_repository->changePassword(std::move(params.oldPassword),
                                                    std::move(params.newPassword));
}
