// The user's lists, collections, libraries, packs, activity and the licence bundle against the
// reference service: every request form the client sends is one the service accepts.
#include "core/services/account.h"
#include "feature/data/datasourses/activity_remote_data_source.h"
#include "feature/data/datasourses/collection_remote_data_sourse.h"
#include "feature/data/datasourses/collections_remote_data_source.h"
#include "feature/data/datasourses/favorites_remote_data_source.h"
#include "feature/data/datasourses/library_remote_data_source.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/data/datasourses/pack_remote_data_source.h"
#include "feature/data/datasourses/set_remote_data_source.h"
#include "feature/data/repositories/activity_repository_impl.h"
#include "feature/data/repositories/collection_repository_impl.h"
#include "feature/data/repositories/collections_repository_impl.h"
#include "feature/data/repositories/favorite_sounds_repository_impl.h"
#include "feature/data/repositories/license_repository_impl.h"
#include "feature/data/repositories/set_repository_impl.h"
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

#include "await_task.h"
#include "reference_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"
#include "sound_ids.h"

namespace {

// Only the id is set and the other fields keep their defaults. The calls below expect success with
// such an entity, so the id alone has to be enough to identify a track.
SoundEntity soundWithId(int id) {
    SoundEntity sound;
    sound.id = id;
    return sound;
}

} // namespace

