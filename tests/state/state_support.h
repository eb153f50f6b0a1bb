/*
 * Wires a complete object graph when a StateGraph is constructed: the client goes into the remote
 * data sources, these go into repositories, and the factory methods wrap the repositories in use
 * cases when a holder is requested. Holders made from one graph have separate state but share its
 * repositories, its preference store and its refreshToken. The JSON helpers are independent of the
 * graph and produce response bodies to queue on a fake server.
 */
#pragma once

// Builds the state holders of the main page over real data sources, repositories and use
// cases pointed at one client, and makes catalogue JSON for fake answers. Tests only.

#include "core/platform/guarded_http_client.h"
#include "core/platform/preference_store.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/datasourses/activity_remote_data_source.h"
#include "feature/data/datasourses/collection_remote_data_sourse.h"
#include "feature/data/datasourses/collections_remote_data_source.h"
#include "feature/data/datasourses/favorites_remote_data_source.h"
#include "feature/data/datasourses/library_remote_data_source.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/data/datasourses/pack_remote_data_source.h"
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
#include "feature/data/repositories/set_repository_impl.h"
#include "feature/data/repositories/sound_repository_impl.h"
#include "feature/data/repositories/soundtrack_repository_impl.h"
#include "feature/data/repositories/teg_repository_impl.h"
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
#include "feature/domain/usecases/set/add_set.h"
#include "feature/domain/usecases/set/add_sound_to_set.h"
#include "feature/domain/usecases/set/get_sets.h"
#include "feature/domain/usecases/set/get_sets_link.h"
#include "feature/domain/usecases/set/remove_set.h"
#include "feature/domain/usecases/set/remove_sound_from_set.h"
#include "feature/domain/usecases/sound/get_downloaded_sounds_history.h"
#include "feature/domain/usecases/sound/search_sounds.h"
#include "feature/domain/usecases/sound/send_sound_statistics.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/domain/usecases/teg/get_genres.h"
#include "feature/domain/usecases/sound/get_sounds_titles.h"
#include "feature/domain/usecases/teg/get_count_moods.h"
#include "feature/domain/usecases/teg/get_count_tegs.h"
#include "feature/domain/usecases/teg/get_super_tags.h"
#include "feature/domain/usecases/teg/get_super_tags_count.h"
#include "feature/domain/usecases/teg/suggest_tags.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace state_support {

// An empty title falls back to one built from the id. The nested "track" object gets its own id,
// offset by 1000, so the two ids in one entry differ: trackJson(7) has id 7, title "Track 7" and
// track id 1007.
inline QJsonObject trackJson(int id, const QString &title = {}) {
    return QJsonObject{
        {"id", id},
        {"title", title.isEmpty() ? QStringLiteral("Track %1").arg(id) : title},
        {"lang", QJsonObject{{"id", 1}, {"title", "any"}}},
        {"type", QJsonObject{{"id", 1}, {"title", "Music"}}},
        {"bitrate_string", "320"},
        {"duration", 60000},
        {"sample_rate", 44100},
        {"bitdepth", 16},
        {"channels", 2},
        {"track", QJsonObject{{"id", 1000 + id}, {"title", "f"}, {"ext", "mp3"}}},
    };
}

