// Prints one figure of the result list's keyboard audition, against a floor measured in the same
// run: Down pressed once on the list while a track plays -> the newly focused row's first audible
// frame, through the real pieces the main page wires (the favourites list, the soundtrack holder
// asking the service for the track, the player holder fetching its edit copy, the audio core's
// player decoding it as it arrives). The floor is the first 64 KiB of the same address through
// the same HTTP client + its first packet decoded + one output period (goal: ratio <= 1.2).
// Sound goes to a private PulseAudio null sink that the benchmark starts and ends itself.

#include "audio_floor.h"
#include "await_task.h"
#include "fake_http_server.h"
#include "pulse_fixture.h"
#include "state_support.h"

#include "core/audio/audio_output.h"
#include "core/services/main_player.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {
using audio_floor::median;

constexpr int kRows = 8;
constexpr int kPresses = 5;

// Runs the event loop for `ms`, as the application's own loop would.
void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray soundtrackJson(int soundtrackId, int row) {
    QJsonArray peaks;
    for (int i = 0; i < 200; ++i)
        peaks.append(10 + (i * 7 + row) % 90);
    const QJsonObject record{{"id", soundtrackId},
                             {"title", QStringLiteral("Track %1").arg(row)},
                             {"ext", "mp3"},
                             {"waveform", QJsonObject{{"data", peaks}}}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

QByteArray loadPath(int soundtrackId) {
    return QStringLiteral("/v1/soundtrack/%1/load").arg(soundtrackId).toUtf8();
}

// The steps of one press, in milliseconds from it; -1 for a step not seen.
struct Arrival {
    double recordMs = -1;  // the soundtrack holder has the track's record
    double sourceMs = -1;  // the player took the edit copy arriving
    double playingMs = -1; // the player says it plays
    double ms = -1;        // the first audible frame
    int strayFrames = 0;   // first frames heard while another track was shown
};

// Waits for the first audible frame of the soundtrack `expected` after `clock` started: the
// frame counts only while the player holder shows that track (the one before was stopped and
// its source cleared as the new one was set up).
Arrival waitForFirstFrame(DeckAudioPlayer &player, PlayerCubit &holder, SoundtrackBloc &soundtrack,
                          int expected, const QElapsedTimer &clock) {
    Arrival arrival;
    const auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    const auto shown = [&holder, expected] {
        const PlayerState &state = holder.state();
        return state.phase == PlayerState::Phase::loaded && state.track &&
               state.track->soundtrackId == expected;
    };
    QEventLoop loop;
    QObject context;
    QObject::connect(&soundtrack, &SoundtrackBloc::stateChanged, &context,
                     [&](const SoundtrackState &state) {
                         const auto *loaded = std::get_if<SoundtrackStateLoaded>(&state);
                         if (loaded && loaded->soundtrack.id == expected && arrival.recordMs < 0)
                             arrival.recordMs = now();
                     });
    QObject::connect(&holder, &PlayerCubit::sourceSet, &context, [&] {
        if (shown() && arrival.sourceMs < 0)
            arrival.sourceMs = now();
    });
    QObject::connect(&player, &AudioPlayer::stateChanged, &context, [&](AudioPlayer::State state) {
        if (state == AudioPlayer::State::playing && shown() && arrival.playingMs < 0)
            arrival.playingMs = now();
    });
    QObject::connect(&player, &AudioPlayer::firstFrameAudible, &context, [&] {
        if (!shown()) {
            ++arrival.strayFrames;
            return;
        }
        arrival.ms = now();
        loop.quit();
    });
    // A guard against a track that never sounds, so the run ends; no figure depends on it.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    return arrival;
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // Every edit copy is fetched anew, into a cache of the run's own.
    qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath(QStringLiteral("cache")).toUtf8());
    PulseFixture pulse;
    const QString noServer = pulse.start();
    QApplication app(argc, argv);
    if (!noServer.isEmpty() || !AudioOutput::instance().isAvailable()) {
        std::printf("no sound output (%s): Down while playing -> next track's first audible "
                    "frame skipped\n",
                    qPrintable(noServer.isEmpty() ? AudioOutput::instance().unavailableReason()
                                                  : noServer));
        return 0;
    }

    // Every row its own track, so the next row really is another one.
    std::vector<QByteArray> bodies;
    for (int row = 0; row < kRows; ++row) {
        const QString path = dir.filePath(QStringLiteral("row%1.mp3").arg(row));
        if (!audio_floor::makeMp3(path, 60, 220 + 55 * row)) {
            std::printf("ffmpeg could not make the test tracks\n");
            return 1;
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bodies.push_back(file.readAll());
    }

    FakeHttpServer server;
    if (!server.listen()) {
        std::printf("the local test server could not listen\n");
        return 1;
    }
    qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
    const QJsonObject library{
        {"id", 1}, {"title", "Bench Library"}, {"sounds_count", kRows}, {"stems_allowed", true}};
    server.enqueue("GET", "/v1/lib",
                   FakeHttpServer::Response::json(QJsonDocument(QJsonArray{library}).toJson()));
    QJsonArray favorites;
    for (int row = 0; row < kRows; ++row) {
        QJsonObject track = state_support::trackJson(row + 1);
        track["library"] = library;
        favorites.append(QJsonObject{{"exp", "2026-01-01T00:00:00Z"}, {"sound", track}});
        // What the soundtrack holder asks for a pick, and the edit copy the player holder fetches.
        const int soundtrackId = track["track"].toObject()["id"].toInt();
        server.enqueue("GET", QStringLiteral("/v1/soundtrack/%1").arg(soundtrackId).toUtf8(),
                       FakeHttpServer::Response::json(soundtrackJson(soundtrackId, row)));
        server.enqueue("GET", loadPath(soundtrackId),
                       FakeHttpServer::Response::text(bodies[size_t(row)]));
    }
    server.enqueue(
        "GET", "/v1/favorites",
        FakeHttpServer::Response::json(QJsonDocument(favorites).toJson(QJsonDocument::Compact)));
    // Statistics and activity calls get an empty answer.
    server.setFallback(FakeHttpServer::Response::json("[]"));

    state_support::StateGraph graph;
    auto manager = graph.manager();
    auto soundtrack = graph.soundtrack();
    awaitTask(manager->libraryGet());
    manager->typesGet();
    awaitTask(manager->favoriteGet());
    manager->changeScene(SelectedScene::favoriteScene);
    manager->setAutoPlay(true);

    // As the main page wires them: the one player, published for the rows, and its holder.
    DeckAudioPlayer player;
    MainPlayer::publish(&player);
    PlayerCubit holder(&player, soundtrack.get(), manager.get());

    SoundListWidget list(manager.get(), soundtrack.get());
    list.resize(1066, 666);
    list.show();
    QApplication::processEvents();
    SoundRowsView *view = list.view();
    if (list.model()->soundCount() < kRows) {
        std::printf("the favourites list shows %d rows, %d expected\n", list.model()->soundCount(),
                    kRows);
        return 1;
    }
    view->setFocus();
    view->focusRow(0);

    const auto pressDown = [view] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), false);
        QApplication::sendEvent(view, &event);
    };
    const auto nextSoundtrack = [&] {
        const SoundEntity *next = list.model()->soundAt(view->focusedRow() + 1);
        return next ? next->track.id : -1;
    };

    // The first press starts a track (auto-play); it is the one playing when the count begins.
    const int first = nextSoundtrack();
    QElapsedTimer clock;
    clock.start();
    pressDown();
    const Arrival started = waitForFirstFrame(player, holder, *soundtrack, first, clock);
    if (started.ms < 0) {
        std::printf("the first row never sounded: no figure\n");
        return 1;
    }

    std::vector<double> floors, presses, records, sources, playing;
    int strays = started.strayFrames;
    for (int i = 0; i < kPresses; ++i) {
        // Heard playing for about 300 ms, the floor measured meanwhile on the next row's
        // address (answered once more for it).
        const int expected = nextSoundtrack();
        QElapsedTimer heard;
        heard.start();
        server.enqueue("GET", loadPath(expected),
                       FakeHttpServer::Response::text(bodies[size_t(view->focusedRow() + 1)]));
        floors.push_back(audio_floor::floorMs(
            server.baseUrl().resolved(QUrl(QString::fromUtf8(loadPath(expected).mid(1)))),
            dir.filePath(QStringLiteral("head.mp3"))));
        runEventLoop(std::max(1, 300 - int(heard.elapsed())));
        if (player.state() != AudioPlayer::State::playing) {
            std::printf("press %d: the track before was not playing\n", i + 1);
            return 1;
        }

        const int rowBefore = view->focusedRow();
        clock.restart();
        pressDown();
        if (view->focusedRow() != rowBefore + 1) {
            std::printf("press %d: Down did not move the focus\n", i + 1);
            return 1;
        }
        const Arrival arrival = waitForFirstFrame(player, holder, *soundtrack, expected, clock);
        strays += arrival.strayFrames;
        if (arrival.ms < 0) {
            std::printf("press %d: row %d never sounded\n", i + 1, rowBefore + 2);
            return 1;
        }
        presses.push_back(arrival.ms);
        records.push_back(arrival.recordMs);
        sources.push_back(arrival.sourceMs);
        playing.push_back(arrival.playingMs);
    }
    player.stop();

    QStringList each;
    for (double ms : presses)
        each << QString::number(ms, 'f', 1);
    const double down = median(presses), floor = median(floors);
    std::printf(
        "Down while playing -> next track's first audible frame: %.1f ms, floor %.1f ms, "
        "ratio %.2f (goal <= 1.2); presses %s ms%s\n",
        down, floor, down / floor, qPrintable(each.join(QStringLiteral(", "))),
        strays ? qPrintable(QStringLiteral("; %1 first frames of another track heard").arg(strays))
               : "");
    std::printf(
        "  its steps (medians from the press): the track's record %.1f ms, the edit copy taken "
        "by the player %.1f ms, playing %.1f ms, first audible frame %.1f ms\n",
        median(records), median(sources), median(playing), down);
    return 0;
}
