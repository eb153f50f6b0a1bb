/*
 * Builds the object chain from the bottom up: data sources over a client and a store, a repository
 * over the data sources, use cases over the repository, and a cubit over the use cases. Callers
 * make the repositories first and pass them on to the cubit builders. Passing the same client and
 * store to both repository builders is what makes the account and the profile share them.
 */
#pragma once

// The account and profile holders over their real repositories and data sources, on one client
// and one in-memory store: what the account tests build before each case.

#include "core/platform/guarded_http_client.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/datasourses/profile_remote_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/data/repositories/profile_repository_impl.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/domain/usecases/account/init_account.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/logout_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"

#include <memory>

namespace account_graph {

// `Store` is deduced from the caller's pointer, so a test can pass its concrete in-memory store
// without converting it first.
template <typename Store>
std::shared_ptr<AccountRepositoryImpl> accountRepository(std::shared_ptr<GuardedHttpClient> client,
                                                         std::shared_ptr<Store> store) {
    return std::make_shared<AccountRepositoryImpl>(
        std::make_shared<AccountLocalDataSourceImpl>(store),
        std::make_shared<AccountRemoteDataSourceImpl>(client));
}

template <typename Store>
std::shared_ptr<ProfileRepositoryImpl> profileRepository(std::shared_ptr<GuardedHttpClient> client,
                                                         std::shared_ptr<Store> store) {
    return std::make_shared<ProfileRepositoryImpl>(
        std::make_shared<ProfileLocalDataSourceImpl>(store),
        std::make_shared<ProfileRemoteDataSourceImpl>(client));
}

// All five use cases get the same repository, so a login through one is seen by the others. The
// caller owns the cubit, and must keep it alive while widgets hold its raw pointer.
inline std::unique_ptr<AccountCubit>
accountCubit(const std::shared_ptr<AccountRepositoryImpl> &repository) {
    return std::make_unique<AccountCubit>(std::make_shared<InitAccount>(repository),
                                          std::make_shared<LoginAccount>(repository),
                                          std::make_shared<LogoutAccount>(repository),
                                          std::make_shared<RefreshToken>(repository),
                                          std::make_shared<SignupAccount>(repository));
}

// The reading and the updating use case share one repository for the same reason.
inline std::unique_ptr<ProfileCubit>
profileCubit(const std::shared_ptr<ProfileRepositoryImpl> &repository) {
    return std::make_unique<ProfileCubit>(std::make_shared<GetProfile>(repository),
                                          std::make_shared<UpdateProfile>(repository));
}

} // namespace account_graph