// Drives the use cases through their repositories and data sources, over one HTTP client, to a
// locally started reference service. Qt Test runs the slots in the order they are declared, and
// that order matters: signed-out behaviour comes first, logIn then stores a session that the later
// slots rely on, sets fills m_set for licenceBundle and removeSet, and expiredSessionOpensLogin
// ends the session. A slot moved, or run alone, can therefore fail for lack of the state an
// earlier one leaves behind.
class TestCollectionsFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Starts the service, then builds the object graph from the client outwards. A failed QVERIFY2
    // here makes Qt Test skip the other slots, so none of them runs without a service.
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        // Set before the account is reset and the client is built, so code that reads the variable
        // at either point already gets the address of the service just started.
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        Account::resetForTests();
        m_client = std::make_shared<GuardedHttpClient>();

        // The six set use cases share one repository, as the favourites and activity use cases
        // share theirs, so a change made through one use case and a read through another pass
        // through the same repository object.
        auto sets = std::make_shared<SetRepositoryImpl>(
            std::make_shared<SetRemoteDataSourceImpl>(m_client));
        m_getSets = std::make_unique<GetSets>(sets);
        m_addSet = std::make_unique<AddSet>(sets);
        m_removeSet = std::make_unique<RemoveSet>(sets);
        m_addSoundToSet = std::make_unique<AddSoundToSet>(sets);
        m_removeSoundFromSet = std::make_unique<RemoveSoundFromSet>(sets);
        m_getSetsLink = std::make_unique<GetSetsLink>(sets);
        auto favorites = std::make_shared<FavoriteSoundsRepositoryImpl>(
            std::make_shared<FavoritesRemoteDataSourceImpl>(m_client));
        m_getFavorites = std::make_unique<GetFavoriteSounds>(favorites);
        m_addSound = std::make_unique<AddSound>(favorites);
        m_removeSound = std::make_unique<RemoveSound>(favorites);
        auto activity = std::make_shared<ActivityRepositoryImpl>(
            std::make_shared<ActivityRemoteDataSourceImpl>(m_client),
            std::make_shared<LibraryRemoteDataSourceImpl>(m_client),
            std::make_shared<PackRemoteDataSourceImpl>(m_client));
        m_getActivity = std::make_unique<GetActivity>(activity);
        m_listenSound = std::make_unique<ListenSound>(activity);
        m_getLibraries = std::make_unique<GetLibraries>(activity);
        m_getPacks = std::make_unique<GetPacks>(activity);
        m_getCollections =
            std::make_unique<GetCollections>(std::make_shared<CollectionsRepositoryImpl>(
                std::make_shared<CollectionsRemoteDataSourceImpl>(m_client)));
        m_getCollectionCount =
            std::make_unique<GetCollectionCount>(std::make_shared<CollectionRepositoryImpl>(
                std::make_shared<CollectionRemoteDataSourseImpl>(m_client)));
        m_exportBundle =
            std::make_unique<ExportLicenseBundle>(std::make_shared<LicenseRepositoryImpl>(
                std::make_shared<LicenseRemoteDataSourceImpl>(m_client)));
    }

    // Tells apart two kinds of refusal while there is no session: reading a list fails and also
    // raises the login prompt, while adding a favourite fails with the same DeniedFailure but
    // leaves the prompt counter alone.
    void signedOutListsAskForLogin() {
        Account::instance().setSession(QString());
        // The counter is compared with this earlier reading, so the checks measure what the calls
        // below add and not its absolute value.
        const int before = Account::instance().dialogTrigger();
        const auto favourites = awaitTask(m_getFavorites->call());
        QVERIFY(favourites.isFailure());
        QCOMPARE(favourites.failure(), Failure(DeniedFailure()));
        QCOMPARE(Account::instance().dialogTrigger(), before + 1);

        // Starting something directly fails without a login prompt.
        const auto added = awaitTask(m_addSound->call({soundWithId(1)}));
        QCOMPARE(added.failure(), Failure(DeniedFailure()));
        QCOMPARE(Account::instance().dialogTrigger(), before + 1);
    }

    // Signs in with a plain post through the client instead of a use case, then hands the returned
    // cookie to Account. The slots after this one depend on that session.
    void logIn() {
        HttpHeaders headers{{"Content-Type", "text/plain"}};
        // The credentials travel in the request body, as base64 of the UTF-8 text "user:password",
        // not in an Authorization header.
        QByteArray body = (m_service.user() + ':' + m_service.password()).toUtf8().toBase64();
        // The path has no leading slash, so it is resolved relative to the base URL: a base path
        // of "/x/" would give "/x/0/user/login", while a leading slash would drop "/x/".
        const QUrl url = m_service.baseUrl().resolved(QUrl("0/user/login"));
        const HttpReply reply = awaitTask(m_client->post(url, headers, body));
        QCOMPARE(reply.status, 200);
        const QByteArray setCookie = reply.header("set-cookie");
        QVERIFY(!setCookie.isEmpty());
        // Keeps the name=value pair and drops the cookie's attributes: "a=b; Path=/" becomes
        // "a=b". Without a semicolon indexOf gives -1 and left returns an empty array, which the
        // check below then reports.
        Account::instance().setSession(QString::fromUtf8(setCookie.left(setCookie.indexOf(';'))));
        QVERIFY(!Account::instance().session().isEmpty());
    }

    void sets() {
        // The quotes need escaping in the request and the trailing blank would be lost to
        // trimming, so getting the same name back shows that it survives the round trip unchanged.
        const QString name = QStringLiteral("Flow \"set\" ");
        const auto created = awaitTask(m_addSet->call({name}));
        QVERIFY(!created.isFailure());
        QCOMPARE(created.value().name, name);
        QVERIFY(created.value().stores.isEmpty());
        const SetEntity set = created.value();

        // Adds 3 and 4, then takes 4 out again. The list read below must hold just track 3, which
        // shows that both the additions and the removal reached the service.
        QVERIFY(!awaitTask(m_addSoundToSet->call({soundWithId(3), set})).isFailure());
        QVERIFY(!awaitTask(m_addSoundToSet->call({soundWithId(4), set})).isFailure());
        QVERIFY(!awaitTask(m_removeSoundFromSet->call({soundWithId(4), set})).isFailure());

        const auto sets = awaitTask(m_getSets->call());
        QVERIFY(!sets.isFailure());
        // Exactly one set is expected, so the test user must start with none.
        QCOMPARE(sets.value().size(), 1);
        QCOMPARE(sets.value().first().name, name);
        QCOMPARE(ids(sets.value().first().stores), QList<int>{3});
        QCOMPARE(sets.value().first().stores.first().title, QStringLiteral("Test Track 03"));

        const auto link = awaitTask(m_getSetsLink->call({set}));
        QVERIFY(!link.isFailure());
        QVERIFY2(link.value().contains("share/set/"), qPrintable(link.value()));

        // Removing a track that is not in the set is refused by the service.
        QCOMPARE(awaitTask(m_removeSoundFromSet->call({soundWithId(9), set})).failure(),
                 Failure(ServerFailure()));
        // Stored last: a failed check above returns early and leaves m_set default constructed, so
        // licenceBundle and removeSet would then work with an id the service never gave out. The
        // copy dates from creation, so its track list is still empty.
        m_set = set;
    }

    void favourites() {
        QVERIFY(!awaitTask(m_addSound->call({soundWithId(4)})).isFailure());
        QVERIFY(!awaitTask(m_addSound->call({soundWithId(5)})).isFailure());
        auto list = awaitTask(m_getFavorites->call());
        QVERIFY(!list.isFailure());
        // Compares with zero, not with an earlier reading. The signed-out slot raised the counter,
        // so this also requires that it has gone back to zero since then.
        QCOMPARE(Account::instance().dialogTrigger(), 0);
        // Sorted before comparing, because the two tracks were added moments apart and this check
        // is about which tracks are present, not their order.
        QList<int> found = ids(list.value());
        std::sort(found.begin(), found.end());
        // The parentheses keep the preprocessor from taking the comma inside the braces as a
        // separator between macro arguments.
        QCOMPARE(found, (QList<int>{4, 5}));

        QVERIFY(!awaitTask(m_removeSound->call({soundWithId(4)})).isFailure());
        list = awaitTask(m_getFavorites->call());
        QCOMPARE(ids(list.value()), QList<int>{5});
    }

    void activity() {
        QVERIFY(!awaitTask(m_listenSound->call({soundWithId(6)})).isFailure());
        const auto record = awaitTask(m_getActivity->call());
        QVERIFY(!record.isFailure());
        QVERIFY(!record.value().listen.isEmpty());
        // The track just reported as listened to must stand at the head of the list.
        QCOMPARE(record.value().listen.first().id, 6);
    }

    void librariesPacksCollections() {
        const auto libraries = awaitTask(m_getLibraries->call());
        QVERIFY(!libraries.isFailure());
        QCOMPARE(libraries.value().size(), 2);
        // The comparison works in both directions: the flag must be true for "Test Library" and
        // false for the other entry, so a parser that gave both the same value would fail.
        for (const LibraryEntity &library : libraries.value())
            QCOMPARE(library.stemsAllowed, library.title == QLatin1String("Test Library"));

        QVERIFY(!awaitTask(m_getPacks->call()).isFailure());

        const auto tree = awaitTask(m_getCollections->call());
        QVERIFY(!tree.isFailure());
        QVERIFY(!tree.value().tags.isEmpty() || !tree.value().moods.isEmpty());

        const auto counts = awaitTask(m_getCollectionCount->call());
        QVERIFY(!counts.isFailure());
        // Without this flag the loop would pass silently if the expected collection were missing
        // from the answer.
        bool found = false;
        for (const CollectionSoundsEntity &c : counts.value())
            if (c.collection.engTitle == QLatin1String("Test Collection")) {
                found = true;
                QCOMPARE(c.countedSounds, 5);
            }
        QVERIFY(found);
    }

    // Exports once with a set id and once without, each into its own temporary folder, so the file
    // check on the refused export cannot be misled by the bundle saved before it.
    void licenceBundle() {
        QTemporaryDir folder;
        const auto exported = awaitTask(m_exportBundle->call({{3, 5}, m_set.id, folder.path()}));
        QVERIFY(!exported.isFailure());
        QFile file(folder.filePath("license_bundle.zip"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // These four bytes open the first entry of a ZIP archive. An archive without entries
        // starts differently, so this also rules out an empty bundle.
        QVERIFY(file.readAll().startsWith("PK\x03\x04"));

        // A track the catalogue does not hold: the service refuses, nothing is saved.
        QTemporaryDir other;
        const auto refused = awaitTask(m_exportBundle->call({{99999}, std::nullopt, other.path()}));
        QCOMPARE(refused.failure(), Failure(ServerFailure()));
        QVERIFY(!QFile::exists(other.filePath("license_bundle.zip")));
    }

    // Comes after licenceBundle, which still needs the set's id. From here on m_set names a set
    // that is gone.
    void removeSet() {
        QVERIFY(!awaitTask(m_removeSet->call({m_set})).isFailure());
        QVERIFY(awaitTask(m_getSets->call()).value().isEmpty());
    }

    // Ends the sessions on the service side while the client's account has not been signed out by
    // the test. Unlike adding a favourite while signed out, the export here does raise the prompt,
    // and the activity read raises it once more. It stands last because the session no longer
    // works afterwards.
    void expiredSessionOpensLogin() {
        QVERIFY(m_service.expireSessions(m_service.user()));
        const int before = Account::instance().dialogTrigger();
        QTemporaryDir folder;
        const auto exported = awaitTask(m_exportBundle->call({{3}, std::nullopt, folder.path()}));
        QCOMPARE(exported.failure(), Failure(DeniedFailure()));
        QCOMPARE(Account::instance().dialogTrigger(), before + 1);
        QCOMPARE(awaitTask(m_getActivity->call()).failure(), Failure(DeniedFailure()));
        QCOMPARE(Account::instance().dialogTrigger(), before + 2);
    }

private:
    // Declared first and so destroyed last: the use cases and the client are gone before the
    // service they talk to.
    ReferenceService m_service;
    std::shared_ptr<GuardedHttpClient> m_client;
    SetEntity m_set;
    std::unique_ptr<GetSets> m_getSets;
    std::unique_ptr<AddSet> m_addSet;
    std::unique_ptr<RemoveSet> m_removeSet;
    std::unique_ptr<AddSoundToSet> m_addSoundToSet;
    std::unique_ptr<RemoveSoundFromSet> m_removeSoundFromSet;
    std::unique_ptr<GetSetsLink> m_getSetsLink;
    std::unique_ptr<GetFavoriteSounds> m_getFavorites;
    std::unique_ptr<AddSound> m_addSound;
    std::unique_ptr<RemoveSound> m_removeSound;
    std::unique_ptr<GetActivity> m_getActivity;
    std::unique_ptr<ListenSound> m_listenSound;
    std::unique_ptr<GetLibraries> m_getLibraries;
    std::unique_ptr<GetPacks> m_getPacks;
    std::unique_ptr<GetCollections> m_getCollections;
    std::unique_ptr<GetCollectionCount> m_getCollectionCount;
    std::unique_ptr<ExportLicenseBundle> m_exportBundle;
};

// The Q_OBJECT class is defined in a source file, so its generated moc code is included below,
// after the full class definition.
KV_TEST_GUILESS_MAIN(TestCollectionsFlow)
#include "test_collections_flow.moc"
