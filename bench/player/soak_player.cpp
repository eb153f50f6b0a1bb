// Soaks the audio core: 2,000 random gestures with a fixed seed against the main player
// (DeckAudioPlayer fed by the edit copy as it downloads, as the streaming panel feeds it) and a
// five-source stems deck, playing into a private PulseAudio null sink. Gestures: pick a track,
// switch tracks while one plays, seek, play/pause, stop, volume, speed, select a range and cut
// it, open and close the stems mix and play with its gains, mutes and solos.
// Prints resident memory after the warm-up and at the end and their ratio (goal <= 1.10), and
// what broke on the way. Exits non-zero on a ratio above the goal, on a broken expectation
// (a failed load or cut, a playhead off its seek, no sound after a switch) and, by itself, on a
// crash. Run: soak_player [gestures] [seed].

#include "await_task.h"
#include "fake_http_server.h"
#include "player_support.h"
#include "pulse_fixture.h"

#include "core/audio/audio_core_error.h"
#include "core/audio/audio_deck.h"
#include "core/audio/audio_output.h"
#include "core/audio/growing_file.h"
#include "core/platform/logger.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/bloc/player/edit_copy_download.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {
constexpr int kGestures = 2000;
// Used when no second argument is given. Equal seeds give equal draws, but several gestures draw
// fewer numbers in some states, so timing can still steer two runs apart.
constexpr std::uint32_t kSeed = 0x4b56'2026;
// Enough gestures for every kind to have run many times, so pools, arenas and caches are
// at their working size before the first reading.
constexpr int kWarmUp = 300;
constexpr double kGoalRatio = 1.10;

// What the allocator holds in use, and what it holds from the system (its arenas and mapped
// blocks): a leak grows the first, fragmentation and per-thread arenas only the second.
struct HeapFigures {
    double inUseMiB = 0;
    double heldMiB = 0;
};

// Directly mapped blocks (hblkhd) go into both sums because glibc counts them apart from its
// arenas: 30 MiB used of 50 MiB in arenas, plus 10 MiB mapped, gives 40 in use and 60 held.
// mallinfo2 has size_t fields, where the int fields of mallinfo wrap on large heaps.
HeapFigures heapFigures() {
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / 1048576.0,
            double(info.arena + info.hblkhd) / 1048576.0};
}

// The second field of statm is the resident size in pages, hence the scaling: 25,600 pages of
// 4,096 bytes make 100 MiB.
qint64 residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return qint64(resident) * qint64(sysconf(_SC_PAGESIZE));
}

