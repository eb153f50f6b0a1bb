// The player holder of the main page over the recording player and a scriptable service: the
// states it publishes for a pick, another pick while a track plays, the edit copy failing and its
// retry, when a listen counts, and the panel that shows it, built once for every state.

#include "await_task.h"
#include "fake_http_server.h"
#include "player_support.h"
#include "scoped_language.h"

#include "core/platform/client_cache.h"
#include "core/services/download_stats_guard.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"
#include "feature/presentation/widgets/shower_waveform/widget_streming.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

using namespace std::chrono;

namespace {
// Answers the soundtrack asked for from a table; an id missing from it fails.
class TableSoundtrackRepository : public SoundtrackRepository {
public:
    QHash<int, SoundtrackEntity> tracks;
    QCoro::Task<Outcome<SoundtrackEntity>> getSoundtrack(int id) override
    {
        if (!tracks.contains(id))
            co_return Outcome<SoundtrackEntity>(ServerFailure(QStringLiteral("no such track")));
        co_return tracks.value(id);
    }
};

// One line per published state that differs from the one before: what a view would show.
QString summary(const PlayerState &state)
{
    static const char *const phases[] = {"empty", "loading", "error", "loaded"};
    QString line = QString::fromLatin1(phases[int(state.phase)]);
    if (state.track)
        line += u' ' + QString::number(state.track->soundtrackId);
    if (!state.source.isEmpty())
        line += QStringLiteral(" source");
    if (state.playState == AudioPlayer::State::playing)
        line += QStringLiteral(" playing");
    if (state.editCopyReady)
        line += QStringLiteral(" ready");
    if (state.editCopyFailed)
        line += QStringLiteral(" failed");
    return line;
}
} // namespace

