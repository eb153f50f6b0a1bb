// The player's flows over real files, processes and sockets: FFmpeg cuts (newest wins, exact
// frames, one file per selection, source tags, failures), the selection gestures that start
// them, the edit copy's background download against the reference service's fault injector and
// its retry, the streaming panel's setup and its fallback when no signed address comes, the
// download button's free names, and the download statistics guard.

#include "await_task.h"
#include "fake_http_server.h"
#include "player_support.h"
#include "reference_service.h"
#include "scoped_language.h"

#include "core/platform/client_cache.h"
#include "core/services/account.h"
#include "core/services/download_stats_guard.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/widgets/appbar/hint_bubble.h"
#include "l10n/app_localizations.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/download_button.h"
#include "feature/presentation/widgets/shower_waveform/download_status_layer.h"
#include "feature/presentation/bloc/player/edit_copy_download.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"
#include "feature/presentation/widgets/shower_waveform/widget_streming.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include "test_main.h"

using namespace std::chrono;

namespace {
bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return done();
}

// Answers every connection with a 200 whose body has no announced length: it ends when the
// connection closes.
class UnsizedServer : public QTcpServer {
public:
    QByteArray body;
    int requests = 0;
    UnsizedServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
};
// Answers every request with the head of a long body, then holds the rest: a track that
// cannot sound yet.
class HoldingServer : public QTcpServer {
public:
    HoldingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
                });
            }
        });
    }
};
} // namespace

