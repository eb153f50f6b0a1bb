/*
 * Describes how the main page's object graph is built, as four groups of registry entries whose
 * builders run only when an entry is requested. A request walks down the layers: a state holder
 * asks for use cases, a use case for its repository, a repository for its data sources, and those
 * for the HTTP client or the encrypted store. Builders look up their dependencies in the global
 * sl() when they run, so a layer can be registered before the one below it. State holders are made
 * anew per request, while everything under them is shared.
 */
#include "locator_service/feature_registrations.h"

#include "core/platform/encrypted_preference_store.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/service_locator.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/datasourses/activity_remote_data_source.h"
#include "feature/data/datasourses/collection_remote_data_sourse.h"
#include "feature/data/datasourses/collections_remote_data_source.h"
#include "feature/data/datasourses/favorites_remote_data_source.h"
#include "feature/data/datasourses/library_remote_data_source.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/data/datasourses/pack_remote_data_source.h"
#include "feature/data/datasourses/rao_remote_data_source.h"
#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/datasourses/profile_remote_data_source.h"
#include "feature/data/datasourses/set_remote_data_source.h"
#include "feature/data/datasourses/sound_remote_data_source.h"
#include "feature/data/datasourses/soundtrack_remote_data_source.h"
#include "feature/data/datasourses/teg_remote_data_sourse.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/data/repositories/activity_repository_impl.h"
#include "feature/data/repositories/collection_repository_impl.h"
#include "feature/data/repositories/collections_repository_impl.h"
#include "feature/data/repositories/favorite_sounds_repository_impl.h"
#include "feature/data/repositories/license_repository_impl.h"
#include "feature/data/repositories/rao_repository_impl.h"
#include "feature/data/repositories/profile_repository_impl.h"
#include "feature/data/repositories/set_repository_impl.h"
#include "feature/data/repositories/sound_repository_impl.h"
#include "feature/data/repositories/soundtrack_repository_impl.h"
#include "feature/data/repositories/teg_repository_impl.h"
#include "feature/domain/usecases/account/change_password.h"
#include "feature/domain/usecases/account/init_account.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/logout_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"
#include "feature/domain/usecases/activity/get_activity.h"
#include "feature/domain/usecases/activity/get_libraries.h"
#include "feature/domain/usecases/activity/get_packs.h"
#include "feature/domain/usecases/activity/listen_sound.h"
#include "feature/domain/usecases/collection/get_collection_count.h"
#include "feature/domain/usecases/collections/get_collections.h"
#include "feature/domain/usecases/favorite_sounds/add_sound.h"
#include "feature/domain/usecases/favorite_sounds/get_favorite_sounds.h"
#include "feature/domain/usecases/favorite_sounds/remove_sound.h"
#include "feature/domain/usecases/license/export_license_bundle.h"
#include "feature/domain/usecases/rao/download_rao_generation.h"
#include "feature/domain/usecases/rao/get_rao_generations.h"
#include "feature/domain/usecases/rao/trigger_rao_generation.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"
#include "feature/domain/usecases/set/add_set.h"
#include "feature/domain/usecases/set/add_sound_to_set.h"
#include "feature/domain/usecases/set/get_sets.h"
#include "feature/domain/usecases/set/get_sets_link.h"
#include "feature/domain/usecases/set/remove_set.h"
#include "feature/domain/usecases/set/remove_sound_from_set.h"
#include "feature/domain/usecases/sound/get_downloaded_sounds_history.h"
#include "feature/domain/usecases/sound/get_sounds_titles.h"
#include "feature/domain/usecases/sound/search_sounds.h"
#include "feature/domain/usecases/sound/send_sound_statistics.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/domain/usecases/teg/get_count_moods.h"
#include "feature/domain/usecases/teg/get_count_tegs.h"
#include "feature/domain/usecases/teg/get_genres.h"
#include "feature/domain/usecases/teg/get_super_tags.h"
#include "feature/domain/usecases/teg/get_super_tags_count.h"
#include "feature/domain/usecases/teg/get_tegs.h"
#include "feature/domain/usecases/teg/suggest_tags.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/rao/rao_cubit.h"
#include "feature/presentation/bloc/pass_change/pass_change_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"

#include <memory>

