// A real drag-out under an X server: the selection's cut is dragged by the pointer (driven with
// xdotool) into another program's window over XDND, and what arrives there is an audio file of
// the selected length under the suggested name; the statistic goes out once.

#include "await_task.h"
#include "player_support.h"

#include "core/services/download_stats_guard.h"
#include "core/platform/client_cache.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/position_convertor.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

using namespace std::chrono;

// Three processes take part: this one owns the source window and the drag, kv_drop_target receives
// the file and prints its path, and xdotool moves the real pointer between them. This process has
// to keep handling events meanwhile, so the test polls with QTRY macros rather than blocking.
class TestPlayerDragOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dragTheCutIntoAnotherProgram()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QTemporaryDir temp;
        qputenv("TMPDIR", temp.path().toUtf8());
        // Set before the cutter is built, so temporary and cache folders looked up from the
        // environment after this point lie in a folder that goes away with the test.
        qputenv("XDG_CACHE_HOME", QDir(temp.path()).filePath(QStringLiteral("cache")).toUtf8());
        const QString tone = QDir(temp.path()).filePath(QStringLiteral("Tone_1.wav"));
        QVERIFY(makeTone(tone, 20));

        // The length in milliseconds must agree with the 20 s tone and with the durations set on
        // the controller and the convertor below.
        AudioCutter cutter(tone, 20000, QStringLiteral("wav"), QStringLiteral("Tone"));
        cutter.setTrackReady(true);
        AudioController controller;
        IntervalConvertor interval;
        int statistics = 0;
        // Stands in for the network: it counts the call and completes at once. It holds the
        // counter by reference, which is sound because the counter is declared before the widget
        // and so outlives it.
        StatisticsSender send = [&](QueryParamsStats) -> QCoro::Task<VoidOutcome> {
            ++statistics;
            co_return Unit{};
        };
        // The widget gets pointers to the controller, the convertor and the cutter, so they are
        // declared first and destroyed after it.
        SelectWaveform area({&controller, &interval, &cutter, {}, QStringLiteral("Night: Tone"), 3,
                             send});
        area.setWindowTitle(QStringLiteral("KvPlayerSource"));
        // Covers x from 0 to 600, while the target window asks for x from 700, so the two do not
        // overlap.
        area.setGeometry(0, 100, 600, 140);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        controller.setDuration(seconds(20));
        interval.setDuration(seconds(20));
        // 600 pixels for 20 s make 30 pixels a second, so x = 60 is 2 s and x = 150 is 5 s.
        interval.setWidth(600);
        // Connected before the gesture, so the signal is not missed however soon the cut is done.
        QSignalSpy cut(&area, &SelectWaveform::cutFinished);
        area.panUpdate({60, 70});  // 2 s
        area.panUpdate({150, 70}); // 5 s
        area.panEnd();
        QVERIFY(cut.wait(15000));
        QTRY_VERIFY(area.dragSource()->isVisible());

        QProcess target;
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        target.start(QDir(binDir()).filePath(QStringLiteral("kv_drop_target")), {});
        QVERIFY(target.waitForStarted());
        QByteArray started;
        // The macro evaluates this expression again on each try, so the output is accumulated:
        // "READY" may arrive in two reads.
        QTRY_VERIFY_WITH_TIMEOUT((started += target.readAllStandardOutput()).contains("READY"), 10000);
        // The target prints READY before it enters its event loop, so its window gets a moment to
        // appear and accept drags.
        QTest::qWait(500);

        // x = 100 is about 3.3 s, inside the selection from 2 s to 5 s.
        const QPoint from = area.mapToGlobal(QPoint(100, 70));
        QProcess pointer;
        // Only started, not waited for, since the drag needs this process to handle events while
        // the pointer moves. The first step of 30 pixels begins the drag; the next two points lie
        // inside the target window, so it sees the drag enter and move before the button is
        // released.
        pointer.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(from.x()),
                       QString::number(from.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                       QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                       QStringLiteral("0.3"), QStringLiteral("mousemove"),
                       QString::number(from.x() + 30), QString::number(from.y()),
                       QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
                       QStringLiteral("800"), QStringLiteral("200"), QStringLiteral("sleep"),
                       QStringLiteral("0.5"), QStringLiteral("mousemove"), QStringLiteral("820"),
                       QStringLiteral("220"), QStringLiteral("sleep"), QStringLiteral("0.5"),
                       QStringLiteral("mouseup"), QStringLiteral("1")});
        QByteArray dropped;
        QTRY_VERIFY_WITH_TIMEOUT((dropped += target.readAllStandardOutput()).contains("DROPPED"),
                                 20000);
        // The path contains spaces, so it is cut out between the two markers rather than split at
        // blanks.
        const QString line = QString::fromLocal8Bit(dropped).section(QStringLiteral("DROPPED "), 1);
        const QString path = line.section(QStringLiteral(" ACTION "), 0, 0).trimmed();
        // The colon of the title becomes an underscore, and the ends of the selection, 2 s and 5
        // s, appear as 00.02-00.05.
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Night_ Tone 00.02-00.05.wav"));
        QVERIFY(qAbs(probeSeconds(path) - 3.0) < 0.001);
        // Offered from the client's own folder, and remembered as handed out.
        QVERIFY(path.startsWith(ClientCache::root()));
        QVERIFY(ClientCache::handedOut().contains(path));
        // Polled, because the statistic may go out only after the target has printed its line.
        QTRY_COMPARE(statistics, 1);
        pointer.waitForFinished(5000);
        target.waitForFinished(5000);
        DownloadStatsGuard::instance().resetForTests();
    }
};

KV_TEST_MAIN(TestPlayerDragOut)
#include "tst_player_dragout.moc"