class TestPlayerFlow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_temp;
    QString m_tone;
    std::unique_ptr<ReferenceService> m_service;

    QString temp(const QString &name) const { return QDir(m_temp.path()).filePath(name); }
    // Where the client keeps an edit copy of this name.
    static QString track(const QString &name)
    {
        return QDir(ClientCache::folder(ClientCache::Area::tracks)).filePath(name);
    }

    ReferenceService &service()
    {
        if (!m_service) {
            m_service = std::make_unique<ReferenceService>(ReferenceService::Options{true, 3, {}});
            if (!m_service->start())
                qFatal("reference service: %s", qPrintable(m_service->errorString()));
        }
        Account::instance().setSession(QString::fromUtf8(m_service->login()));
        qputenv("KORVALUNE_API_BASE", m_service->baseUrl().toString().toUtf8());
        return *m_service;
    }

    // A cutter over the tone, ready for cutting.
    std::unique_ptr<AudioCutter> readyCutter()
    {
        auto cutter = std::make_unique<AudioCutter>(m_tone, 20000, QStringLiteral(".wav"),
                                                    QStringLiteral("Tone"));
        cutter->setTrackReady(true);
        return cutter;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Every temporary file of the code under test lands here.
        qputenv("TMPDIR", m_temp.path().toUtf8());
        // And every file of its own cache.
        qputenv("XDG_CACHE_HOME", temp(QStringLiteral("cache")).toUtf8());
        m_tone = temp(QStringLiteral("Tone_1.wav"));
        QVERIFY2(makeTone(m_tone, 20), "ffmpeg beside the test program could not make a tone");
    }

    void cleanup()
    {
        AudioCutter::setFfmpegPathOverride({});
        DownloadStatsGuard::instance().resetForTests();
    }

    void newestCutWins()
    {
        LogCapture log;
        auto cutter = readyCutter();
        QSignalSpy ready(cutter.get(), &AudioCutter::cutReadyChanged);
        auto first = cutter->cutAudio(seconds(1), seconds(3));
        auto second = cutter->cutAudio(seconds(5), milliseconds(9500));
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QVERIFY(cutter->isCutReady());
        QCOMPARE(QFileInfo(*cutter->fileCut()).fileName(),
                 QStringLiteral("Tone_1_00-05.000-00-09.500.wav"));
        QCOMPARE(QFileInfo(*cutter->fileCut()).absolutePath(),
                 ClientCache::folder(ClientCache::Area::cuts));
        QCOMPARE(cutter->cutPath(), *cutter->fileCut());
        QVERIFY(log.contains(QStringLiteral("Discarding stale cut result for request 1 (current is 2)")));
        QVERIFY(qAbs(probeSeconds(*cutter->fileCut()) - 4.5) < 0.001);
        // End before start runs nothing.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 awaitTask(cutter->cutAudio(seconds(3), seconds(1))));
        QCOMPARE(cutter->cutRequestId(), 2);
    }

    // The cut holds exactly the selected frames, decoded and trimmed by samples: its length is
    // the selection's to the frame and its first frame is the source's at the start. It says
    // where it comes from in its own tags.
    void cutIsExactAndCarriesItsSource_data()
    {
        QTest::addColumn<QString>("source");
        // How far a sample may differ: a lossless source comes back bit for bit; a decoded
        // one is rounded once more on its way through 24 bits.
        QTest::addColumn<int>("tolerance");
        QTest::newRow("wav") << QStringLiteral("Ramp_5.wav") << 0;
        // A compressed source: packets of 1152 frames and an encoder delay.
        QTest::newRow("mp3") << QStringLiteral("Ramp_6.mp3") << 1;
    }
    void cutIsExactAndCarriesItsSource()
    {
        QFETCH(QString, source);
        QFETCH(int, tolerance);
        const QString path = temp(source);
        if (!QFile::exists(path))
            QVERIFY(makeRamp(path, 60));
        AudioCutter cutter(path, 60000, QFileInfo(path).suffix(), QStringLiteral("Ramp"));
        cutter.setTrackReady(true);
        ClipSource clip{QStringLiteral("Ночной город"), QStringLiteral("Northern Library"), 77,
                        QStringLiteral("http://127.0.0.1:8765/v1/soundtrack/5"),
                        QStringLiteral("Korvalune licence, catalogue track 77")};
        cutter.setSource(clip);
        awaitTask(cutter.cutAudio(milliseconds(21500), milliseconds(43250)));
        const QString cut = *cutter.fileCut();
        QVERIFY(cut.endsWith(QStringLiteral("_00-21.500-00-43.250.wav")));

        const QByteArray whole = decodeFrames(path);
        const QByteArray clipFrames = decodeFrames(cut);
        constexpr int kFrameBytes = 2 * 2; // stereo, 16-bit as decoded here
        QCOMPARE(clipFrames.size(), qsizetype(48000) * 21750 / 1000 * kFrameBytes);
        const qsizetype at = qsizetype(48000) * 21500 / 1000 * kFrameBytes;
        QVERIFY(whole.size() >= at + clipFrames.size());
        const int first = largestSampleDifference(clipFrames.left(4800 * kFrameBytes),
                                                  whole.mid(at, 4800 * kFrameBytes));
        const int last = largestSampleDifference(
            clipFrames.right(4800 * kFrameBytes),
            whole.mid(at + clipFrames.size() - 4800 * kFrameBytes, 4800 * kFrameBytes));
        QVERIFY2(first >= 0 && first <= tolerance, qPrintable(QString::number(first)));
        QVERIFY2(last >= 0 && last <= tolerance, qPrintable(QString::number(last)));
        // One frame off would differ by far more than the rounding: the ramps step each frame.
        QVERIFY(largestSampleDifference(clipFrames.left(4800 * kFrameBytes),
                                        whole.mid(at + kFrameBytes, 4800 * kFrameBytes))
                > 100);

        const QJsonObject tags = probeTags(cut);
        QCOMPARE(tags.value(QStringLiteral("title")).toString(), clip.title);
        QCOMPARE(tags.value(QStringLiteral("album")).toString(), clip.library);
        QCOMPARE(tags.value(QStringLiteral("copyright")).toString(), clip.licence);
        QVERIFY(tags.value(QStringLiteral("comment")).toString().contains(QStringLiteral("track 77")));
        QVERIFY(tags.value(QStringLiteral("comment")).toString().contains(clip.link));
        // FFmpeg reads the broadcast description back as a comment, under the list's own:
        // the chunk is read here as an editing program reads it.
        QVERIFY(bextDescription(cut).contains(clip.library.toUtf8()));
        QVERIFY(bextDescription(cut).contains("track 77"));
    }

    // A selection always gives the same file, made once: an editing project may already hold
    // it, so it is never rewritten. Another selection gets another name.
    void sameSelectionGivesTheSameFile()
    {
        LogCapture log;
        auto cutter = readyCutter();
        awaitTask(cutter->cutAudio(seconds(2), seconds(4)));
        const QString path = *cutter->fileCut();
        const QByteArray made = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const QDateTime written = QFileInfo(path).lastModified();
        awaitTask(cutter->cutAudio(milliseconds(2400), milliseconds(4100)));
        const QString other = *cutter->fileCut();
        QVERIFY(other != path);
        QVERIFY(qAbs(probeSeconds(other) - 1.7) < 0.001);
        // Sub-millisecond differences name (and hold) the same clip.
        awaitTask(cutter->cutAudio(microseconds(2000200), microseconds(3999900)));
        QCOMPARE(*cutter->fileCut(), path);
        QCOMPARE(log.count(QStringLiteral("FFmpeg args: ")), 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), made);
        QCOMPARE(QFileInfo(path).lastModified(), written);
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    // The download button's copy never replaces one the user has: the second takes " (2)".
    void downloadingTwiceKeepsBoth()
    {
        auto cutter = readyCutter();
        QTemporaryDir downloads;
        const QString kept = QDir(downloads.path()).filePath(QStringLiteral("Tone.wav"));
        QFile mine(kept);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own file");
        mine.close();
        const QString first = cutter->createSnippet(downloads.path());
        const QString second = cutter->createSnippet(downloads.path());
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("Tone (2).wav"));
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("Tone (3).wav"));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("the user's own file"));
        QCOMPARE(QFileInfo(second).size(), QFileInfo(m_tone).size());
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files).size(), 3);
    }

    void failedCutClearsTheSelection_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reported");
        QTest::newRow("missing") << temp(QStringLiteral("no-such-ffmpeg"))
                                 << QStringLiteral("Report: cutAudio failed: ");
        QTest::newRow("exits non-zero") << QStringLiteral("/bin/false")
                                        << QStringLiteral(
                                               "Report: cutAudio failed: FFmpeg failed with exit code 1");
    }
    void failedCutClearsTheSelection()
    {
        QFETCH(QString, program);
        QFETCH(QString, reported);
        LogCapture log;
        AudioCutter::setFfmpegPathOverride(program);
        auto cutter = readyCutter();
        AudioController controller;
        IntervalConvertor interval;
        bool paused = false;
        SelectWaveform area({&controller, &interval, cutter.get(), [&] { paused = true; },
                             QStringLiteral("Tone"), 1, {}});
        area.resize(1000, 140);
        controller.setDuration(seconds(20));
        interval.setDuration(seconds(20));
        interval.setWidth(1000);
        QSignalSpy failed(&area, &SelectWaveform::cutFailed);
        area.panUpdate({100, 50});
        area.panUpdate({300, 60});
        QVERIFY(interval.isSelect());
        area.panEnd();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QVERIFY(log.contains(reported));
        QVERIFY(log.contains(QStringLiteral("Error during audio cutting: ")));
        QVERIFY(!interval.isSelect());
        QVERIFY(!cutter->isCutReady());
        QVERIFY(!paused);
    }

    void gesturesSelectCutAndPause()
    {
        auto cutter = readyCutter();
        AudioController controller;
        IntervalConvertor interval;
        int pauses = 0;
        SelectWaveform area({&controller, &interval, cutter.get(), [&] { ++pauses; },
                             QStringLiteral("Tone"), 1, {}});
        area.resize(1000, 140);
        controller.setDuration(seconds(20));
        controller.setWidth(1000);
        interval.setDuration(seconds(20));
        interval.setWidth(1000);
        // Counted rather than awaited: a selection cut before is reused at once.
        QSignalSpy finished(&area, &SelectWaveform::cutFinished);

        // A drag leaving the area keeps its last position inside as the end.
        area.panUpdate({100, 50});
        area.panUpdate({250, 50});
        area.panUpdate({1200, 50});
        QCOMPARE(interval.endX(), 250.0);
        area.panEnd();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(pauses, 1);
        QVERIFY(cutter->isCutReady());
        QVERIFY(qAbs(probeSeconds(*cutter->fileCut()) - 3.0) < 0.1);
        // A drag starting inside the selection leaves it alone.
        area.panUpdate({200, 50});
        area.panUpdate({600, 50});
        QCOMPARE(interval.endX(), 250.0);
        area.panEnd();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);

        // A click inside keeps the selection for the playhead move, the completed click clears.
        area.tapDown({150, 50});
        QVERIFY(interval.isSelect());
        area.tapUp({150, 50});
        QCOMPARE(*controller.positionTime(), microseconds(seconds(3)));
        area.tap();
        QVERIFY(!interval.isSelect());
        // Escape does nothing without a selection; a double click takes the visible part.
        area.clearSelection();
        area.doubleTap();
        QCOMPARE(interval.startX(), 0.0);
        QCOMPARE(interval.endX(), 1000.0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        QVERIFY(qAbs(probeSeconds(*cutter->fileCut()) - 20.0) < 0.2);
    }

    // The playhead, the selection and the badges are only painted; a screen reader hears them
    // through the area's accessible name and description.
    void waveformTellsAScreenReaderWhatIsPainted()
    {
        const ScopedLanguage english(QStringLiteral("en"));
        auto cutter = readyCutter();
        AudioController controller;
        IntervalConvertor interval;
        SelectWaveform area({&controller, &interval, cutter.get(), [] {}, QStringLiteral("Tone"),
                             1, {}});
        area.resize(1000, 140);
        controller.setDuration(seconds(20));
        controller.setWidth(1000);
        interval.setDuration(seconds(20));
        interval.setWidth(1000);
        area.setTrackLength(seconds(20));
        QSignalSpy finished(&area, &SelectWaveform::cutFinished);

        area.grab();
        QCOMPARE(area.accessibleName(), QStringLiteral("Waveform, Tone"));
        QCOMPARE(area.accessibleDescription(),
                 QStringLiteral("Playback position 0:00/0:20, nothing selected"));
        area.panUpdate({100, 50});
        area.panUpdate({250, 50});
        area.grab();
        QCOMPARE(area.accessibleDescription(),
                 QStringLiteral("Playback position 0:00/0:20, Selection 0:02–0:05, ")
                     + SelectWaveform::preparingText());
        area.panEnd();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        area.grab();
        QCOMPARE(area.accessibleDescription(),
                 QStringLiteral("Playback position 0:00/0:20, Selection 0:02–0:05"));
    }

    void panelTransportAndClock()
    {
        LogCapture log;
        FakeAudioPlayer player;
        auto cutter = readyCutter();
        PlayerWidget::Inputs inputs;
        inputs.player = &player;
        inputs.samples = QList<double>{1, 4, 2, 8, 3};
        inputs.cutter = cutter.get();
        inputs.title = QStringLiteral("Tone");
        inputs.autoPlay = true;
        SoundEntity sound;
        sound.duration = seconds(187);
        inputs.sound = sound;
        auto panel = std::make_unique<PlayerWidget>(std::move(inputs));
        panel->resize(1000, 200);
        panel->show();
        // Auto-play after the first frame, from zero: no seek.
        QTRY_COMPARE(player.calls, QStringList{QStringLiteral("resume")});
        QCOMPARE(panel->timeLabel()->text(), QStringLiteral("|  |  | 03:07 |"));
        QVERIFY(!panel->stopButton()->isEnabled() && panel->playButton()->isEnabled()
                && !panel->pauseButton()->isEnabled());

        player.report(AudioPlayer::State::playing);
        QVERIFY(panel->stopButton()->isEnabled() && !panel->playButton()->isEnabled()
                && panel->pauseButton()->isEnabled());
        // The playhead is where the player says the sound is; no clock of the panel's own moves it.
        QTest::qWait(250);
        QCOMPARE(*panel->controller().positionTime(), microseconds(0));
        Q_EMIT player.positionChanged(seconds(2));
        QCOMPARE(*panel->controller().positionTime(), microseconds(seconds(2)));
        QCOMPARE(panel->timeLabel()->text(), QStringLiteral("|  | 00:02 | 03:07 |"));
        Q_EMIT player.durationChanged(milliseconds(190000));
        QCOMPARE(*panel->interval().first().duration(), microseconds(seconds(190)));

        // Space pauses while playing; Play after a pause seeks back to the playhead first.
        QTest::keyClick(panel.get(), Qt::Key_Space);
        QCOMPARE(player.calls.last(), QStringLiteral("pause"));
        player.report(AudioPlayer::State::paused);
        player.failSeek = true;
        player.calls.clear();
        panel->playButton()->click();
        QCOMPARE(player.calls, (QStringList{QStringLiteral("seek 2000"), QStringLiteral("resume")}));
        QVERIFY(log.contains(QStringLiteral("Report: Seek failed: not seekable")));

        // Stop returns the playhead to zero; the end of the track too.
        panel->stopButton()->click();
        QCOMPARE(panel->controller().positionTime(), std::optional<microseconds>(0));
        player.report(AudioPlayer::State::playing);
        Q_EMIT player.positionChanged(milliseconds(100));
        Q_EMIT player.playbackCompleted();
        QCOMPARE(panel->controller().positionTime(), std::optional<microseconds>(0));
        QVERIFY(panel->playButton()->isEnabled());

        // Zoom by the slider's rule and the handle's bounds.
        panel->applyScale(2.0);
        QCOMPARE(panel->scale(), 2.0);
        QCOMPARE(panel->interval().first().scale(), 2.0);
        panel->setWaveformHeight(1000);
        QCOMPARE(panel->waveformHeight(), 420);

        // The panel that goes away stops the player.
        player.calls.clear();
        panel.reset();
        QCOMPARE(player.calls, QStringList{QStringLiteral("stop")});
    }

    void panelWithoutSamplesDisablesTransport()
    {
        FakeAudioPlayer player;
        PlayerWidget::Inputs inputs;
        inputs.player = &player;
        inputs.autoPlay = true;
        PlayerWidget panel(std::move(inputs));
        panel.show();
        QTest::qWait(50);
        QVERIFY(player.calls.isEmpty() || player.calls == QStringList{QStringLiteral("stop")});
        QVERIFY(!panel.playButton()->isEnabled());
        QVERIFY(!panel.selectWaveform());
        // Nothing chosen yet: only the bar, and the page keeps its focus.
        QVERIFY(panel.isIdle());
        QVERIFY(panel.focusWidget() != &panel);
        QCOMPARE(panel.focusPolicy(), Qt::NoFocus);
        QVERIFY2(panel.sizeHint().height() < PlayerWidget::kMinHeight,
                 qPrintable(QString::number(panel.sizeHint().height())));

        // A track on its way gets the full panel, which takes the keys at once.
        PlayerWidget::Inputs loading;
        loading.player = &player;
        loading.placeholder = new QLabel(QStringLiteral("Loading"));
        PlayerWidget busy(std::move(loading));
        busy.show();
        QVERIFY(QTest::qWaitForWindowExposed(&busy));
        QVERIFY(!busy.isIdle());
        QVERIFY(busy.sizeHint().height() >= PlayerWidget::kInitialHeight);
        QTRY_COMPARE(busy.focusWidget(), &busy);
    }

    // The info button shows the player's four group hints as bubbles inside the window (above
    // the bar, which sits along the window's bottom), and hides them again.
    void playerHintsFollowTheInfoButton()
    {
        JustTooltipControllers::resetForTests();
        FakeAudioPlayer player;
        auto cutter = readyCutter();
        QWidget window;
        window.resize(1000, 600);
        PlayerWidget::Inputs inputs;
        inputs.player = &player;
        inputs.samples = QList<double>{1, 4, 2, 8, 3};
        inputs.cutter = cutter.get();
        auto *panel = new PlayerWidget(std::move(inputs), &window);
        panel->setGeometry(0, 400, 1000, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        JustTooltipControllers::instance().onPressed();
        const QList<std::pair<int, L10n::Key>> hints{
            {JustTooltipControllers::kPlayerTransport, L10n::playerTransport},
            {JustTooltipControllers::kPlayerVolume, L10n::playerVolume},
            {JustTooltipControllers::kPlayerSpeed, L10n::playerSpeed},
            {JustTooltipControllers::kPlayerScale, L10n::playerScale}};
        for (const auto &[controller, key] : hints) {
            auto *bubble = window.findChild<HintBubble *>(QStringLiteral("hint%1").arg(controller));
            QVERIFY2(bubble, qPrintable(QString::number(controller)));
            QVERIFY(bubble->isVisible());
            QCOMPARE(bubble->text(), l10n(key));
            QVERIFY2(window.rect().contains(bubble->geometry()),
                     qPrintable(QStringLiteral("hint %1 at %2,%3")
                                    .arg(controller)
                                    .arg(bubble->x())
                                    .arg(bubble->y())));
        }
        JustTooltipControllers::instance().onPressed();
        for (const auto &[controller, key] : hints) {
            auto *bubble = window.findChild<HintBubble *>(QStringLiteral("hint%1").arg(controller));
            QTRY_VERIFY(!bubble->isVisible());
        }
    }

    void nothingIsSelectedBeforeTheCopyIsReady()
    {
        AudioCutter cutter(m_tone, 20000, QStringLiteral(".wav"), QStringLiteral("Tone"));
        AudioController controller;
        IntervalConvertor interval;
        SelectWaveform area({&controller, &interval, &cutter, {}, QStringLiteral("Tone"), 1, {}});
        area.resize(1000, 140);
        interval.setDuration(seconds(20));
        interval.setWidth(1000);
        area.doubleTap();
        QVERIFY(area.busyMessageShowing());
        area.panUpdate({100, 50});
        area.panUpdate({300, 50});
        QVERIFY(!interval.isSelect());
        QCOMPARE(cutter.cutRequestId(), 0);
    }

    void editCopyDownload_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("report");
        QTest::newRow("complete") << QJsonObject() << true << QString();
        QTest::newRow("server error")
            << QJsonObject{{"path", "/v1/soundtrack/*/load"}, {"status", 500}, {"body", "boom"}}
            << false << QStringLiteral("Background track download failed: HTTP 500");
        QTest::newRow("body cut off")
            << QJsonObject{{"path", "/v1/soundtrack/*/load"}, {"cut_after", 1000}} << false
            << QStringLiteral("Background track download error: ");
    }
    void editCopyDownload()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, ready);
        QFETCH(QString, report);
        ReferenceService &svc = service();
        svc.clearFaults();
        if (!fault.isEmpty())
            QVERIFY(svc.addFault(fault));
        LogCapture log;
        const QString path = temp(QStringLiteral("copy_%1.wav").arg(QTest::currentDataTag()));
        AudioCutter cutter(path, 0, QStringLiteral("wav"), QStringLiteral("copy"));
        EditCopyDownload download;
        download.start(svc.baseUrl().resolved(QUrl(QStringLiteral("v1/soundtrack/1/load"))), path,
                       &cutter);
        QVERIFY(waitFor([&] { return cutter.isTrackReady() || cutter.downloadFailed(); }));
        QCOMPARE(cutter.isTrackReady(), ready);
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        if (ready) {
            QCOMPARE(cutter.downloadProgress(), 1.0);
            QCOMPARE(cutter.downloadEta(), std::optional<seconds>(0));
            QCOMPARE(QFileInfo(path).size(), cutter.downloadedBytes());
            QVERIFY(probeSeconds(path) > 0);
        } else {
            // Nothing half-written takes the final name.
            QVERIFY(!QFile::exists(path));
            QVERIFY(log.contains(QStringLiteral("Report: ") + report));
        }
        svc.clearFaults();
    }

    void switchingTracksMidDownloadReportsNothing()
    {
        ReferenceService &svc = service();
        QVERIFY(svc.addFault(QJsonObject{{"path", "/v1/soundtrack/*/load"}, {"delay_ms", 1500}}));
        LogCapture log;
        const QString path = temp(QStringLiteral("switched.wav"));
        auto cutter = std::make_unique<AudioCutter>(path, 0, QString(), QStringLiteral("s"));
        EditCopyDownload download;
        download.start(svc.baseUrl().resolved(QUrl(QStringLiteral("v1/soundtrack/1/load"))), path,
                       cutter.get());
        QTRY_VERIFY(QFile::exists(path + QStringLiteral(".part")));
        cutter->dispose();
        download.cancel();
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        QTest::qWait(2500);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        QVERIFY(!log.contains(QStringLiteral("Report: ")));
        QVERIFY(!cutter->downloadFailed());
        svc.clearFaults();
    }

    void bodyWithoutLength()
    {
        UnsizedServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QFile tone(m_tone);
        QVERIFY(tone.open(QIODevice::ReadOnly));
        server.body = tone.readAll();
        const QString path = temp(QStringLiteral("unsized.wav"));
        AudioCutter cutter(path, 0, QStringLiteral("wav"), QStringLiteral("u"));
        // Without a length no share can be told until the end sets it whole.
        int partialShares = 0;
        connect(&cutter, &AudioCutter::downloadChanged, this, [&] {
            if (cutter.downloadProgress() > 0 && cutter.downloadProgress() < 1)
                ++partialShares;
        });
        EditCopyDownload download;
        download.start(QUrl(QStringLiteral("http://127.0.0.1:%1/load").arg(server.serverPort())),
                       path, &cutter);
        QVERIFY(waitFor([&] { return cutter.isTrackReady() || cutter.downloadFailed(); }));
        QVERIFY(cutter.isTrackReady());
        QCOMPARE(partialShares, 0);
        QCOMPARE(cutter.downloadedBytes(), server.body.size());
        QCOMPARE(cutter.downloadProgress(), 1.0);
        QCOMPARE(QFileInfo(path).size(), server.body.size());
    }

    // The player hears the edit copy as it arrives (one fetch); a copy already here plays
    // without any request; a new track silences the previous one before anything else.
    void streamingPlaysTheEditCopy()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        QFile tone(m_tone);
        QVERIFY(tone.open(QIODevice::ReadOnly));
        const QByteArray audio = tone.readAll();
        server.enqueue("GET", "/v1/soundtrack/42/load", FakeHttpServer::Response::text(audio));

        auto repository = std::make_shared<ImmediateSoundtrackRepository>();
        repository->answer.id = 42;
        repository->answer.title = QStringLiteral("Night: Drive?");
        repository->answer.ext = QStringLiteral("wav");
        repository->answer.waveform = {1, 5, 3, 8, 2};
        SoundtrackBloc bloc(std::make_shared<GetSoundtrack>(repository));
        FakeAudioPlayer player;
        StreamingAudio streaming(&player, &bloc, nullptr);
        SoundEntity sound;
        sound.id = 9;
        sound.duration = seconds(20);
        sound.track.id = 42;
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QVERIFY(streaming.panel() && streaming.panel()->selectWaveform());
        const QString copy = track(QStringLiteral("Night_ Drive__42.wav"));
        QCOMPARE(streaming.cutter()->trackPath(), copy);
        QTRY_COMPARE_WITH_TIMEOUT(player.sources.size(), 1, 15000);
        QCOMPARE(player.sources.first(), QUrl::fromLocalFile(copy + QStringLiteral(".part")));
        QTRY_VERIFY_WITH_TIMEOUT(streaming.cutter()->isTrackReady(), 15000);
        QCOMPARE(QFileInfo(copy).size(), audio.size());
        for (const auto &request : server.requests())
            QVERIFY2(!request.path.endsWith("/stream-url"), request.path.constData());

        // The same track again: a fresh panel, but no new source and no download again.
        const int requests = server.requests().size();
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QTest::qWait(300);
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(player.sources.size(), 1);

        // Another track whose edit copy is already here: the copy itself, and no request. The
        // previous track is cleared before anything, so a resume meanwhile plays nothing old.
        QFile::copy(m_tone, track(QStringLiteral("Other_43.wav")));
        repository->answer.id = 43;
        repository->answer.title = QStringLiteral("Other");
        sound.track.id = 43;
        player.calls.clear();
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QVERIFY(streaming.cutter()->isTrackReady());
        QTRY_COMPARE(player.sources.size(), 2);
        QCOMPARE(player.sources.last(), QUrl::fromLocalFile(track(QStringLiteral("Other_43.wav"))));
        const qsizetype cleared = player.calls.indexOf(QStringLiteral("clear"));
        QVERIFY2(cleared >= 0 && cleared < player.calls.lastIndexOf(QStringLiteral("source")),
                 qPrintable(player.calls.join(QLatin1Char(' '))));
        QCOMPARE(server.requests().size(), requests);
    }

    // A failed edit copy shows its badge above everything on the waveform; a click or Enter
    // on it fetches the copy again, and so does picking the track again.
    void failedEditCopyIsRetried()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        QFile tone(m_tone);
        QVERIFY(tone.open(QIODevice::ReadOnly));
        const QByteArray audio = tone.readAll();
        const auto loads = [&server] {
            int n = 0;
            for (const auto &request : server.requests())
                n += request.path == "/v1/soundtrack/44/load" ? 1 : 0;
            return n;
        };
        server.enqueue("GET", "/v1/soundtrack/44/load", FakeHttpServer::Response::withStatus(500));
        auto repository = std::make_shared<ImmediateSoundtrackRepository>();
        repository->answer.id = 44;
        repository->answer.title = QStringLiteral("Retry");
        repository->answer.ext = QStringLiteral("wav");
        repository->answer.waveform = {1, 5, 3, 8, 2};
        SoundtrackBloc bloc(std::make_shared<GetSoundtrack>(repository));
        FakeAudioPlayer player;
        StreamingAudio streaming(&player, &bloc, nullptr);
        SoundEntity sound;
        sound.duration = seconds(20);
        sound.track.id = 44;
        const auto badgeShown = [&] {
            SelectWaveform *area = streaming.panel()->selectWaveform();
            return area && area->failureBadge() && !area->failureBadge()->isHidden()
                   && area->isFailureShown()
                   && (!area->statusLayer() || area->statusLayer()->isHidden());
        };

        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QTRY_VERIFY_WITH_TIMEOUT(streaming.cutter()->downloadFailed(), 15000);
        QVERIFY(badgeShown());
        QCOMPARE(loads(), 1);

        server.enqueue("GET", "/v1/soundtrack/44/load", FakeHttpServer::Response::text(audio));
        QTest::keyClick(streaming.panel()->selectWaveform()->failureBadge(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(streaming.cutter() && streaming.cutter()->isTrackReady(), 15000);
        QCOMPARE(loads(), 2);
        QVERIFY(!badgeShown());

        // Asked for afresh, it fails this time; a pick of the same track tries once more.
        server.enqueue("GET", "/v1/soundtrack/44/load", FakeHttpServer::Response::withStatus(503));
        streaming.retryTrack();
        QTRY_VERIFY_WITH_TIMEOUT(streaming.cutter() && streaming.cutter()->downloadFailed(), 15000);
        QCOMPARE(loads(), 3);
        server.enqueue("GET", "/v1/soundtrack/44/load", FakeHttpServer::Response::text(audio));
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QTRY_VERIFY_WITH_TIMEOUT(streaming.cutter() && streaming.cutter()->isTrackReady(), 15000);
        QCOMPARE(loads(), 4);
        // A pick of a track whose copy is fine fetches nothing.
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QTest::qWait(200);
        QCOMPARE(loads(), 4);
    }

    // While the new track cannot sound yet, the main player plays nothing: not the previous
    // track, and no listen counts.
    void nothingPlaysUntilTheNewTrackSounds()
    {
        HoldingServer slow;
        QVERIFY(slow.listen(QHostAddress::LocalHost, 0));
        qputenv("KORVALUNE_API_BASE",
                QStringLiteral("http://127.0.0.1:%1/").arg(slow.serverPort()).toUtf8());
        DeckAudioPlayer player;
        QSignalSpy heard(&player, &AudioPlayer::firstFrameAudible);
        awaitTask(player.setSource(QUrl::fromLocalFile(m_tone)));
        player.resume();

        auto repository = std::make_shared<ImmediateSoundtrackRepository>();
        repository->answer.id = 77;
        repository->answer.title = QStringLiteral("Slow");
        repository->answer.waveform = {1, 2, 3};
        SoundtrackBloc bloc(std::make_shared<GetSoundtrack>(repository));
        StreamingAudio streaming(&player, &bloc, nullptr);
        SoundEntity sound;
        sound.duration = seconds(20);
        sound.track.id = 77;
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        player.resume();
        QCOMPARE(player.deck().state(), AudioDeck::State::loading);
        QTest::qWait(300);
        QVERIFY(player.state() != AudioPlayer::State::playing);
        QCOMPARE(player.deck().state(), AudioDeck::State::loading);
        QCOMPARE(heard.count(), 0);
        QVERIFY(streaming.panel()->selectWaveform()->statusLayer());
    }

    // A file that is missing (the service answers 404) or is no audio shows one readable
    // failure, and the playhead stays where it was.
    void unplayableTrackShowsOneFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray("Not Found");
        QTest::newRow("not audio") << 200 << QByteArray("<html>this is no audio</html>");
    }
    void unplayableTrackShowsOneFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        FakeHttpServer::Response response = FakeHttpServer::Response::text(body);
        response.status = status;
        server.enqueue("GET", "/v1/soundtrack/55/load", response);
        auto repository = std::make_shared<ImmediateSoundtrackRepository>();
        repository->answer.id = 55;
        repository->answer.title = QStringLiteral("Broken %1").arg(status);
        repository->answer.waveform = {1, 5, 3};
        SoundtrackBloc bloc(std::make_shared<GetSoundtrack>(repository));
        DeckAudioPlayer player;
        StreamingAudio streaming(&player, &bloc, nullptr);
        SoundEntity sound;
        sound.duration = seconds(20);
        sound.track.id = 55;
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        PlayerWidget *panel = streaming.panel();
        QVERIFY(panel && panel->selectWaveform());
        panel->play();
        QTRY_VERIFY_WITH_TIMEOUT(panel->selectWaveform()->isFailureShown(), 10000);
        // The download's failure can show before the decoder has found the file short.
        QTRY_VERIFY_WITH_TIMEOUT(player.hasFailed(), 5000);
        // One badge: the download's status pill gives way to it.
        const auto *layer = panel->selectWaveform()->statusLayer();
        QVERIFY(!layer || !layer->isVisible() || streaming.cutter()->downloadFailed());
        QTest::qWait(300);
        QCOMPARE(*panel->controller().positionTime(), microseconds(0));
        QVERIFY(player.state() != AudioPlayer::State::playing);
    }

    // The length shown is the decoded length, not the catalogue's.
    void lengthShownIsTheDecodedLength()
    {
        const QString copy = track(QStringLiteral("Long_88.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                     {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:sample_rate=44100:duration=318"),
                      copy});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        auto repository = std::make_shared<ImmediateSoundtrackRepository>();
        repository->answer.id = 88;
        repository->answer.title = QStringLiteral("Long");
        repository->answer.ext = QStringLiteral("mp3");
        repository->answer.waveform = {1, 5, 3};
        SoundtrackBloc bloc(std::make_shared<GetSoundtrack>(repository));
        DeckAudioPlayer player;
        StreamingAudio streaming(&player, &bloc, nullptr);
        SoundEntity sound;
        sound.duration = seconds(315); // the catalogue says 5:15
        sound.track.id = 88;
        awaitTask(bloc.add(SoundtrackEventExt{sound}));
        QVERIFY(streaming.cutter()->isTrackReady());
        QTRY_VERIFY_WITH_TIMEOUT(
            streaming.panel()->timeLabel()->text().endsWith(QStringLiteral("05:18 |")), 10000);
    }

    void downloadStatisticCountedOnce()
    {
        auto cutter = readyCutter();
        awaitTask(cutter->cutAudio(seconds(1), seconds(2)));
        IntervalConvertor interval;
        int sent = 0;
        bool fail = true;
        StatisticsSender send = [&](QueryParamsStats params) -> QCoro::Task<VoidOutcome> {
            ++sent;
            if (params.kind != QueryParamsStats::kDownload || params.id != 5)
                co_return VoidOutcome(ServerFailure(QStringLiteral("wrong")));
            if (fail)
                co_return VoidOutcome(ServerFailure(QStringLiteral("nope")));
            co_return Unit{};
        };
        LogCapture log;
        auto dragOnce = [&] {
            auto item = selectionDragItem(cutter.get(), interval, QStringLiteral("Tone"), 5, send);
            QVERIFY(item);
            item->onSessionEnd();
            QTest::qWait(50);
        };
        dragOnce(); // refused: forgotten, so the next drag counts again
        QVERIFY(log.contains(QStringLiteral("Statistics not registered (drag-out): ")));
        fail = false;
        dragOnce();
        dragOnce();
        QCOMPARE(sent, 2);
        // Without a cut file there is nothing to drag.
        AudioCutter empty(m_tone, 0, {}, {});
        QVERIFY(!selectionDragItem(&empty, interval, {}, 5, send));
        QVERIFY(log.contains(
            QStringLiteral("Drag-out attempted with fileCut == null (isCutReady=false)")));
    }
};

static int runPlayerFlowTest(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestPlayerFlow test;
    return QTest::qExec(&test, argc, argv);
}

KV_TEST_ENTRY(runPlayerFlowTest)

#include "tst_player_flow.moc"