// Lets the event loop, the download and the audio threads run for a while.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before the clock, so one that already holds succeeds at once. Events are
// delivered between tests because the conditions change through signals and resumed coroutines on
// this thread; a plain sleep would never see them change.
template <typename Done> bool spinUntil(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// False covers an ffmpeg that does not start, runs past two minutes or exits non-zero.
bool makeTrack(const QString &path, const QString &source) {
    QProcess ffmpeg;
    ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"),
                  QStringLiteral("192k"), path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// One tune in two forms: the stems deck opens file from disk, while body is what the fake server
// answers at urlPath for the edit copy. durationMs is the length asked of ffmpeg, not one measured
// from the result.
struct Track {
    QString file;
    QByteArray body;
    QByteArray urlPath;
    qint64 durationMs = 0;
};

// How a load ended: superseded loads end quietly; a refusal is recorded.
struct LoadWatch {
    bool done = false;
    QString refusal;
};

// Both arguments are taken by value so that the coroutine frame keeps the task and the watch alive
// while it is suspended. After a newer pick has replaced m_load, the older load still writes to
// its own watch, which is no longer read.
QCoro::Task<void> watchLoad(QCoro::Task<void> load, std::shared_ptr<LoadWatch> watch) {
    try {
        co_await std::move(load);
    } catch (const AudioCoreError &error) {
        watch->refusal = error.reason();
    } catch (const std::exception &error) {
        watch->refusal = QString::fromUtf8(error.what());
    }
    watch->done = true;
}

// Owns the main player with its edit copy and the stems deck, and drives them from one random
// generator. The caller runs step per gesture, settle before each memory reading, then finalCheck
// and close. A broken expectation does not stop the run: broke records it and the next gesture
// works on whatever state is left. A null m_cutter means that no track was picked yet, a null
// m_stems that the mix is closed. The server is held by reference and must outlive the object.
class Soak {
public:
    Soak(QList<Track> tracks, QUrl base, FakeHttpServer &server, QString dir, std::uint32_t seed,
         bool listening)
        : m_tracks(std::move(tracks))
        , m_base(std::move(base))
        , m_server(server)
        , m_dir(std::move(dir))
        , m_random(seed)
        , m_listening(listening) {
        // With m_player as the context object Qt runs the lambda in the player's thread, so the
        // counter needs no lock. Waits compare it with a value read earlier, so a frame heard
        // before the wait begins still counts.
        QObject::connect(&m_player, &AudioPlayer::firstFrameAudible, &m_player,
                         [this] { ++m_heard; });
    }

    // One gesture, picked by weight.
    void step(int index) {
        struct Kind {
            const char *name;
            int weight;
            void (Soak::*run)();
        };
        // The name is both the key in the counts and the label in failure messages. The weights
        // add up to 90, so a seek comes up in 16 of 90 draws. A gesture that calls another, as a
        // switch calls pickTrack, is counted under its own name only.
        static const std::array<Kind, 12> kinds{{
            {"pick a track", 6, &Soak::pickTrack},
            {"switch while playing", 7, &Soak::switchWhilePlaying},
            {"seek", 16, &Soak::seek},
            {"play/pause", 16, &Soak::playPause},
            {"stop", 3, &Soak::stop},
            {"volume", 8, &Soak::volume},
            {"speed", 6, &Soak::speed},
            {"select and cut", 5, &Soak::selectAndCut},
            {"open stems", 3, &Soak::openStems},
            {"close stems", 2, &Soak::closeStems},
            {"stems gesture", 12, &Soak::stemsGesture},
            {"listen", 6, &Soak::listen},
        }};
        int total = 0;
        for (const Kind &kind : kinds)
            total += kind.weight;
        // The loop below takes off each weight it passes: a draw of 20 becomes 14 after the first
        // kind and 7 after the second, and 7 < 16 selects the seek. The draw stays below the
        // total, so one kind is always reached.
        int pick = pickInt(0, total - 1);
        for (const Kind &kind : kinds) {
            if (pick < kind.weight) {
                // Set before the gesture runs so that broke can name it. Both keep their values,
                // so a failure noted in settle or finalCheck carries the last gesture's number and
                // name.
                m_gesture = index;
                m_kind = kind.name;
                ++m_counts[kind.name];
                (this->*kind.run)();
                break;
            }
            pick -= kind.weight;
        }
        // Dropped after each gesture, so that a growing record of requests does not show up as
        // growth in the memory readings. The random pause after it lets the next gesture land at
        // varied points of a load or download.
        m_server.clearRequests();
        spin(pickInt(2, 40));
    }

    // Stems closed, the track paused: the same quiet state for both memory readings.
    void settle() {
        // The stems deck is freed before either reading. The load is awaited because a pick made
        // just before may still be opening its file, and the last 1.5 s let pending events and the
        // other threads catch up.
        closeStems();
        m_player.pause();
        waitForLoad();
        spin(1500);
    }

    // The core still sounds after everything before: play the current track to a first frame.
    void finalCheck() {
        // Without a device no frame can be heard, and without a cutter there is no track to play;
        // neither counts as a failure.
        if (!m_listening || !m_cutter)
            return;
        // Earlier gestures may have left the volume near zero, which would make the check below
        // meaningless to a listener, and the speed at any value of the table.
        m_player.setPlaybackRate(1.0);
        m_player.setVolume(1.0);
        const int before = m_heard;
        m_player.resume();
        if (!spinUntil([&] { return m_heard > before; }, 5000))
            broke(QStringLiteral("nothing was heard at the end"));
        m_player.stop();
    }

    void close() {
        // Same order as in pickTrack: the download was given a bare pointer to the cutter, so it
        // is cancelled before the cutter is disposed of and freed.
        closeStems();
        m_download.cancel();
        if (m_growing)
            m_growing->cancel();
        m_player.clearSource();
        if (m_cutter)
            m_cutter->dispose();
        m_cutter.reset();
    }

    const QStringList &failures() const { return m_failures; }
    const std::map<QString, int> &counts() const { return m_counts; }
    int heard() const { return m_heard; }

private:
    int pickInt(int low, int high) { return std::uniform_int_distribution(low, high)(m_random); }
    double pickReal(double low, double high) {
        return std::uniform_real_distribution(low, high)(m_random);
    }

    void broke(const QString &what) {
        m_failures.append(QStringLiteral("gesture %1 (%2): %3")
                              .arg(m_gesture)
                              .arg(QString::fromLatin1(m_kind), what));
    }

    // Judges the newest load, and only once: the watch is dropped at the end, so a second call
    // returns at once. A load replaced by another pick before anyone waited for it is not judged
    // at all.
    void waitForLoad() {
        if (!m_load)
            return;
        if (!spinUntil([&] { return m_load->done; }, 15000))
            broke(QStringLiteral("the track did not load within 15 s"));
        else if (!m_load->refusal.isEmpty())
            broke(QStringLiteral("the track was refused: ") + m_load->refusal);
        m_load.reset();
    }

    bool waitForEditCopy() {
        if (!m_cutter)
            return false;
        // The wait ends on arrival as well as on failure, so the failure flag is tested again
        // after it.
        if (!spinUntil([&] { return m_cutter->isTrackReady() || m_cutter->downloadFailed(); },
                       15000) ||
            m_cutter->downloadFailed()) {
            broke(QStringLiteral("the edit copy did not arrive"));
            return false;
        }
        return true;
    }

    // What the streaming panel does for a picked track: stop the old one, download the edit
    // copy and play it as it arrives.
    void pickTrack() {
        const Track &track = m_tracks[pickInt(0, int(m_tracks.size()) - 1)];
        // All work on the old track stops before its parts are replaced. The download comes first
        // because it holds a bare pointer to the old cutter, which is freed when the new one is
        // assigned below.
        m_download.cancel();
        if (m_growing)
            m_growing->cancel();
        m_player.clearSource();
        if (m_cutter)
            m_cutter->dispose();
        // A few file names in turn, as the temporary folder holds a few tracks.
        const QString path = QDir(m_dir).filePath(QStringLiteral("edit-%1.mp3").arg(++m_picks % 3));
        // The names run edit-1, edit-2, edit-0, edit-1, so two picks in a row never share a path,
        // and a file removed here dates from three picks ago, not from the track just stopped.
        QFile::remove(path);
        m_cutter = std::make_unique<AudioCutter>(path, track.durationMs, QStringLiteral("mp3"),
                                                 QStringLiteral("soak"));
        m_durationMs = track.durationMs;
        // One growing file goes both to the cutter and, with its path, to the player as its input;
        // that sharing lets the track play while it is still downloading.
        m_growing = std::make_shared<GrowingFile>(path + QStringLiteral(".part"));
        m_cutter->feed(m_growing);
        // Queued before the download starts, so the answer is waiting when the request comes in.
        // Below, mid(1) drops the leading slash, which makes the path relative to the base URL.
        m_server.enqueue("GET", track.urlPath, FakeHttpServer::Response::text(track.body));
        m_download.start(m_base.resolved(QUrl(QString::fromLatin1(track.urlPath.mid(1)))), path,
                         m_cutter.get());
        // Each load needs a fresh watch, made before watchLoad copies the pointer. One pick in
        // three then waits for the load to end.
        m_load = std::make_shared<LoadWatch>();
        m_loading = watchLoad(m_player.setInput(AudioInput{m_growing->path(), m_growing}), m_load);
        // Often the next gesture comes before the file is open.
        if (pickInt(0, 2) == 0)
            waitForLoad();
    }

    void switchWhilePlaying() {
        if (!m_cutter)
            pickTrack();
        m_player.resume();
        spin(pickInt(20, 150));
        pickTrack();
        // Read after the pick, so that a first frame of the old track cannot pass for one of the
        // new. A failed player also ends the wait early and is recorded by the check that follows,
        // with or without a device.
        const int before = m_heard;
        m_player.resume();
        if (m_listening && !spinUntil([&] { return m_heard > before || m_player.hasFailed(); },
                                      5000))
            broke(QStringLiteral("the new track was not heard within 5 s"));
        if (m_player.hasFailed())
            broke(QStringLiteral("the player failed"));
    }

    void seek() {
        if (!m_cutter)
            return;
        // Up to 2 s past the end of the track, so some seeks ask for more than there is.
        const auto target = milliseconds(pickInt(0, int(m_durationMs + 2000)));
        m_player.seek(target);
        // The position is compared only in these two states; during playback it would have moved
        // on since the seek.
        const auto state = m_player.deck().state();
        if (state == AudioDeck::State::ready || state == AudioDeck::State::paused) {
            // Held still, the playhead is where it was sent (the end at most).
            const auto at = m_player.deck().position();
            const auto length = m_player.deck().duration();
            // With an exact length the playhead should stop at the end: for 24,000 ms a seek to
            // 25,300 expects 24,000, and a reading within 1 ms of that passes. With an unknown or
            // estimated length the target itself is expected.
            const auto expected = length && m_player.deck().isDurationExact()
                                      ? std::min<microseconds>(target, *length)
                                      : microseconds(target);
            if (std::chrono::abs(at - expected) > 1ms)
                broke(QStringLiteral("the playhead is at %1 ms after a seek to %2 ms")
                          .arg(at.count() / 1000)
                          .arg(expected.count() / 1000));
        }
    }

    void playPause() {
        if (m_player.state() == AudioPlayer::State::playing)
            m_player.pause();
        else
            m_player.resume();
    }

    void stop() { m_player.stop(); }

    void volume() { m_player.setVolume(pickReal(0.0, 1.0)); }

    void speed() {
        // 1.0 is listed twice, so normal speed comes up in two of seven draws.
        static constexpr std::array<double, 7> speeds{0.5, 0.75, 1.0, 1.0, 1.25, 1.5, 2.0};
        m_player.setPlaybackRate(speeds[std::size_t(pickInt(0, int(speeds.size()) - 1))]);
    }

    void selectAndCut() {
        if (!waitForEditCopy())
            return;
        // Staying 500 ms short of the end keeps the next draw's range valid: in a 17,000 ms track
        // from is at most 16,500, and to is then drawn from 16,600 to 17,000.
        const int from = pickInt(0, int(m_durationMs) - 500);
        const int to = pickInt(from + 100, int(m_durationMs));
        try {
            awaitTask(m_cutter->cutAudio(milliseconds(from), milliseconds(to)), 30000);
            const auto cut = m_cutter->fileCut();
            if (!cut || QFileInfo(*cut).size() <= 0)
                broke(QStringLiteral("the cut %1-%2 ms left no file").arg(from).arg(to));
        } catch (const std::exception &error) {
            broke(QStringLiteral("the cut %1-%2 ms failed: %3")
                      .arg(from)
                      .arg(to)
                      .arg(QString::fromUtf8(error.what())));
        }
    }

    void openStems() {
        if (m_stems)
            return;
        m_stems = std::make_unique<AudioDeck>();
        QList<AudioInput> inputs;
        // With four tracks the indexes run 0, 1, 2, 3, 0, so the first file is opened twice. These
        // are finished files, so the growing-file part of each input stays empty.
        for (int i = 0; i < 5; ++i)
            inputs.append(AudioInput{m_tracks[std::size_t(i) % m_tracks.size()].file, {}});
        try {
            awaitTask(m_stems->load(inputs), 15000);
            if (m_stems->sourceCount() != 5)
                broke(QStringLiteral("the stems deck has %1 sources").arg(m_stems->sourceCount()));
        } catch (const std::exception &error) {
            broke(QStringLiteral("the stems did not open: ") + QString::fromUtf8(error.what()));
            // Back to the closed state, so that a later gesture starts again with a new deck
            // instead of working on one that did not load.
            m_stems.reset();
            return;
        }
        if (pickInt(0, 1) == 0)
            m_stems->play();
    }

    void closeStems() { m_stems.reset(); }

    void stemsGesture() {
        if (!m_stems)
            return openStems();
        switch (pickInt(0, 5)) {
        case 0:
            if (m_stems->state() == AudioDeck::State::playing)
                m_stems->pause();
            else
                m_stems->play();
            break;
        case 1: {
            // Without a known length 10 s serves as the range. A draw of 0.25 on a 40 s mix seeks
            // to 10,000,000 microseconds.
            const auto length = m_stems->duration().value_or(10s);
            m_stems->seek(microseconds(qint64(pickReal(0.0, 1.0) * double(length.count()))));
            break;
        }
        case 2:
            // Source indexes 0 to 4 here and below match the five inputs openStems loads; change
            // them together.
            m_stems->setSourceGain(pickInt(0, 4), pickReal(0.0, 1.5));
            break;
        case 3:
            m_stems->setSourceMuted(pickInt(0, 4), pickInt(0, 1) == 1);
            break;
        case 4:
            m_stems->setSourceSolo(pickInt(0, 4), pickInt(0, 2) == 0);
            break;
        default:
            m_stems->setVolume(pickReal(0.2, 1.0));
            break;
        }
    }

    void listen() { spin(pickInt(100, 500)); }

    QList<Track> m_tracks;
    QUrl m_base;
    FakeHttpServer &m_server;
    QString m_dir;
    std::mt19937 m_random;
    const bool m_listening;

    DeckAudioPlayer m_player;
    EditCopyDownload m_download;
    std::unique_ptr<AudioCutter> m_cutter;
    std::shared_ptr<GrowingFile> m_growing;
    std::shared_ptr<LoadWatch> m_load;
    std::optional<QCoro::Task<void>> m_loading;
    qint64 m_durationMs = 0;
    int m_picks = 0;
    std::unique_ptr<AudioDeck> m_stems;

    int m_gesture = 0;
    const char *m_kind = "";
    int m_heard = 0;
    std::map<QString, int> m_counts;
    QStringList m_failures;
};
} // namespace

// Returns 3 when the tracks or the server cannot be set up, 2 for broken expectations, 1 for a
// ratio above the goal and 0 otherwise. Broken expectations win when the ratio is too high as
// well.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so it is destroyed after it. start answers an empty string
    // on success and otherwise the reason, which is printed below.
    PulseFixture pulse;
    const QString noServer = pulse.start();
    QApplication app(argc, argv);
    // Line buffering even into a pipe or file, so the progress printed before a crash is not lost.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Text that is not a number becomes 0: no gesture runs, warm stays 0 and the ratio is reported
    // as 0.
    const int gestures = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : kGestures;
    const std::uint32_t seed =
        argc > 2 ? QString::fromLocal8Bit(argv[2]).toUInt() : kSeed;
    QTemporaryDir dir;
    // Set after dir was created, so that temporary files made later through these variables land
    // inside it and are removed with it.
    qputenv("TMPDIR", dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath(QStringLiteral("cache")).toUtf8());
    logger().setSink([](const QString &) {});

    const bool listening = noServer.isEmpty() && AudioOutput::instance().isAvailable();
    if (!listening)
        std::printf("no sound output (%s): the soak runs without a device\n",
                    qPrintable(noServer.isEmpty() ? AudioOutput::instance().unavailableReason()
                                                  : noServer));

    // Tracks of a few lengths and rates, stereo and mono sources, so decoders resample and
    // switch formats between picks.
    const QList<QPair<QString, int>> sources{
        {QStringLiteral("sine=frequency=330:sample_rate=44100:duration=%1"), 24},
        {QStringLiteral("sine=frequency=550:sample_rate=48000:duration=%1"), 31},
        {QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=%1"), 17},
        {QStringLiteral("sine=frequency=220:sample_rate=32000:duration=%1"), 40},
    };
    QList<Track> tracks;
    for (int i = 0; i < sources.size(); ++i) {
        Track track;
        track.file = QDir(dir.path()).filePath(QStringLiteral("track%1.mp3").arg(i));
        if (!makeTrack(track.file, sources[i].first.arg(sources[i].second))) {
            std::printf("ffmpeg could not make the test tracks\n");
            return 3;
        }
        QFile body(track.file);
        body.open(QIODevice::ReadOnly);
        track.body = body.readAll();
        track.urlPath = QStringLiteral("/v1/soundtrack/%1/load").arg(i + 1).toLatin1();
        track.durationMs = qint64(sources[i].second) * 1000;
        tracks.append(track);
    }

    FakeHttpServer server;
    if (!server.listen()) {
        std::printf("the local server would not listen\n");
        return 3;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 warm = 0;
    // Declared after the server it refers to, and so destroyed before it.
    Soak soak(tracks, server.baseUrl(), server, dir.path(), seed, listening);
    for (int i = 0; i < gestures; ++i) {
        soak.step(i);
        // A run shorter than the warm-up takes this reading after its last gesture. The readings
        // every 250 gestures are made without settling, so they show a trend and do not enter the
        // ratio.
        if (i + 1 == std::min(kWarmUp, gestures)) {
            soak.settle();
            warm = residentBytes();
            const HeapFigures heap = heapFigures();
            std::printf("resident memory after %d gestures (warm-up): %.1f MiB (heap in use "
                        "%.1f MiB, held %.1f MiB)\n",
                        i + 1, double(warm) / 1048576.0, heap.inUseMiB, heap.heldMiB);
        } else if ((i + 1) % 250 == 0) {
            const HeapFigures heap = heapFigures();
            std::printf("  after %d gestures: resident %.1f MiB, heap in use %.1f MiB, held "
                        "%.1f MiB\n",
                        i + 1, double(residentBytes()) / 1048576.0, heap.inUseMiB, heap.heldMiB);
        }
    }
    soak.settle();
    // Taken before finalCheck, so the playback there does not weigh on the comparison with the
    // warm-up.
    const qint64 end = residentBytes();
    const HeapFigures heap = heapFigures();
    soak.finalCheck();
    soak.close();

    std::printf("gestures: %d in %.1f s, seed %u; first frames heard: %d\n", gestures,
                double(clock.elapsed()) / 1000.0, seed, soak.heard());
    for (const auto &[kind, count] : soak.counts())
        std::printf("  %-22s %5d\n", qPrintable(kind), count);
    const double ratio = warm > 0 ? double(end) / double(warm) : 0.0;
    std::printf("resident memory at the end: %.1f MiB (heap in use %.1f MiB, held %.1f MiB); "
                "end/warm-up %.3f (goal <= %.2f)\n",
                double(end) / 1048576.0, heap.inUseMiB, heap.heldMiB, ratio, kGoalRatio);
    const QStringList &failures = soak.failures();
    if (!failures.isEmpty()) {
        std::printf("%lld broken expectations; the first ones:\n",
                    static_cast<long long>(failures.size()));
        for (int i = 0; i < std::min<qsizetype>(failures.size(), 20); ++i)
            std::printf("  %s\n", qPrintable(failures[i]));
        return 2;
    }
    return ratio > kGoalRatio ? 1 : 0;
}
