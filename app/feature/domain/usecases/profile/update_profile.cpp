/*
 * Moves the four personal fields into the repository call and returns its outcome.
 */
#include "feature/domain/usecases/profile/update_profile.h"

UpdateProfile::UpdateProfile(std::shared_ptr<ProfileRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<VoidOutcome> UpdateProfile::call(UpdateProfileParams params) {
    // All four are strings, so a swapped pair would still compile; keep this order.
    co_return co_await m_repository->updateProfile(
        std::move(params.firstName), std::move(params.lastName), std::move(params.email),
        std::move(params.phone));
}
