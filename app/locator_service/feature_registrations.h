#pragma once

class ServiceLocator;

// The registry entries of the main page's state holders and of everything below them: the
// catalogue, sets and favourites, collections, libraries and packs, activity, the licence
// bundle, the RAO reports, the notifications and the account. Each function fills one section of the registry, so that init can
// keep the registry's order: state holders, use cases, repositories, then (after the
// infrastructure and the preference stores) data sources.
namespace locator_service {

// Factories: SoundSearchBloc, SoundtrackBloc, AccountCubit, AutocompleteCubit, ManagerCubit,
// RaoCubit.
void registerMainPageStateHolders(ServiceLocator &registry);
// Lazy single instances, each holding its repository.
void registerMainPageUseCases(ServiceLocator &registry);
// Lazy single instances, registered under their interfaces, each holding its data sources.
void registerMainPageRepositories(ServiceLocator &registry);
// Lazy single instances under their interfaces: remote ones hold the shared client and their
// base path, local ones the encrypted preference store.
void registerMainPageDataSources(ServiceLocator &registry);

} // namespace locator_service
