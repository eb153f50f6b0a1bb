// Prints the player's figures, measured on the offscreen platform; each against a baseline
// measured in the same run:
// 1. selection end -> cut ready, against a bare FFmpeg run of the same cut (goal: ratio <= 1.1);
// 2. edit-copy download throughput, against curl fetching the same body from the same server
//    (goal: ratio >= 0.9);
// 3. process CPU while a track plays with the panel shown, against the player alone
//    (goal: under 2 % of a core);
// 4. waveform paint time of the 1280 px area for 1,000 and 10,000 samples.

#include "await_task.h"
#include "fake_http_server.h"
#include "player_support.h"

#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/edit_copy_download.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace std::chrono;

namespace {
// Takes the list by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: for the 200 ticks of benchPaint that is v[100], the 101st
// smallest. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// User and system time summed over all threads of this process, so decoding and output threads
// count as well as the GUI thread. Child processes are not in RUSAGE_SELF. 1 s 250000 us of user
// time plus 0 s 500000 us of system time gives 1.75. Only the difference between two calls is
// meaningful to the callers.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Blocks for up to two minutes. A program that does not start or does not end in time makes
// waitForFinished return false, so the exit code is read only after a real finish.
bool makeMp3(const QString &path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=330:duration=%1").arg(seconds),
                  QStringLiteral("-b:a"), QStringLiteral("192k"), path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Times three ways of taking 60 s out of the same track, interleaved in each pass so that a change
// in machine load touches them alike, and compares the medians. The track must reach past 78 s,
// where the last selection ends.
void benchCut(const QString &track)
{
    AudioCutter cutter(track, 300000, QStringLiteral("mp3"), QStringLiteral("bench"));
    // The track is already a complete file on disk and no download will report it, so readiness is
    // set by hand.
    cutter.setTrackReady(true);
    const QString ffmpeg = AudioCutter::ffmpegPath();
    std::vector<double> ours, bare, copied;
    for (int i = 0; i < 9; ++i) {
        // The selection moves by one second each pass (10-70 s, 11-71 s, up to 18-78 s), because a
        // repeated selection would get the clip made earlier and not a new cut.
        const auto start = seconds(10 + i), end = seconds(70 + i);
        // The floor: FFmpeg alone making the same exact cut (decoded, trimmed by samples).
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        const QString floorFile = QDir::temp().filePath(QStringLiteral("bare_cut_%1.wav").arg(i));
        // The arguments come from the cutter itself, so both sides ask FFmpeg for the same work
        // and the ratio shows only what the application adds.
        process.start(ffmpeg, cutter.cutArguments(start, end, floorFile));
        process.waitForFinished(60000);
        bare.push_back(double(clock.nsecsElapsed()) / 1e6);

        // For comparison, what a packet copy (cut at packet boundaries, not exact) costs.
        clock.restart();
        QProcess copy;
        // The end is written as one minute plus the same seconds: pass 3 copies from 00:00:13 to
        // 00:01:13, which is 13-73 s, the same selection as above.
        copy.start(ffmpeg, {QStringLiteral("-y"), QStringLiteral("-i"), track,
                            QStringLiteral("-vn"), QStringLiteral("-ss"),
                            QStringLiteral("00:00:%1.000").arg(10 + i, 2, 10, QLatin1Char('0')),
                            QStringLiteral("-to"),
                            QStringLiteral("00:01:%1.000").arg(10 + i, 2, 10, QLatin1Char('0')),
                            QStringLiteral("-acodec"), QStringLiteral("copy"),
                            QDir::temp().filePath(QStringLiteral("copy_cut.mp3"))});
        copy.waitForFinished(60000);
        copied.push_back(double(clock.nsecsElapsed()) / 1e6);

        // What the user waits for: the selection ends, the cut file becomes draggable.
        clock.restart();
        awaitTask(cutter.cutAudio(start, end));
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    // The same selection again: the clip made before is handed out as it is.
    QElapsedTimer again;
    again.start();
    // This is the selection of pass 0.
    awaitTask(cutter.cutAudio(seconds(10), seconds(70)));
    const double reused = double(again.nsecsElapsed()) / 1e6;
    const double a = median(ours), b = median(bare), c = median(copied);
    std::printf("exact cut of 60 s from a 5-minute MP3: selection end -> cut ready %.1f ms, bare "
                "FFmpeg making the same cut %.1f ms, ratio %.2f (goal <= 1.1); a packet copy "
                "(inexact) takes %.1f ms, exactness costs %.2fx; the same selection again %.2f ms\n",
                a, b, a / b, c, b / c, reused);
}

// Compares throughput, so higher is better and the ratio is ours over curl, the reverse sense of
// the time ratio in benchCut. The file must have content, since the body is grown by doubling it.
void benchDownload(const QString &file)
{
    FakeHttpServer server;
    server.listen();
    QFile source(file);
    source.open(QIODevice::ReadOnly);
    // Doubling goes on until 48 MiB is reached: a 300 s track at 192 kbit/s is about 7.2 MB, so
    // three doublings give about 57.6 MB.
    QByteArray body = source.readAll();
    while (body.size() < 48 * 1024 * 1024)
        body += body;
    server.setFallback(FakeHttpServer::Response::text(body));
    const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("load")));
    std::vector<double> ours, curl;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                               QDir::temp().filePath(QStringLiteral("curl.bin")),
                                               url.toString()});
        // The server lives in this process, so the wait is cut into 10 ms slices with events
        // handled in between; one long wait would hold up whatever the server does on this thread.
        while (!process.waitForFinished(10))
            QCoreApplication::processEvents();
        // Bytes per second divided by 1048576: 52428800 bytes in 0.5 s is 100. The time includes
        // starting the curl process.
        curl.push_back(double(body.size()) / (double(clock.nsecsElapsed()) / 1e9) / 1048576.0);

        const QString path = QDir::temp().filePath(QStringLiteral("bench_copy_%1.mp3").arg(i));
        AudioCutter cutter(path, 0, QStringLiteral("mp3"), QStringLiteral("b"));
        EditCopyDownload download;
        clock.restart();
        download.start(url, path, &cutter);
        // The cutter carries the outcome of the download, and either outcome ends the loop.
        while (!cutter.isTrackReady() && !cutter.downloadFailed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ours.push_back(double(body.size()) / (double(clock.nsecsElapsed()) / 1e9) / 1048576.0);
        // Done after the clock was read, so deleting costs the figure nothing, and the large
        // copies do not pile up.
        QFile::remove(path);
    }
    const double a = median(ours), b = median(curl);
    std::printf("edit copy of %.0f MB over loopback: %.0f MB/s, curl %.0f MB/s, ratio %.2f "
                "(goal >= 0.9)\n",
                double(body.size()) / 1048576.0, a, b, a / b);
}

