/*
 * Starts one reference service for the whole run, signs in, and builds client, data sources and
 * repositories on top of it; each test then wraps a repository in a use case and waits for the
 * result with awaitTask. The order in initTestCase matters, because the base address and the login
 * cookie exist only once the service is running. The row builder of the paging test also sends
 * live requests, so its later rows depend on what the service answers. The session in Account is
 * shared by all tests, so a test that changes it has to put it back.
 */
#include "await_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/services/account.h"
#include "feature/data/datasourses/sound_remote_data_source.h"
#include "feature/data/datasourses/soundtrack_remote_data_source.h"
#include "feature/data/datasourses/teg_remote_data_sourse.h"
#include "feature/data/repositories/sound_repository_impl.h"
#include "feature/data/repositories/soundtrack_repository_impl.h"
#include "feature/data/repositories/teg_repository_impl.h"
#include "feature/domain/usecases/sound/get_downloaded_sounds_history.h"
#include "feature/domain/usecases/sound/get_sounds_titles.h"
#include "feature/domain/usecases/sound/search_sounds.h"
#include "feature/domain/usecases/sound/send_sound_statistics.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/domain/usecases/teg/get_count_moods.h"
#include "feature/domain/usecases/teg/get_count_tegs.h"
#include "feature/domain/usecases/teg/get_genres.h"
#include "feature/domain/usecases/teg/get_super_tags.h"
#include "feature/domain/usecases/teg/suggest_tags.h"
#include "reference_service.h"

#include <QSet>
#include <QTest>
#include "test_main.h"