namespace locator_service {

namespace {

// A use case that holds one repository, taken from the registry when first asked for.
template <typename UseCaseType, typename Repository> void useCase(ServiceLocator &registry) {
    // The lookup sits inside the lambda, so registering a use case neither builds its repository
    // nor needs it registered yet. The lambda asks sl() and not the registry argument, so entries
    // placed in another registry would still be built from the global one.
    registry.registerLazySingleton<UseCaseType>(
        [] { return std::make_shared<UseCaseType>(sl().get<Repository>()); });
}

// A remote data source on the shared client and its base path.
template <typename Interface, typename Impl>
void remote(ServiceLocator &registry, const char *basePath) {
    // Copies the characters into a QString, which the builder captures by value: it can run after
    // this call has returned and must not depend on the caller's pointer.
    const QString path = QString::fromLatin1(basePath);
    // The entry is keyed by the interface, so a request for SetRemoteDataSource yields a
    // SetRemoteDataSourceImpl. Impl must accept the client and the path in that order; a source
    // with other needs is registered by hand, as the account and local ones are.
    registry.registerLazySingleton<Interface>(
        [path] { return std::make_shared<Impl>(sl().get<GuardedHttpClient>(), path); });
}

} // namespace

// Runs first in init(), when no use case has an entry yet. Every get() therefore has to stay
// inside a builder; one placed directly in this body would ask for something not yet registered.
void registerMainPageStateHolders(ServiceLocator &registry) {
    // Two requests give two separate blocs, though both hold the same SearchSounds.
    registry.registerFactory<SoundSearchBloc>(
        [] { return std::make_shared<SoundSearchBloc>(sl().get<SearchSounds>()); });
    registry.registerFactory<SoundtrackBloc>(
        [] { return std::make_shared<SoundtrackBloc>(sl().get<GetSoundtrack>()); });
    // A second cubit still receives the same RefreshToken, so the once-per-run session check holds
    // across every AccountCubit made here.
    registry.registerFactory<AccountCubit>([] {
        // Arguments are matched by position, but C++ leaves open which get() runs first, so none
        // of these use cases may count on another having been built before it.
        return std::make_shared<AccountCubit>(sl().get<InitAccount>(), sl().get<LoginAccount>(),
                                              sl().get<LogoutAccount>(), sl().get<RefreshToken>(),
                                              sl().get<SignupAccount>());
    });
    registry.registerFactory<AutocompleteCubit>([] {
        // Draws on two repositories: the sound titles come through SoundRepository, the other four
        // use cases through TegRepository.
        return std::make_shared<AutocompleteCubit>(
            sl().get<GetCountMoods>(), sl().get<GetCountTegs>(), sl().get<GetSoundsTitles>(),
            sl().get<GetSuperTagsCount>(), sl().get<SuggestTags>());
    });
    // Twenty use cases travel in one struct, so each is matched by field name and the order of the
    // assignments is free, unlike the positional arguments of the other holders.
    registry.registerFactory<ManagerCubit>([] {
        // Another use case needs a field in ManagerUseCases, an assignment here and an entry in
        // registerMainPageUseCases. Leaving out the assignment still compiles, and the field then
        // keeps its default value.
        ManagerUseCases u;
        u.addSet = sl().get<AddSet>();
        // addSound and removeSound act through FavoriteSoundsRepository, whereas addSoundToSet and
        // removeSoundFromSet go through SetRepository. The names are close enough to mix up.
        u.addSound = sl().get<AddSound>();
        u.addSoundToSet = sl().get<AddSoundToSet>();
        u.exportLicenseBundle = sl().get<ExportLicenseBundle>();
        u.sendSoundStatistics = sl().get<SendSoundStatistics>();
        u.removeSoundFromSet = sl().get<RemoveSoundFromSet>();
        u.removeSound = sl().get<RemoveSound>();
        u.removeSet = sl().get<RemoveSet>();
        u.listenSound = sl().get<ListenSound>();
        u.getSuperTags = sl().get<GetSuperTags>();
        u.getSetsLink = sl().get<GetSetsLink>();
        u.getSets = sl().get<GetSets>();
        u.getPacks = sl().get<GetPacks>();
        u.getLibraries = sl().get<GetLibraries>();
        u.getGenres = sl().get<GetGenres>();
        u.getFavoriteSounds = sl().get<GetFavoriteSounds>();
        u.getDownloadedSoundsHistory = sl().get<GetDownloadedSoundsHistory>();
        u.getCollections = sl().get<GetCollections>();
        u.getCollectionCount = sl().get<GetCollectionCount>();
        u.getActivity = sl().get<GetActivity>();
        // The struct is handed over by move, so it must not be read after this point.
        return std::make_shared<ManagerCubit>(std::move(u));
    });
    // Whichever of the three use cases is requested first builds RaoRepositoryImpl, which builds
    // RaoRemoteDataSourceImpl on the shared client with the path "v1/license". The other two then
    // find the repository already there.
    registry.registerFactory<RaoCubit>([] {
        return std::make_shared<RaoCubit>(sl().get<GetRaoGenerations>(),
                                          sl().get<TriggerRaoGeneration>(),
                                          sl().get<DownloadRaoGeneration>());
    });
    registry.registerFactory<ProfileCubit>([] {
        return std::make_shared<ProfileCubit>(sl().get<GetProfile>(), sl().get<UpdateProfile>());
    });
    // A holder apart from AccountCubit, yet ChangePassword leads it to the same AccountRepository
    // instance.
    registry.registerFactory<PassChangeCubit>(
        [] { return std::make_shared<PassChangeCubit>(sl().get<ChangePassword>()); });
}

// The second template argument is the lookup key, so it must be exactly the type the repository is
// registered under: the interface, not its Impl class. The order of the lines does not matter,
// because nothing is built here.
void registerMainPageUseCases(ServiceLocator &registry) {
    // These four share one SoundRepository, built by whichever of them is requested first.
    useCase<SearchSounds, SoundRepository>(registry);
    useCase<SendSoundStatistics, SoundRepository>(registry);
    useCase<GetSoundsTitles, SoundRepository>(registry);
    useCase<GetDownloadedSoundsHistory, SoundRepository>(registry);

    useCase<AddSet, SetRepository>(registry);
    useCase<AddSoundToSet, SetRepository>(registry);
    useCase<GetSets, SetRepository>(registry);
    useCase<RemoveSet, SetRepository>(registry);
    useCase<RemoveSoundFromSet, SetRepository>(registry);
    useCase<GetSetsLink, SetRepository>(registry);

    useCase<GetSoundtrack, SoundtrackRepository>(registry);

    // Genres, moods and super tags have no repository of their own: the whole group goes through
    // TegRepository and so to the base path "v1/tag".
    useCase<GetTegs, TegRepository>(registry);
    useCase<SuggestTags, TegRepository>(registry);
    useCase<GetCountTegs, TegRepository>(registry);
    useCase<GetCountMoods, TegRepository>(registry);
    useCase<GetSuperTags, TegRepository>(registry);
    useCase<GetSuperTagsCount, TegRepository>(registry);
    useCase<GetGenres, TegRepository>(registry);

    // The account use cases share one repository instance, so anything it keeps between calls is
    // common to login, logout, refresh and password change.
    useCase<InitAccount, AccountRepository>(registry);
    useCase<LoginAccount, AccountRepository>(registry);
    useCase<LogoutAccount, AccountRepository>(registry);
    // One instance: its "refreshed" flag is what keeps the session check to once per run.
    useCase<RefreshToken, AccountRepository>(registry);
    useCase<SignupAccount, AccountRepository>(registry);
    useCase<ChangePassword, AccountRepository>(registry);

    useCase<GetFavoriteSounds, FavoriteSoundsRepository>(registry);
    useCase<AddSound, FavoriteSoundsRepository>(registry);
    useCase<RemoveSound, FavoriteSoundsRepository>(registry);

    useCase<GetActivity, ActivityRepository>(registry);
    useCase<ListenSound, ActivityRepository>(registry);
    // Libraries and packs are paired with ActivityRepository because its implementation also takes
    // their two data sources.
    useCase<GetLibraries, ActivityRepository>(registry);
    useCase<GetPacks, ActivityRepository>(registry);

    useCase<GetProfile, ProfileRepository>(registry);
    useCase<UpdateProfile, ProfileRepository>(registry);

    useCase<ExportLicenseBundle, LicenseRepository>(registry);

    useCase<GetRaoGenerations, RaoRepository>(registry);
    useCase<TriggerRaoGeneration, RaoRepository>(registry);
    useCase<DownloadRaoGeneration, RaoRepository>(registry);

    // The next two repositories differ by one letter. GetCollections uses the plural one, which
    // ends at "v1/collections"; GetCollectionCount uses the singular one, which ends at
    // "v1/collection".
    useCase<GetCollections, CollectionsRepository>(registry);
    useCase<GetCollectionCount, CollectionRepository>(registry);
}

// Use cases name only the interfaces, so exchanging an implementation means changing its builder
// here. init() registers the data sources later, after waiting for the encrypted store to open, so
// no repository may be requested until init() has completed.
void registerMainPageRepositories(ServiceLocator &registry) {
    registry.registerLazySingleton<RaoRepository>(
        [] { return std::make_shared<RaoRepositoryImpl>(sl().get<RaoRemoteDataSource>()); });
    registry.registerLazySingleton<CollectionRepository>([] {
        return std::make_shared<CollectionRepositoryImpl>(sl().get<CollectionRemoteDataSourse>());
    });
    registry.registerLazySingleton<CollectionsRepository>([] {
        return std::make_shared<CollectionsRepositoryImpl>(sl().get<CollectionsRemoteDataSource>());
    });
    registry.registerLazySingleton<ActivityRepository>([] {
        // The one repository here with three data sources, each with its own base path:
        // "v1/activity", "v1/lib" and "v1/pack".
        return std::make_shared<ActivityRepositoryImpl>(sl().get<ActivityRemoteDataSource>(),
                                                        sl().get<LibraryRemoteDataSource>(),
                                                        sl().get<PackRemoteDataSource>());
    });
    registry.registerLazySingleton<FavoriteSoundsRepository>([] {
        return std::make_shared<FavoriteSoundsRepositoryImpl>(
            sl().get<FavoritesRemoteDataSource>());
    });
    registry.registerLazySingleton<AccountRepository>([] {
        // Local source first, remote second, the same order as for the profile repository.
        // Building it therefore needs the encrypted store as well as the HTTP client.
        return std::make_shared<AccountRepositoryImpl>(sl().get<AccountLocalDataSource>(),
                                                       sl().get<AccountRemoteDataSource>());
    });
    registry.registerLazySingleton<TegRepository>(
        [] { return std::make_shared<TegRepositoryImpl>(sl().get<TegRemoteDataSourse>()); });
    registry.registerLazySingleton<SoundtrackRepository>([] {
        return std::make_shared<SoundtrackRepositoryImpl>(sl().get<SoundtrackRemoteDataSource>());
    });
    registry.registerLazySingleton<SoundRepository>(
        [] { return std::make_shared<SoundRepositoryImpl>(sl().get<SoundRemoteDataSource>()); });
    registry.registerLazySingleton<LicenseRepository>([] {
        return std::make_shared<LicenseRepositoryImpl>(sl().get<LicenseRemoteDataSource>());
    });
    registry.registerLazySingleton<SetRepository>(
        [] { return std::make_shared<SetRepositoryImpl>(sl().get<SetRemoteDataSource>()); });
    registry.registerLazySingleton<ProfileRepository>([] {
        return std::make_shared<ProfileRepositoryImpl>(sl().get<ProfileLocalDataSource>(),
                                                       sl().get<ProfileRemoteDataSource>());
    });
}

// The bottom layer: its builders ask for GuardedHttpClient and EncryptedPreferenceStore, which
// init() registers itself. The store gets its entry only after open() has finished, so a local
// source never starts on one that is still opening.
void registerMainPageDataSources(ServiceLocator &registry) {
    // The base paths passed to remote() share one form, "v1/" and a name, with no leading or
    // trailing slash. A new one should match it.
    remote<SetRemoteDataSource, SetRemoteDataSourceImpl>(registry, "v1/set");
    remote<NotificationRemoteDataSource, NotificationRemoteDataSourceImpl>(registry,
                                                                           "v1/notifications");
    remote<ProfileRemoteDataSource, ProfileRemoteDataSourceImpl>(registry, "v1/profile");
    // Takes the store in place of a client and path, so it cannot go through remote(). The
    // account's local source below receives the same store instance.
    registry.registerLazySingleton<ProfileLocalDataSource>([] {
        return std::make_shared<ProfileLocalDataSourceImpl>(sl().get<EncryptedPreferenceStore>());
    });
    // The class names say Teg while the path says "tag"; the two are independent, so renaming a
    // class is no reason to change the path.
    remote<TegRemoteDataSourse, TegRemoteDataSourceImpl>(registry, "v1/tag");
    remote<SoundRemoteDataSource, SoundRemoteDataSourceImpl>(registry, "v1/sound");
    remote<SoundtrackRemoteDataSource, SoundtrackRemoteDataSourceImpl>(registry, "v1/soundtrack");
    registry.registerLazySingleton<AccountLocalDataSource>([] {
        return std::make_shared<AccountLocalDataSourceImpl>(sl().get<EncryptedPreferenceStore>());
    });
    // Takes the client alone, without a base path, which is why remote() does not fit.
    registry.registerLazySingleton<AccountRemoteDataSource>([] {
        return std::make_shared<AccountRemoteDataSourceImpl>(sl().get<GuardedHttpClient>());
    });
    remote<FavoritesRemoteDataSource, FavoritesRemoteDataSourceImpl>(registry, "v1/favorites");
    remote<ActivityRemoteDataSource, ActivityRemoteDataSourceImpl>(registry, "v1/activity");
    remote<LibraryRemoteDataSource, LibraryRemoteDataSourceImpl>(registry, "v1/lib");
    remote<PackRemoteDataSource, PackRemoteDataSourceImpl>(registry, "v1/pack");
    remote<CollectionsRemoteDataSource, CollectionsRemoteDataSourceImpl>(registry,
                                                                         "v1/collections");
    remote<LicenseRemoteDataSource, LicenseRemoteDataSourceImpl>(registry, "v1/license");
    // Has the same base path as the licence source above. They remain two separate entries,
    // because the registry tells entries apart by type and not by path.
    remote<RaoRemoteDataSource, RaoRemoteDataSourceImpl>(registry, "v1/license");
    remote<CollectionRemoteDataSourse, CollectionRemoteDataSourseImpl>(registry, "v1/collection");
}

} // namespace locator_service
