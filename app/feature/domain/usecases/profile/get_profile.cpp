/*
 * Awaits the profile from the repository and returns it or the failure as received.
 */
#include "feature/domain/usecases/profile/get_profile.h"

GetProfile::GetProfile(std::shared_ptr<ProfileRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<Outcome<ProfileEntity>> GetProfile::call() {
    co_return co_await m_repository->getProfile();
}