// The catalogue data layer against the real reference service: every search type paged to
// its end, the counts the browsing cards show agreeing with what a search then finds, and the
// statistics, history and soundtrack calls. A request the service cannot read would come back
// as a failure and fail the test.
class TestCatalogueFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The service has to be up before anything else here: baseUrl() and login() are asked of
        // the running instance. A QVERIFY that fails in initTestCase makes Qt Test skip the test
        // functions, so they can use the repositories without null checks.
        m_service = std::make_unique<ReferenceService>();
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        qputenv("KORVALUNE_API_BASE", m_service->baseUrl().toString().toUtf8());
        // Clears whatever account state exists before the fresh cookie is stored, so the tests
        // start from this login alone.
        Account::resetForTests();
        const QByteArray cookie = m_service->login();
        QVERIFY(!cookie.isEmpty());
        Account::instance().setSession(QString::fromUtf8(cookie));

        // One client is shared by the three data sources, so sounds, tags and soundtracks travel
        // through the same object.
        m_client = std::make_shared<GuardedHttpClient>();
        m_sounds = std::make_shared<SoundRepositoryImpl>(
            std::make_shared<SoundRemoteDataSourceImpl>(m_client));
        m_tegs = std::make_shared<TegRepositoryImpl>(
            std::make_shared<TegRemoteDataSourceImpl>(m_client));
        m_soundtracks = std::make_shared<SoundtrackRepositoryImpl>(
            std::make_shared<SoundtrackRemoteDataSourceImpl>(m_client));
    }

    // Qt Test calls this even when initTestCase failed. Resetting an empty smart pointer does
    // nothing, so a half-built fixture is handled too.
    void cleanupTestCase()
    {
        m_client.reset();
        m_service.reset();
        Account::resetForTests();
    }

    // Each row gives a search and the number of records it must find. An expected value of -1 asks
    // only for a non-empty result, and an empty offsets list means the requested offsets are not
    // compared, which suits rows whose size comes from the service.
    void everySearchTypePagesToTheEnd_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("id"); // 0: none
        QTest::addColumn<QList<TypeEntity>>("kinds");
        QTest::addColumn<int>("expected"); // -1: some
        QTest::addColumn<QList<int>>("offsets");

        // The row below expects requests at 0, 20 and 40, so this count has to lie between 40 and
        // 59: fewer would end the paging earlier, more would ask for a fourth page.
        const int all = ReferenceService::kDefaultTracks;
        const QList<TypeEntity> none;
        QTest::newRow("file_name, three pages")
            << "file_name" << "Test Track" << 0 << none << all << QList<int>{0, 20, 40};
        // Track numbers are padded to two digits, so this prefix matches 01 to 09, nine titles,
        // and one request is enough.
        QTest::newRow("file_name, one short page")
            << "file_name" << "Test Track 0" << 0 << none << 9 << QList<int>{0};
        // A fifth of the tracks are sound effects. With at most 59 tracks that is 11 or fewer,
        // which fits into a single page.
        QTest::newRow("file_name, sound effects only")
            << "file_name" << "Test Track" << 0 << QList<TypeEntity>{{2, QStringLiteral("Sound")}}
            << all / 5 << QList<int>{0};
        // The second kind is default-constructed and carries no id. It must neither widen the
        // filter nor break the request, so the result is the music tracks alone: everything except
        // the fifth that are sound effects.
        QTest::newRow("file_name, a kind without id left out")
            << "file_name" << "Test Track" << 0
            << QList<TypeEntity>{{1, QStringLiteral("Music")}, {}} << all - all / 5
            << QList<int>{0, 20};
        // A page of 20 is more than 19, so the loop cannot know it was the last and asks again at
        // offset 20. That second page is empty and ends the search.
        QTest::newRow("tags, exactly 20 asks once more")
            << "tags" << "piano" << 0 << none << ReferenceService::kPianoTracks
            << QList<int>{0, 20};
        // The counterpart to the row above: the second request at offset 20 brings the one
        // remaining track.
        QTest::newRow("tags, 21") << "tags" << "strings" << 0 << none
                                  << ReferenceService::kStringsTracks << QList<int>{0, 20};
        QTest::newRow("collection") << "collection" << "Test Collection" << 0 << none << 5
                                    << QList<int>{0};
        // The ranking of a free-text search is not fixed here, so the row asks for some result and
        // leaves count and offsets open.
        QTest::newRow("ai_search") << "ai_search" << "rain on a window" << 0 << none << -1
                                   << QList<int>{};

        // Cards: the count a card shows is what its search must find.
        const QLocale en(QLocale::English);
        // These requests run while the rows are being built. A failing QVERIFY returns from this
        // function, so value() and first() further down are not reached with a failed or empty
        // answer.
        const auto suggestions = awaitTask(SuggestTags(m_tegs).call({QStringLiteral("pian"), en}));
        QVERIFY(!suggestions.isFailure() && !suggestions.value().isEmpty());
        const TagSuggestionEntity piano = suggestions.value().first();
        // Unlike the plain piano row, this one sends the id along with the title, as when a user
        // picks a suggestion, and takes the expected number from the suggestion itself.
        QTest::newRow("tags, chosen suggestion with its id")
            << "tags" << piano.title << piano.id << none << piano.count << QList<int>{};

        const auto superTags = awaitTask(GetSuperTags(m_tegs).call(en));
        QVERIFY(!superTags.isFailure() && !superTags.value().isEmpty());
        for (const SuperTagSoundsEntity &tag : superTags.value())
            QTest::addRow("super_tags card %s", qPrintable(tag.tag.title))
                << "super_tags" << tag.tag.title << tag.tag.id << none << tag.counter
                << QList<int>{};

        const auto genres = awaitTask(GetGenres(m_tegs).call());
        QVERIFY(!genres.isFailure() && !genres.value().isEmpty());
        // The row is labelled with the English title to keep the test output readable, while the
        // search gets the genre's own title and id.
        for (const GenreSoundsEntity &genre : genres.value())
            QTest::addRow("genre card %s", qPrintable(genre.genre.engTitle))
                << "genre" << genre.genre.title << genre.genre.id << none << genre.counter
                << QList<int>{};

        const auto moods = awaitTask(GetCountMoods(m_tegs).call());
        QVERIFY(!moods.isFailure() && !moods.value().isEmpty());
        // The entries pair a title with a count and have no id, so the search goes by title alone;
        // 0 in the id column stands for that.
        for (const auto &[title, count] : moods.value().entries())
            QTest::addRow("moods %s", qPrintable(title))
                << "moods" << title << 0 << none << count << QList<int>{};

        // Asks for the counts in German and then searches with the returned titles, so a title in
        // that language must find as many sounds as its count says.
        const auto tags = awaitTask(GetCountTegs(m_tegs).call(QLocale(QLocale::German)));
        QVERIFY(!tags.isFailure() && !tags.value().isEmpty());
        for (const auto &[title, count] : tags.value().entries())
            QTest::addRow("tags de %s", qPrintable(title))
                << "tags" << title << 0 << none << count << QList<int>{};
    }

    void everySearchTypePagesToTheEnd()
    {
        QFETCH(QString, type);
        QFETCH(QString, keyword);
        QFETCH(int, id);
        QFETCH(QList<TypeEntity>, kinds);
        QFETCH(int, expected);
        QFETCH(QList<int>, offsets);

        SearchSounds searchSounds(m_sounds);
        // Turns the 0 that means "none" in the table into an absent id, so the search does not
        // carry a literal id of 0.
        auto search = makeSearchType(keyword, type, id ? std::optional<int>(id) : std::nullopt);
        QList<int> found;
        QList<int> asked;
        // The result list's paging: limit 20 and the offset set before each page; a page of
        // more than 19 asks for the next.
        int key = 0;
        // The same search object is reused for each page and only its offset moves. With 21
        // matches the offsets are 0 and 20: the first page has 20 records, the second has 1 and
        // stops the loop.
        for (;;) {
            search->limit = 20;
            search->offset = key;
            asked << key;
            QueryParams params{search, 1, {}, {}, kinds};
            const auto page = awaitTask(searchSounds.call(params));
            // The message can be evaluated on success as well, so failure() is asked for only when
            // there is one.
            QVERIFY2(!page.isFailure(), qPrintable(page.isFailure() ? page.failure().toString()
                                                                     : QString()));
            for (const SoundEntity &sound : page.value())
                found << sound.id;
            if (page.value().size() <= 19)
                break;
            // Advances by what actually arrived, not by the limit, so no record is skipped if a
            // page has another size than requested.
            key += int(page.value().size());
            // Stops a service that ignores the offset and keeps sending full pages: after 20
            // requests the test fails instead of looping forever.
            QVERIFY(asked.size() < 20);
        }
        if (expected >= 0)
            QCOMPARE(found.size(), expected);
        else
            QVERIFY(!found.isEmpty());
        if (!offsets.isEmpty())
            QCOMPARE(asked, offsets);
        // Pages that overlap would repeat ids. The set drops repeats, so its size equals the
        // list's only if each id came once.
        QCOMPARE(QSet<int>(found.begin(), found.end()).size(), found.size());
    }

    void titlesListEveryTrack()
    {
        const auto titles = awaitTask(GetSoundsTitles(m_sounds).call());
        QVERIFY(!titles.isFailure());
        QCOMPARE(titles.value().size(), ReferenceService::kDefaultTracks);
        QVERIFY(titles.value().contains(QStringLiteral("Test Track 07")));
    }

    // A download counted on the service shows up in the history as the very same record the
    // search returned, and the track's audio file can be described.
    void statisticsHistoryAndSoundtrack()
    {
        auto search = makeSearchType(QStringLiteral("Test Track 07"), QStringLiteral("file_name"));
        search->offset = 0;
        const auto page = awaitTask(SearchSounds(m_sounds).call({search}));
        QVERIFY(!page.isFailure());
        // Guards first() below, and makes sure the track followed through the rest of the test is
        // unambiguous.
        QCOMPARE(page.value().size(), 1);
        const SoundEntity track = page.value().first();
        // A sound sent without an audio file gets a default track with id 0, which would make the
        // statistics calls below meaningless.
        QVERIFY(track.track.id != 0);

        // Statistics are keyed by the id of the audio file, track.track.id, not by the id of the
        // sound record around it.
        const auto sent =
            awaitTask(SendSoundStatistics(m_sounds).call({QueryParamsStats::kDownload, track.track.id}));
        QVERIFY(!sent.isFailure());
        const auto listened =
            awaitTask(SendSoundStatistics(m_sounds).call({QueryParamsStats::kListen, track.track.id}));
        QVERIFY(!listened.isFailure());

        const auto history = awaitTask(GetDownloadedSoundsHistory(m_sounds).call());
        QVERIFY(!history.isFailure());
        // contains() uses the entity's own equality, which also looks at moods, library, waveform
        // and more, so the history has to deliver the full record and not just a matching id.
        QVERIFY(history.value().contains(track));

        const auto soundtrack = awaitTask(GetSoundtrack(m_soundtracks).call({track.track.id}));
        QVERIFY(!soundtrack.isFailure());
        QCOMPARE(soundtrack.value().id, track.track.id);
        QCOMPARE(soundtrack.value().ext, track.track.ext);
        // The call describes the file; its audio bytes are not part of the answer.
        QVERIFY(soundtrack.value().data.isEmpty());

        // An id that no track has must come back as a failure of kind Server, not as a silent
        // success.
        const auto missing = awaitTask(SendSoundStatistics(m_sounds).call({QueryParamsStats::kDownload, 999999}));
        QVERIFY(missing.isFailure());
        QCOMPARE(missing.failure().kind(), FailureKind::Server);
    }

    void signedOutTagRequestsRaiseTheLoginDialog()
    {
        // Kept so that the session can be restored at the end of the requests.
        const QString session = Account::instance().session();
        Account::instance().setSession(QString());
        // Read after signing out, so a change made by that step is not counted as a result of the
        // requests.
        const int before = Account::instance().dialogTrigger();
        const auto genres = awaitTask(GetGenres(m_tegs).call());
        auto search = makeSearchType(QStringLiteral("x"), QStringLiteral("file_name"));
        const auto page = awaitTask(SearchSounds(m_sounds).call({search}));
        // Restored before the checks, because a failing check returns at once and would leave the
        // tests that follow signed out.
        Account::instance().setSession(session);
        QVERIFY(genres.isFailure());
        QCOMPARE(genres.failure().kind(), FailureKind::Denied);
        QVERIFY(page.isFailure());
        QCOMPARE(page.failure().kind(), FailureKind::Denied);
        // Both requests are denied, yet the trigger moves by exactly one, so the user is not asked
        // to log in twice.
        QCOMPARE(Account::instance().dialogTrigger(), before + 1);
    }

private:
    std::unique_ptr<ReferenceService> m_service;
    std::shared_ptr<GuardedHttpClient> m_client;
    std::shared_ptr<SoundRepository> m_sounds;
    std::shared_ptr<TegRepository> m_tegs;
    std::shared_ptr<SoundtrackRepository> m_soundtracks;
};

KV_TEST_GUILESS_MAIN(TestCatalogueFlow)
#include "test_catalogue_flow.moc"