// `count` tracks with ids from `firstId`.
inline QByteArray tracksPage(int count, int firstId = 1) {
    // Ids run upwards without gaps, so consecutive pages can be made by moving firstId:
    // tracksPage(3, 4) holds ids 4, 5 and 6. A count of zero gives an empty array, which can stand
    // for the page after the last one.
    QJsonArray page;
    for (int i = 0; i < count; ++i)
        page.append(trackJson(firstId + i));
    // Compact form leaves out line breaks and indentation, so the body is a single line.
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

// The main-page holders over the real layers below them, all on one client.
struct StateGraph {
    // The default argument is evaluated per call, so graphs built without a client get separate
    // ones. Passing the same client to two graphs makes them share it.
    explicit StateGraph(
        std::shared_ptr<GuardedHttpClient> httpClient = std::make_shared<GuardedHttpClient>())
        : client(std::move(httpClient)) {}

    // Has to stay the first member. Members are initialised in declaration order, and the
    // initialisers below copy this pointer into the data sources; declared after them, it would be
    // read before it was constructed.
    std::shared_ptr<GuardedHttpClient> client;
    // Public so that a test can put account values in before the holder's init() and look at what
    // was saved afterwards. It must stay above accountRepository, whose initialiser uses it.
    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();

    // Held by its implementation type and converted to whatever pointer type a use case asks for.
    // The data source is created inline, so a test reaches it only through the repository.
    std::shared_ptr<SoundRepositoryImpl> soundRepository =
        std::make_shared<SoundRepositoryImpl>(std::make_shared<SoundRemoteDataSourceImpl>(client));
    std::shared_ptr<TegRepositoryImpl> tegRepository =
        std::make_shared<TegRepositoryImpl>(std::make_shared<TegRemoteDataSourceImpl>(client));
    std::shared_ptr<SetRepositoryImpl> setRepository =
        std::make_shared<SetRepositoryImpl>(std::make_shared<SetRemoteDataSourceImpl>(client));
    std::shared_ptr<FavoriteSoundsRepositoryImpl> favoritesRepository =
        std::make_shared<FavoriteSoundsRepositoryImpl>(
            std::make_shared<FavoritesRemoteDataSourceImpl>(client));
    // Built over three sources, which is why the packs and libraries use cases below take this
    // repository and not ones of their own.
    std::shared_ptr<ActivityRepositoryImpl> activityRepository =
        std::make_shared<ActivityRepositoryImpl>(
            std::make_shared<ActivityRemoteDataSourceImpl>(client),
            std::make_shared<LibraryRemoteDataSourceImpl>(client),
            std::make_shared<PackRemoteDataSourceImpl>(client));
    // Differs from collectionsRepository by one letter: this one serves GetCollectionCount, the
    // other GetCollections.
    std::shared_ptr<CollectionRepositoryImpl> collectionRepository =
        std::make_shared<CollectionRepositoryImpl>(
            std::make_shared<CollectionRemoteDataSourseImpl>(client));
    std::shared_ptr<CollectionsRepositoryImpl> collectionsRepository =
        std::make_shared<CollectionsRepositoryImpl>(
            std::make_shared<CollectionsRemoteDataSourceImpl>(client));
    std::shared_ptr<LicenseRepositoryImpl> licenseRepository =
        std::make_shared<LicenseRepositoryImpl>(
            std::make_shared<LicenseRemoteDataSourceImpl>(client));
    std::shared_ptr<SoundtrackRepositoryImpl> soundtrackRepository =
        std::make_shared<SoundtrackRepositoryImpl>(
            std::make_shared<SoundtrackRemoteDataSourceImpl>(client));
    // The one repository here with a local side. What it stores lands in `store`, while its
    // requests go through the same client as the others.
    std::shared_ptr<AccountRepositoryImpl> accountRepository =
        std::make_shared<AccountRepositoryImpl>(
            std::make_shared<AccountLocalDataSourceImpl>(store),
            std::make_shared<AccountRemoteDataSourceImpl>(client));

    // Kept in the graph and not created inside account(), because it remembers whether a session
    // check has succeeded. A second account holder from the same graph therefore sees the result
    // of the first one's check. It must follow accountRepository, which it takes at construction.
    std::shared_ptr<RefreshToken> refreshToken = std::make_shared<RefreshToken>(accountRepository);

    // Returns a bundle by value with new use cases over the shared repositories, so a caller can
    // replace an entry before building its own ManagerCubit without affecting other holders.
    // Fields are filled by name: one added to ManagerUseCases needs a line here too, since a
    // shared_ptr left out would stay null.
    ManagerUseCases managerUseCases() const {
        ManagerUseCases u;
        u.addSet = std::make_shared<AddSet>(setRepository);
        // "Sound" here means a favorite: adding and removing go to the favorites repository,
        // whereas the set variants go to the set repository.
        u.addSound = std::make_shared<AddSound>(favoritesRepository);
        u.addSoundToSet = std::make_shared<AddSoundToSet>(setRepository);
        u.exportLicenseBundle = std::make_shared<ExportLicenseBundle>(licenseRepository);
        // Statistics and the download history are the two entries that use the sound repository.
        u.sendSoundStatistics = std::make_shared<SendSoundStatistics>(soundRepository);
        u.removeSoundFromSet = std::make_shared<RemoveSoundFromSet>(setRepository);
        u.removeSound = std::make_shared<RemoveSound>(favoritesRepository);
        u.removeSet = std::make_shared<RemoveSet>(setRepository);
        // Listening is handled by the activity repository, not by the sound one.
        u.listenSound = std::make_shared<ListenSound>(activityRepository);
        u.getSuperTags = std::make_shared<GetSuperTags>(tegRepository);
        u.getSetsLink = std::make_shared<GetSetsLink>(setRepository);
        u.getSets = std::make_shared<GetSets>(setRepository);
        u.getPacks = std::make_shared<GetPacks>(activityRepository);
        u.getLibraries = std::make_shared<GetLibraries>(activityRepository);
        u.getGenres = std::make_shared<GetGenres>(tegRepository);
        u.getFavoriteSounds = std::make_shared<GetFavoriteSounds>(favoritesRepository);
        u.getDownloadedSoundsHistory =
            std::make_shared<GetDownloadedSoundsHistory>(soundRepository);
        u.getCollections = std::make_shared<GetCollections>(collectionsRepository);
        u.getCollectionCount = std::make_shared<GetCollectionCount>(collectionRepository);
        u.getActivity = std::make_shared<GetActivity>(activityRepository);
        return u;
    }

    // The caller owns the returned holder. Each call makes a new one with its own state, so two
    // can be compared side by side over the same repositories.
    std::unique_ptr<ManagerCubit> manager() const {
        return std::make_unique<ManagerCubit>(managerUseCases());
    }
    // Uses the same soundRepository as manager() and autocomplete(), so anything kept in that
    // repository is common to the three.
    std::unique_ptr<SoundSearchBloc> search() const {
        return std::make_unique<SoundSearchBloc>(std::make_shared<SearchSounds>(soundRepository));
    }
    std::unique_ptr<SoundtrackBloc> soundtrack() const {
        return std::make_unique<SoundtrackBloc>(
            std::make_shared<GetSoundtrack>(soundtrackRepository));
    }
    // The use cases are passed by position. Titles come from the sound repository, while moods,
    // tags, super tags and suggestions come from tegRepository.
    std::unique_ptr<AutocompleteCubit> autocomplete() const {
        return std::make_unique<AutocompleteCubit>(
            std::make_shared<GetCountMoods>(tegRepository),
            std::make_shared<GetCountTegs>(tegRepository),
            std::make_shared<GetSoundsTitles>(soundRepository),
            std::make_shared<GetSuperTagsCount>(tegRepository),
            std::make_shared<SuggestTags>(tegRepository));
    }
    // The use cases are new for each holder except refreshToken, which is the graph's own.
    // Creating one here instead would make every new holder repeat a session check that had
    // already succeeded.
    std::unique_ptr<AccountCubit> account() const {
        return std::make_unique<AccountCubit>(std::make_shared<InitAccount>(accountRepository),
                                              std::make_shared<LoginAccount>(accountRepository),
                                              std::make_shared<LogoutAccount>(accountRepository),
                                              refreshToken,
                                              std::make_shared<SignupAccount>(accountRepository));
    }
};

} // namespace state_support