class TestPlayerHolder : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_temp;
    QByteArray m_audio;
    std::unique_ptr<FakeHttpServer> m_server;
    std::shared_ptr<TableSoundtrackRepository> m_repository;
    std::unique_ptr<SoundtrackBloc> m_bloc;
    std::unique_ptr<FakeAudioPlayer> m_player;
    std::unique_ptr<PlayerCubit> m_holder;
    QStringList m_states;
    QStringList m_listens;

    void addTrack(int id)
    {
        SoundtrackEntity track;
        track.id = id;
        track.title = QStringLiteral("Track %1").arg(id);
        track.ext = QStringLiteral("wav");
        track.waveform = {1, 5, 3, 8, 2};
        m_repository->tracks.insert(id, track);
    }
    void pick(int id)
    {
        SoundEntity sound;
        sound.id = 900 + id;
        sound.duration = seconds(20);
        sound.track.id = id;
        awaitTask(m_bloc->add(SoundtrackEventExt{sound}));
    }
    int loads(int id) const
    {
        int n = 0;
        for (const auto &request : m_server->requests())
            n += request.path == QStringLiteral("/v1/soundtrack/%1/load").arg(id).toUtf8() ? 1 : 0;
        return n;
    }
    void serve(int id) const
    {
        m_server->enqueue("GET", QStringLiteral("/v1/soundtrack/%1/load").arg(id).toUtf8(),
                          FakeHttpServer::Response::text(m_audio));
    }
    // A pick whose edit copy has arrived and whose source the player took.
    void pickReady(int id)
    {
        serve(id);
        pick(id);
        QTRY_VERIFY_WITH_TIMEOUT(m_holder->state().editCopyReady, 15000);
        QVERIFY(!m_holder->state().source.isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", m_temp.path().toUtf8());
        qputenv("XDG_CACHE_HOME", QDir(m_temp.path()).filePath(QStringLiteral("cache")).toUtf8());
        const QString tone = QDir(m_temp.path()).filePath(QStringLiteral("tone.wav"));
        QVERIFY2(makeTone(tone, 2), "ffmpeg beside the test program could not make a tone");
        QFile file(tone);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_audio = file.readAll();
    }

    void init()
    {
        // Every test fetches its edit copies anew.
        QDir(ClientCache::folder(ClientCache::Area::tracks)).removeRecursively();
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        m_repository = std::make_shared<TableSoundtrackRepository>();
        m_bloc = std::make_unique<SoundtrackBloc>(std::make_shared<GetSoundtrack>(m_repository));
        m_player = std::make_unique<FakeAudioPlayer>();
        m_holder = std::make_unique<PlayerCubit>(m_player.get(), m_bloc.get(), nullptr);
        m_states.clear();
        m_listens.clear();
        m_holder->setStatisticsSender([this](QueryParamsStats params) -> QCoro::Task<VoidOutcome> {
            m_listens.append(params.kind + u' ' + QString::number(params.id));
            co_return Unit{};
        });
        connect(m_holder.get(), &PlayerCubit::stateChanged, this, [this](const PlayerState &s) {
            const QString line = summary(s);
            if (m_states.isEmpty() || m_states.last() != line)
                m_states.append(line);
        });
    }

    void cleanup()
    {
        DownloadStatsGuard::instance().resetForTests();
        m_holder.reset();
        m_player.reset();
        m_bloc.reset();
        m_server.reset();
    }

    // A pick goes through the soundtrack's states; the player is silenced before it is given
    // the edit copy as it arrives, and the copy lands under its final name.
    void pickSetsUpTheTrack()
    {
        addTrack(42);
        pickReady(42);
        QCOMPARE(m_states, (QStringList{"empty", "loading", "loaded 42 source",
                                        "loaded 42 source ready"}));
        const QString copy = PlayerCubit::localPathFor(QStringLiteral("Track 42"), 42,
                                                       QStringLiteral("wav"));
        QCOMPARE(m_player->sources, QList<QUrl>{QUrl::fromLocalFile(copy + QStringLiteral(".part"))});
        QVERIFY(m_player->calls.indexOf(QStringLiteral("clear"))
                < m_player->calls.indexOf(QStringLiteral("source")));
        QCOMPARE(QFileInfo(copy).size(), m_audio.size());
        QCOMPARE(m_holder->cutter()->trackPath(), copy);
        QCOMPARE(loads(42), 1);
        QVERIFY(m_listens.isEmpty());
    }

    // Another pick while a track plays stops it at once, and nothing plays until the new track
    // is asked to; the listen of the first went out when it sounded, the second's when it does.
    void anotherPickStopsThePlayingTrack()
    {
        addTrack(42);
        addTrack(43);
        pickReady(42);
        m_holder->play();
        m_player->report(AudioPlayer::State::playing);
        Q_EMIT m_player->firstFrameAudible();
        QCOMPARE(m_listens, QStringList{"listen 42"});
        QCOMPARE(m_states.last(), QStringLiteral("loaded 42 source playing ready"));

        m_states.clear();
        m_player->calls.clear();
        pickReady(43);
        // The first track's copy and source stay set up (silent) until the second replaces them.
        QCOMPARE(m_states, (QStringList{"empty source ready", "loading source ready",
                                        "loaded 43 source", "loaded 43 source ready"}));
        QCOMPARE(m_player->calls.first(), QStringLiteral("stop"));
        QVERIFY(!m_player->calls.contains(QStringLiteral("resume")));
        QVERIFY(m_player->calls.indexOf(QStringLiteral("clear"))
                < m_player->calls.indexOf(QStringLiteral("source")));
        QCOMPARE(m_listens, QStringList{"listen 42"});

        m_holder->play();
        QCOMPARE(m_player->calls.last(), QStringLiteral("resume"));
        QCOMPARE(m_listens, QStringList{"listen 42"});
        Q_EMIT m_player->firstFrameAudible();
        QCOMPARE(m_listens, (QStringList{"listen 42", "listen 43"}));
        // A first frame nobody asked for (the player resuming by itself) counts nothing; a play
        // after a pause is a listen again once it is heard.
        Q_EMIT m_player->firstFrameAudible();
        QCOMPARE(m_listens.size(), 2);
        m_holder->pause();
        m_holder->play();
        QCOMPARE(m_listens.size(), 2);
        Q_EMIT m_player->firstFrameAudible();
        QCOMPARE(m_listens, (QStringList{"listen 42", "listen 43", "listen 43"}));
    }

    // A track left before it sounded counts nothing, even when its late first frame arrives
    // after the next pick.
    void trackLeftBeforeItSoundedCountsNoListen()
    {
        addTrack(42);
        addTrack(43);
        pickReady(42);
        m_holder->play();
        pickReady(43);
        Q_EMIT m_player->firstFrameAudible();
        QVERIFY(m_listens.isEmpty());
        QVERIFY(!m_holder->state().listenSent);
    }

    // A track the player cannot play counts no listen.
    void trackThatFailsCountsNoListen_data()
    {
        QTest::addColumn<bool>("refuseSource");
        QTest::newRow("source refused") << true;
        QTest::newRow("failed while playing") << false;
    }
    void trackThatFailsCountsNoListen()
    {
        QFETCH(bool, refuseSource);
        LogCapture log;
        addTrack(42);
        m_player->refuseSource = refuseSource;
        serve(42);
        pick(42);
        QTRY_VERIFY_WITH_TIMEOUT(m_holder->state().editCopyReady, 15000);
        QCOMPARE(m_holder->state().playbackFailed, refuseSource);
        m_holder->play();
        if (!refuseSource)
            Q_EMIT m_player->failed(QStringLiteral("not audio"));
        Q_EMIT m_player->firstFrameAudible();
        QVERIFY(m_holder->state().playbackFailed);
        QVERIFY(m_listens.isEmpty());
        QCOMPARE(log.contains(QStringLiteral("Player failed to load source: no such codec")),
                 refuseSource);
    }

    // A failed edit copy is published as such; the retry fetches it again from nothing and gives
    // the player the new copy.
    void failedEditCopyIsRetried()
    {
        addTrack(44);
        m_server->enqueue("GET", "/v1/soundtrack/44/load", FakeHttpServer::Response::withStatus(500));
        pick(44);
        QTRY_VERIFY_WITH_TIMEOUT(m_holder->state().editCopyFailed, 15000);
        QCOMPARE(loads(44), 1);
        QVERIFY(!m_holder->state().editCopyReady);

        serve(44);
        m_holder->retry();
        QTRY_VERIFY_WITH_TIMEOUT(m_holder->state().editCopyReady, 15000);
        QCOMPARE(loads(44), 2);
        QCOMPARE(m_states, (QStringList{"empty", "loading", "loaded 44 source",
                                        "loaded 44 source failed", "loaded 44 source",
                                        "loaded 44 source ready"}));
        QCOMPARE(m_player->sources.size(), 2);
        // A pick of a track whose copy is fine fetches nothing and gives no new source.
        pick(44);
        QCOMPARE(loads(44), 2);
        QCOMPARE(m_player->sources.size(), 2);
        QCOMPARE(m_states.last(), QStringLiteral("loaded 44 source ready"));
    }

    // The track saved twice lands twice, under free names, and counts one download; a copy
    // still arriving is refused.
    void savedTrackCountsOneDownload()
    {
        QTemporaryDir downloads;
        addTrack(45);
        FakeHttpServer::Response arriving = FakeHttpServer::Response::text(m_audio);
        arriving.holdAfterBytes = 1000;
        m_server->enqueue("GET", "/v1/soundtrack/45/load", arriving);
        pick(45);
        QTRY_VERIFY(m_holder->state().editCopyProgress > 0);
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 awaitTask(m_holder->saveTrackCopy(downloads.path())));
        serve(45);
        m_holder->retry();
        QTRY_VERIFY_WITH_TIMEOUT(m_holder->state().editCopyReady, 15000);
        const QString first = awaitTask(m_holder->saveTrackCopy(downloads.path()));
        const QString second = awaitTask(m_holder->saveTrackCopy(downloads.path()));
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).size(), m_audio.size());
        QCOMPARE(QFileInfo(second).size(), m_audio.size());
        QCOMPARE(m_listens, QStringList{"download 45"});
    }

    // The panel of the main page is made once; every state shows in it in place, and only the
    // waveform is made anew for each arrival of a track.
    void panelIsBuiltOnce()
    {
        const ScopedLanguage english(QStringLiteral("en"));
        addTrack(42);
        addTrack(43);
        serve(42);
        serve(43);
        StreamingAudio streaming(m_player.get(), m_bloc.get(), nullptr);
        PlayerWidget *const panel = streaming.panel();
        QVERIFY(panel);
        QStringList shown;
        // The waveform of each arrival of a track.
        QList<QPointer<SelectWaveform>> waveforms;
        quint64 arrival = 0;
        // Connected after the panel: each state is read once the panel has shown it. The
        // watcher goes before the panel, which publishes a stop when it goes.
        QObject watcher;
        connect(streaming.holder(), &PlayerCubit::stateChanged, &watcher, [&](const PlayerState &s) {
            QVERIFY(streaming.panel() == panel);
            const auto *text = panel->findChild<QLabel *>(QStringLiteral("placeholderText"));
            QString line = panel->isIdle() ? QStringLiteral("idle")
                           : panel->selectWaveform()
                               ? QStringLiteral("waveform ") + s.track->title
                               : QStringLiteral("placeholder ") + (text ? text->text() : QString());
            if (shown.isEmpty() || shown.last() != line)
                shown.append(line);
            if (panel->selectWaveform() && s.arrival != arrival) {
                arrival = s.arrival;
                waveforms.append(panel->selectWaveform());
            }
        });
        QVERIFY(panel->isIdle());
        pick(42);
        pick(43);
        pick(7); // not in the catalogue
        QCOMPARE(streaming.panel(), panel);
        const QString loading = l10n(L10n::trackLoading);
        QCOMPARE(shown, (QStringList{"idle", "placeholder " + loading, "waveform Track 42", "idle",
                                     "placeholder " + loading, "waveform Track 43", "idle",
                                     "placeholder " + loading,
                                     "placeholder " + l10n(L10n::failureServer)}));
        // Each track had a waveform of its own, and none is left over.
        QCOMPARE(waveforms.size(), 2);
        QVERIFY(!waveforms.at(0) && !waveforms.at(1));
        QVERIFY(panel->findChildren<SelectWaveform *>().isEmpty());
    }
};

KV_TEST_MAIN(TestPlayerHolder)
#include "tst_player_holder.moc"
