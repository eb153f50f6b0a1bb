/*
 * Builds a player panel over a fake audio player and a generated 20 s tone, sends it keys, and
 * reads back what the player was told and what the widgets show. The tone is made once; panel()
 * then builds a fresh panel per test or data row, so no selection, zoom or volume carries over.
 * Keys go in two ways: straight to handlePageKey(), whose result says whether the key was taken,
 * or as key clicks on the widget. The marks test also runs a cut and measures the file it leaves.
 */
#include "player_support.h"

#include "core/services/download_stats_guard.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/widgets/shower_waveform/download_button.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include "test_main.h"

using namespace std::chrono;

// The player by keyboard: the keys the page hands it, the selection set by ear with I and O and
// copied as a file, the Tab stops and the zoomed view that keeps the playhead in sight.
class TestPlayerKeys : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_temp;
    QString m_tone;

    // The widget is handed raw pointers to the player and the cutter, so the order of these
    // members matters: they are destroyed in reverse, the widget first. Moving a Panel moves the
    // unique_ptrs and leaves the objects where they are, so those pointers stay valid when panel()
    // returns it.
    struct Panel
    {
        std::unique_ptr<FakeAudioPlayer> player = std::make_unique<FakeAudioPlayer>();
        std::unique_ptr<AudioCutter> cutter;
        std::unique_ptr<PlayerWidget> widget;
    };

    // A shown panel over the 20 s tone, its edit copy complete.
    Panel panel()
    {
        Panel p;
        p.cutter = std::make_unique<AudioCutter>(m_tone, 20000, QStringLiteral(".wav"),
                                                 QStringLiteral("Tone"));
        p.cutter->setTrackReady(true);
        PlayerWidget::Inputs inputs;
        inputs.player = p.player.get();
        inputs.samples = QList<double>{1, 4, 2, 8, 3, 5, 7, 2};
        inputs.cutter = p.cutter.get();
        inputs.title = QStringLiteral("Tone");
        inputs.soundtrackId = 7;
        SoundEntity sound;
        sound.duration = seconds(20);
        inputs.sound = sound;
        p.widget = std::make_unique<PlayerWidget>(std::move(inputs));
        p.widget->resize(1000, 220);
        p.widget->show();
        // QVERIFY returns without a value and cannot be used in a function that returns a Panel; a
        // window that fails to appear is just logged here, and the test goes on to its own checks.
        if (!QTest::qWaitForWindowExposed(p.widget.get()))
            qWarning("panel not exposed");
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", m_temp.path().toUtf8());
        // The cache of cuts too: a cut left by an earlier run would be reused at once.
        qputenv("XDG_CACHE_HOME", QDir(m_temp.path()).filePath(QStringLiteral("cache")).toUtf8());
        m_tone = QDir(m_temp.path()).filePath(QStringLiteral("Tone_7.wav"));
        QVERIFY2(makeTone(m_tone, 20), "ffmpeg beside the test program could not make a tone");
    }

    // The guard is one instance for the whole process, so what a test left in it could otherwise
    // reach the next test or data row.
    void cleanup() { DownloadStatsGuard::instance().resetForTests(); }

    // Each row names one key and the state expected after it, including the values that must not
    // move. An empty call means the player must be told nothing.
    void pageKeysDriveThePlayer_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("speed");
        QTest::addColumn<double>("scale");
        // The columns are int, and a row's values must have exactly the column's type, hence the
        // casts from the Qt enums.
        const int none = Qt::NoModifier;
        // The playhead stands at 10 s before each key.
        QTest::newRow("right: 5 s on") << int(Qt::Key_Right) << none << "seek 15000" << 100 << 100 << 1.0;
        QTest::newRow("left: 5 s back") << int(Qt::Key_Left) << none << "seek 5000" << 100 << 100 << 1.0;
        QTest::newRow("shift+right: 1 s on")
            << int(Qt::Key_Right) << int(Qt::ShiftModifier) << "seek 11000" << 100 << 100 << 1.0;
        QTest::newRow("space: plays") << int(Qt::Key_Space) << none << "resume" << 100 << 100 << 1.0;
        QTest::newRow("minus: quieter") << int(Qt::Key_Minus) << none << "" << 95 << 100 << 1.0;
        // Volume already starts at 100, so the step of 5 seen in the row above must stop there and
        // not reach 105.
        QTest::newRow("plus at full volume") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << ""
                                             << 100 << 100 << 1.0;
        QTest::newRow("]: faster") << int(Qt::Key_BracketRight) << none << "" << 100 << 106 << 1.0;
        QTest::newRow("[: slower") << int(Qt::Key_BracketLeft) << none << "" << 100 << 94 << 1.0;
        QTest::newRow("ctrl+=: zoom in")
            << int(Qt::Key_Equal) << int(Qt::ControlModifier) << "" << 100 << 100 << 1.1;
        QTest::newRow("ctrl+-: zoom out")
            << int(Qt::Key_Minus) << int(Qt::ControlModifier) << "" << 100 << 100 << 0.9;
    }

    void pageKeysDriveThePlayer()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, call);
        QFETCH(int, volume);
        QFETCH(int, speed);
        QFETCH(double, scale);
        Panel p = panel();
        Q_EMIT p.player->positionChanged(seconds(10));
        // Drops calls recorded while the panel was built and positioned, so the list compared
        // below holds just what the key caused.
        p.player->calls.clear();

        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(p.widget->handlePageKey(&event));
        QCOMPARE(p.player->calls, call.isEmpty() ? QStringList() : QStringList{call});
        QCOMPARE(p.widget->volumeSlider()->value(), volume);
        QCOMPARE(p.widget->speedSlider()->value(), speed);
        QCOMPARE(p.widget->scale(), scale);
    }

    // With no sound, samples or cutter in the inputs, the panel must return false and leave the
    // player alone, so that the caller may use the key itself.
    void keysWithoutATrackAreLeftToThePage()
    {
        FakeAudioPlayer player;
        PlayerWidget::Inputs inputs;
        inputs.player = &player;
        PlayerWidget idle(std::move(inputs));
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QVERIFY(!idle.handlePageKey(&space));
        QVERIFY(player.calls.isEmpty());
    }

    void marksSelectByEarAndCopyAsFile()
    {
        Panel p = panel();
        SelectWaveform *area = p.widget->selectWaveform();
        // Both spies are set up before the marks, because completing the selection starts the cut
        // and a signal sent before its spy exists is lost.
        QSignalSpy cut(area, &SelectWaveform::cutFinished);
        QSignalSpy copied(p.widget.get(), &PlayerWidget::selectionCopied);

        // O before I waits for its partner; I after it completes the part.
        p.widget->showPosition(seconds(18));
        QTest::keyClick(p.widget.get(), Qt::Key_O);
        QVERIFY(!p.widget->interval().isSelect());
        QCOMPARE(area->pendingEnd(), microseconds(seconds(18)));
        p.widget->showPosition(seconds(10));
        QTest::keyClick(p.widget.get(), Qt::Key_I);
        QVERIFY(p.widget->interval().isSelect());
        QCOMPARE(*p.widget->interval().startT(), microseconds(seconds(10)));
        QCOMPARE(*p.widget->interval().endT(), microseconds(seconds(18)));
        // The holder keeps the selection the panel shows.
        QCOMPARE(p.widget->holder()->state().selectionStart, microseconds(seconds(10)));
        QCOMPARE(p.widget->holder()->state().selectionEnd, microseconds(seconds(18)));
        QVERIFY(p.widget->selectionLabel()->isVisible());
        QVERIFY2(p.widget->selectionLabel()->text().contains(QStringLiteral("00:08.0")),
                 qPrintable(p.widget->selectionLabel()->text()));

        // Ctrl+C while the cut runs says so and leaves the clipboard alone.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(p.widget.get(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(copied.isEmpty());
        // wait() counts just signals that arrive from this point on, so the cut must still be
        // running when the first Ctrl+C is sent.
        QVERIFY(cut.wait(10000));

        QTest::keyClick(p.widget.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(copied.size(), 1);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data && data->hasUrls() && data->hasFormat(QStringLiteral("text/uri-list")));
        const QString file = data->urls().first().toLocalFile();
        QCOMPARE(file, copied.first().first().toString());
        // The name carries the bounds as minutes and seconds: 10 s gives 00.10 and 18 s gives
        // 00.18.
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("Tone 00.10-00.18")));
        // GNOME file managers read this format: the word copy, a line break, then the encoded
        // address, with no line break at the end.
        QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")),
                 QByteArray("copy\n") + data->urls().first().toEncoded());
        QVERIFY(qAbs(probeSeconds(file) - 8.0) < 0.1);

        // Escape clears the part and a mark still waiting.
        QTest::keyClick(p.widget.get(), Qt::Key_Escape);
        QVERIFY(!p.widget->interval().isSelect());
        QVERIFY(!p.widget->selectionLabel()->isVisible());
        QTest::keyClick(p.widget.get(), Qt::Key_I);
        QVERIFY(area->pendingStart().has_value());
        QTest::keyClick(p.widget.get(), Qt::Key_Escape);
        QVERIFY(!area->pendingStart().has_value());
    }

    void controlsAreTabStopsWithAVisibleRing()
    {
        Panel p = panel();
        // A widget has focus just when its window is active, so hasFocus() below could not turn
        // true without this.
        QApplication::setActiveWindow(p.widget.get());
        QVERIFY(QTest::qWaitForWindowActive(p.widget.get()));
        const QList<QWidget *> stops{p.widget->stopButton(),   p.widget->playButton(),
                                     p.widget->pauseButton(),  p.widget->autoPlaySwitch(),
                                     p.widget->volumeSlider(), p.widget->speedSlider(),
                                     p.widget->scaleSlider(),  p.widget->downloadButton()};
        for (QWidget *w : stops)
            QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(w->objectName()));
        QToolButton *play = p.widget->playButton();
        const QImage before = play->grab().toImage();
        play->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(play->hasFocus());
        QVERIFY2(play->grab().toImage() != before, "the focused button looks as before");
    }

    void zoomedViewKeepsThePlayheadInSight()
    {
        Panel p = panel();
        p.widget->applyScale(2.0);
        QScrollBar *scroll = p.widget->waveformScroll();
        // Without a scroll range the loop below would prove nothing, since the view could not
        // move.
        QVERIFY(scroll->maximum() > 0);
        const double width = p.widget->selectWaveform()->width();
        // The times run forward to 19 s of the 20 s tone, so the view has to follow; each position
        // is checked right after showPosition(), with no wait for an animation or timer.
        for (int s : {2, 6, 9, 12, 17, 19}) {
            p.widget->showPosition(seconds(s));
            const double x = *p.widget->controller().positionX();
            QVERIFY2(x >= scroll->value() && x <= scroll->value() + width,
                     qPrintable(QStringLiteral("%1 s at x %2, view from %3").arg(s).arg(x).arg(scroll->value())));
        }
    }
};

// The .moc include below belongs after the class: the Q_OBJECT class is defined in this source
// file, so its generated meta-object code has to be compiled here.
KV_TEST_MAIN(TestPlayerKeys)
#include "tst_player_keys.moc"
