#include "locator_service/locator_service.h"

#include "common/tooltip_controller.h"
#include "core/platform/encrypted_preference_store.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/preference_store.h"
#include "core/platform/service_locator.h"
#include "locator_service/feature_registrations.h"

#include <memory>

namespace locator_service {

QCoro::Task<void> init() {
    ServiceLocator &registry = sl();

    // ---- State holders: factories, a new instance on every request; MyApp keeps one each.
    //      In this order: SoundSearchBloc, SoundtrackBloc, AccountCubit, AutocompleteCubit,
    //      ManagerCubit.
    registerMainPageStateHolders(registry);

    // ---- Use cases: lazy single instances, each holding its repository.
    registerMainPageUseCases(registry);

    // ---- Repositories: lazy single instances, each holding its data sources.
    registerMainPageRepositories(registry);

    // ---- Infrastructure.
    registry.registerLazySingleton<GuardedHttpClient>(
        [] { return std::make_shared<GuardedHttpClient>(); });
    registry.registerLazySingleton<TooltipController>(
        [] { return std::make_shared<TooltipController>(); });

    // ---- Preference stores: obtained (and the encrypted one opened, which may ask the system
    //      keychain) before anything that needs them is registered.
    auto preferences = std::make_shared<SettingsPreferenceStore>();
    auto encrypted = std::make_shared<EncryptedPreferenceStore>();
    co_await encrypted->open();
    registry.registerInstance<SettingsPreferenceStore>(preferences);
    registry.registerInstance<EncryptedPreferenceStore>(encrypted);

    // ---- Data sources: lazy single instances. Remote ones hold the shared client and their
    //      base path, local ones the encrypted preference store.
    registerMainPageDataSources(registry);
}

} // namespace locator_service
