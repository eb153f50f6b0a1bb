// Prints the audio core's figures, each against a baseline measured in the same run:
// 1. click -> first audible frame on the main player's path (the edit copy decoded as it
//    arrives), against the floor: the first 64 KiB of the same address through the same HTTP
//    client + decoding its first packet + one output period (goal: ratio <= 1.2);
// 2. switching tracks while one plays -> the new track's first audible frame, same floor; and a
//    click after the output has rested;
// 3. a source muted while it plays -> the first frame mixed without it reaches the device,
//    against one output period;
// 4. process CPU while one track plays, and while a deck of five sources plays (goals: 1 % and
//    3 % of a core);
// 5. drift between five sources after 5 minutes of decoded timeline, pulling the mixer directly
//    (faster than real time; goal: 0 frames).
// Sound goes to a private PulseAudio null sink that the benchmark starts and ends itself.

#include "audio_floor.h"
#include "await_task.h"
#include "fake_http_server.h"
#include "player_support.h"
#include "pulse_fixture.h"

#include "core/audio/audio_deck.h"
#include "core/audio/audio_mixer.h"
#include "core/audio/audio_output.h"
#include "core/audio/deck_engine.h"
#include "core/audio/growing_file.h"
#include "core/platform/guarded_http_client.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/bloc/player/edit_copy_download.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace std::chrono;