// Runs the same playback with or without the panel, so that main can subtract one share from the
// other. The result is a percentage of one core: 0.12 s of CPU over 6 s is 2, and several busy
// threads could pass 100.
double cpuWhilePlaying(const QString &track, bool withPanel)
{
    DeckAudioPlayer player;
    awaitTask(player.setSource(QUrl::fromLocalFile(track)));
    std::unique_ptr<PlayerWidget> panel;
    AudioCutter cutter(track, 300000, QStringLiteral("mp3"), QStringLiteral("bench"));
    cutter.setTrackReady(true);
    if (withPanel) {
        PlayerWidget::Inputs inputs;
        inputs.player = &player;
        QList<double> samples;
        for (int i = 0; i < 2000; ++i)
            samples.append(QRandomGenerator::global()->bounded(100));
        inputs.samples = samples;
        inputs.cutter = &cutter;
        inputs.title = QStringLiteral("Bench");
        inputs.soundtrackId = 0;
        panel = std::make_unique<PlayerWidget>(std::move(inputs));
        panel->resize(1280, 200);
        panel->show();
    }
    player.resume();
    // Loading, the first layout and the start of playback fall in this second, before the first
    // CPU reading. qWait keeps handling events, so the panel can repaint during both waits.
    QTest::qWait(1000);
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(6000);
    const double share = (cpuSeconds() - cpu0) / (double(clock.nsecsElapsed()) / 1e9) * 100.0;
    player.stop();
    return share;
}

// Renders the waveform into an image, with no player involved: the samples are random and the
// position is set through the controller.
void benchPaint()
{
    for (int count : {1000, 10000}) {
        QList<double> samples;
        for (int i = 0; i < count; ++i)
            samples.append(QRandomGenerator::global()->bounded(1000));
        AudioController controller;
        IntervalConvertor interval;
        AudioCutter cutter(QStringLiteral("/nonexistent.mp3"), 0, {}, {});
        cutter.setTrackReady(true);
        SelectWaveform area({&controller, &interval, &cutter, {}, {}, 0, {}});
        area.resize(1280, 140);
        area.setSamples(samples);
        controller.setDuration(seconds(300));
        controller.setWidth(1280);
        controller.setPositionTime(seconds(100));
        QImage target(1280, 140, QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer clock;
        clock.start();
        // Timed apart from the ticks, so any work done once for new samples or a new size shows
        // here and not in their median.
        area.render(&target);
        const double first = double(clock.nsecsElapsed()) / 1e6;
        std::vector<double> ticks;
        for (int i = 0; i < 200; ++i) {
            // The position moves before the clock restarts, so a tick's figure holds the painting
            // alone.
            controller.offsetTime(100);
            clock.restart();
            area.render(&target);
            ticks.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("waveform paint at 1280 px, %d samples: first frame %.2f ms, each tick %.3f ms "
                    "(median of 200)\n",
                    count, first, median(ticks));
    }
}
} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when the platform plugin is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    // QDir::temp() follows TMPDIR, so the cuts and downloads of the benchmarks land in this
    // directory and go with it when main returns. It is set after the directory itself was made.
    qputenv("TMPDIR", temp.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(temp.path()).filePath(QStringLiteral("cache")).toUtf8());
    const QString track = QDir(temp.path()).filePath(QStringLiteral("Bench_1.mp3"));
    // 300 s matches the 300000 ms handed to the cutters.
    if (!makeMp3(track, 300)) {
        std::fprintf(stderr, "could not make the test track with ffmpeg\n");
        return 1;
    }
    // An empty sink keeps log lines out of the printed figures.
    logger().setSink([](const QString &) {});
    benchCut(track);
    benchDownload(track);
    const double alone = cpuWhilePlaying(track, false);
    const double shown = cpuWhilePlaying(track, true);
    std::printf("CPU while a track plays: %.2f %% of a core with the panel shown, %.2f %% for the "
                "player alone, panel adds %.2f %% (goal < 2 %%)\n",
                shown, alone, shown - alone);
    benchPaint();
    return 0;
}