namespace {
using audio_floor::floorMs;
using audio_floor::makeMp3;
using audio_floor::median;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The main player's path, as the streaming panel runs it: the edit copy downloads, the deck
// decodes it as it arrives, play is asked for at once. Milliseconds to the first audible frame.
double clickToSound(DeckAudioPlayer &player, const QUrl &url, const QString &path) {
    QFile::remove(path);
    QElapsedTimer clock;
    clock.start();
    AudioCutter cutter(path, 0, QStringLiteral("mp3"), QStringLiteral("bench"));
    EditCopyDownload download;
    auto growing = std::make_shared<GrowingFile>(path + QStringLiteral(".part"));
    const auto feed = [&] {
        growing->setAvailable(cutter.downloadedBytes());
        if (cutter.downloadFailed())
            growing->fail(QStringLiteral("failed"));
        else if (cutter.isTrackReady())
            growing->finish();
    };
    QObject::connect(&cutter, &AudioCutter::downloadChanged, &cutter, feed);
    QObject::connect(&cutter, &AudioCutter::trackReadyChanged, &cutter, feed);
    QSignalSpy heard(&player, &AudioPlayer::firstFrameAudible);
    player.clearSource();
    download.start(url, path, &cutter);
    auto load = player.setInput(AudioInput{growing->path(), growing});
    player.resume();
    while (heard.isEmpty() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    while (!cutter.isTrackReady() && !cutter.downloadFailed() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    awaitTask(std::move(load));
    return heard.isEmpty() ? -1 : ms;
}

// Runs the event loop for `ms`, as the application's own loop would: QTest::qWait polls every
// 10 ms, and those wake-ups would be counted as the player's.
void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuWhilePlaying(const QList<AudioInput> &inputs) {
    AudioDeck deck;
    awaitTask(deck.load(inputs));
    deck.play();
    runEventLoop(1000);
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runEventLoop(8000);
    const double share = (cpuSeconds() - cpu0) / (double(clock.nsecsElapsed()) / 1e9) * 100.0;
    deck.pause();
    return share;
}

// A source muted while it plays -> the first frame without it at the output, in ms: the mute
// reaches the frames mixed from the moment it is asked, and those play after what is queued.
double muteToHeard(const QString &track) {
    AudioDeck deck;
    awaitTask(deck.load({AudioInput{track, {}}}));
    deck.play();
    runEventLoop(700);
    std::vector<double> delays;
    for (int i = 0; i < 7; ++i) {
        deck.setSourceMuted(0, i % 2 == 0);
        const std::int64_t from = AudioOutput::instance().mixedRingFrames();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            const auto playing = AudioOutput::instance().playingRingFrame();
            if (playing && *playing >= from)
                break;
            std::this_thread::sleep_for(microseconds(200));
        }
        delays.push_back(double(clock.nsecsElapsed()) / 1e6);
        runEventLoop(130 + 37 * i); // another phase of the output's cycle each time
    }
    deck.pause();
    return median(delays);
}

// Five sources of one deck mixed for 5 minutes of timeline as fast as the decoders go; the
// frames each source gave must be the same.
void benchDrift(const QString &track) {
    constexpr int kRate = 48000;
    constexpr int kPeriod = 960;
    constexpr std::int64_t kTimeline = std::int64_t(kRate) * 300;
    std::vector<AudioInput> inputs(5, AudioInput{track, {}});
    DeckEngine engine(inputs, kRate, nullptr);
    AudioMixer mixer(kRate);
    mixer.addDeck(&engine);
    engine.setPlaying(true, 1);
    std::vector<StereoFrame> out(kPeriod);
    std::int64_t ring = 0;
    QElapsedTimer clock;
    clock.start();
    std::int64_t mixed = 0;
    while (mixed < kTimeline && clock.elapsed() < 300000) {
        mixer.prepare();
        mixer.mix(out.data(), kPeriod, ring);
        if (const auto last = engine.markers.latest(); last && last->from == ring)
            mixed = last->to + last->length;
        else
            std::this_thread::sleep_for(milliseconds(1)); // the decoders are behind
        ring += kPeriod;
        mixer.finishPass();
    }
    std::int64_t lo = INT64_MAX, hi = 0;
    for (const auto &source : engine.sources()) {
        const auto consumed = std::int64_t(source->fifo.readCount());
        lo = std::min(lo, consumed);
        hi = std::max(hi, consumed);
    }
    mixer.removeDeck(&engine);
    std::printf("drift between five sources after %.1f min of timeline: %lld frames (goal 0); "
                "mixed in %.1f s\n",
                double(mixed) / kRate / 60.0, static_cast<long long>(hi - lo),
                double(clock.elapsed()) / 1000.0);
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PulseFixture pulse;
    const QString noServer = pulse.start();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("track.mp3"));
    const QString other = dir.filePath(QStringLiteral("other.mp3"));
    const QString five = dir.filePath(QStringLiteral("five.mp3"));
    if (!makeMp3(track, 60, 330) || !makeMp3(other, 60, 550) || !makeMp3(five, 330, 440)) {
        std::printf("ffmpeg could not make the test tracks\n");
        return 1;
    }

    benchDrift(five);

    if (!noServer.isEmpty() || !AudioOutput::instance().isAvailable()) {
        std::printf("no sound output (%s): click, switch and CPU figures skipped\n",
                    qPrintable(noServer.isEmpty() ? AudioOutput::instance().unavailableReason()
                                                  : noServer));
        return 0;
    }

    FakeHttpServer server;
    server.listen();
    QFile body(track);
    body.open(QIODevice::ReadOnly);
    server.setFallback(FakeHttpServer::Response::text(body.readAll()));
    const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("v1/soundtrack/1/load")));

    DeckAudioPlayer player;
    std::vector<double> floors, clicks, switches;
    for (int i = 0; i < 5; ++i) {
        floors.push_back(floorMs(url, dir.filePath(QStringLiteral("head.mp3"))));
        player.stop();
        QTest::qWait(300);
        clicks.push_back(clickToSound(player, url, dir.filePath(QStringLiteral("c%1.mp3").arg(i))));
        QTest::qWait(300); // playing
        switches.push_back(
            clickToSound(player, url, dir.filePath(QStringLiteral("s%1.mp3").arg(i))));
    }
    player.stop();
    // After the output has rested (its stream paused while nothing plays).
    std::vector<double> rested;
    for (int i = 0; i < 3; ++i) {
        player.stop();
        QTest::qWait(1500);
        rested.push_back(
            clickToSound(player, url, dir.filePath(QStringLiteral("r%1.mp3").arg(i))));
    }
    player.stop();
    const double floor = median(floors);
    std::printf("click -> first audible frame: %.1f ms, floor %.1f ms, ratio %.2f (goal <= 1.2)\n",
                median(clicks), floor, median(clicks) / floor);
    std::printf("switch while playing -> first audible frame: %.1f ms, ratio %.2f (goal <= 1.2)\n",
                median(switches), median(switches) / floor);
    std::printf("click after 1.5 s of rest -> first audible frame: %.1f ms, ratio %.2f\n",
                median(rested), median(rested) / floor);

    const double mute = muteToHeard(track);
    std::printf("mute while playing -> heard: %.1f ms (one output period is %.1f ms)\n", mute,
                1000.0 * AudioOutput::instance().periodFrames() /
                    AudioOutput::instance().sampleRate());

    const double one = cpuWhilePlaying({AudioInput{track, {}}});
    std::printf("CPU of the whole process, one track playing: %.2f %% of a core (goal <= 1 %%)\n",
                one);
    QList<AudioInput> stems;
    for (int i = 0; i < 5; ++i)
        stems.append(AudioInput{i % 2 ? other : track, {}});
    const double fiveShare = cpuWhilePlaying(stems);
    std::printf("CPU of the whole process, five sources playing: %.2f %% of a core "
                "(goal <= 3 %%)\n",
                fiveShare);
    return 0;
}
