/*
 * Tests how a list of sound rows is listened through with mouse and keyboard, from the arithmetic
 * of the small waveforms up to the shown widget. For the widget cases favouritesList() sends a
 * library and its tracks through a fake HTTP server into the manager cubit and shows a
 * SoundListWidget in the favourites scene. Clicks and keys on its view end in the SoundtrackBloc,
 * and record() gathers that bloc's loading states to tell which track was asked for and from
 * where. The server, state and player are built afresh by init() before a test function or data
 * row runs, and cleanup() takes them down with the users going before what they use.
 */
#include "await_task.h"
#include "fake_http_server.h"
#include "player_support.h"
#include "state_support.h"

#include "core/services/main_player.h"
#include "feature/presentation/widgets/sound_list/mini_waveform.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"
#include "feature/presentation/widgets/sound_list/sound_row_delegate.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include "test_main.h"

using namespace state_support;
using namespace std::chrono;

namespace {

// The same library goes into the /v1/lib reply and into the tracks. A favourite whose library is
// not selected is left out of the list, so the two must agree or the rows vanish.
QJsonObject libraryJson()
{
    return QJsonObject{{"id", 1}, {"title", "Library 1"}, {"sounds_count", 10}, {"stems_allowed", true}};
}

// A track of one minute; with `peaks` its record carries a waveform.
QJsonObject track(int id, const QJsonArray &peaks = {})
{
    // The shared helper supplies the ordinary fields; library and file are then replaced so that a
    // test controls the stems flag and the peaks.
    QJsonObject t = trackJson(id);
    t["library"] = libraryJson();
    // File ids are the track id plus 1000, so track 1 has file 1001. The request path scripted in
    // playingRowShowsHowFarItPlayed() depends on this sum.
    QJsonObject file{{"id", 1000 + id}, {"title", "f"}, {"ext", "mp3"}};
    if (!peaks.isEmpty())
        file["waveform"] = QJsonObject{{"data", peaks}};
    t["track"] = file;
    return t;
}

// Peaks rising evenly from 10 to 100: ramp(3) gives 10, 55, 100. The std::max keeps the divisor at
// 1 for a single peak, which then is just 10, and a count of 0 gives an empty array, which track()
// treats as no waveform.
QJsonArray ramp(int count)
{
    QJsonArray peaks;
    for (int i = 0; i < count; ++i)
        peaks.append(10 + i * 90 / std::max(1, count - 1));
    return peaks;
}

} // namespace

// The result rows for listening through a catalogue: the small waveform of each row, a click on
// it, and the keys that play each row reached while something plays.
class TestAuditionList : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;
    // Source of the cubit and the bloc below, which init() takes from it and cleanup() lets go
    // before it.
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<ManagerCubit> m_manager;
    std::unique_ptr<SoundtrackBloc> m_soundtrack;
    // Published to MainPlayer as a bare pointer while this member keeps ownership, so it must be
    // withdrawn there before it is deleted.
    std::unique_ptr<FakeAudioPlayer> m_player;

    // Shows the given tracks as favourites. The replies are queued before the calls that fetch
    // them, because an unscripted request would get the 500 fallback, and the scene is chosen
    // before the widget is built. The list holds plain pointers to the cubit and bloc, so a test
    // has to let it go before cleanup() runs; as a local variable it does.
    std::unique_ptr<SoundListWidget> favouritesList(const QList<QJsonObject> &tracks)
    {
        m_server->enqueue("GET", "/v1/lib",
                          FakeHttpServer::Response::json(QJsonDocument(QJsonArray{libraryJson()}).toJson()));
        awaitTask(m_manager->libraryGet());
        m_manager->typesGet();
        // Dates count down from the 28th, so the first track is the newest. The modulo keeps the
        // day between 02 and 28: i = 26 gives 02 and i = 27 gives 28 again. With 30 tracks the
        // dates therefore repeat, and the key tests take their expected ids from the model's rows
        // and not from the order given here.
        QJsonArray stored;
        for (int i = 0; i < tracks.size(); ++i)
            stored.append(QJsonObject{{"exp", QStringLiteral("2026-01-%1T10:00:00Z").arg(28 - i % 27, 2, 10, QChar('0'))},
                                      {"sound", tracks[i]}});
        m_server->enqueue("GET", "/v1/favorites",
                          FakeHttpServer::Response::json(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
        awaitTask(m_manager->favoriteGet());
        m_manager->changeScene(SelectedScene::favoriteScene);
        auto list = std::make_unique<SoundListWidget>(m_manager.get(), m_soundtrack.get());
        list->resize(1040, 400);
        list->show();
        // QVERIFY leaves the function with a bare return, which does not compile in a helper that
        // returns a value, so an unexposed window is reported as a warning and the test goes on.
        if (!QTest::qWaitForWindowExposed(list.get()))
            qWarning("list not exposed");
        return list;
    }

    // The sound of every track the player was asked for, in order, with where it starts.
    struct Asked
    {
        // Filled in step with `starts`: entry n of both lists belongs to the same request.
        QList<int> ids;
        // An empty entry means that no start was named, which is different from an explicit start
        // at 0 ms.
        QList<std::optional<milliseconds>> starts;
    };
    // Listens from the moment of the call, so it comes after the set-up and before the input under
    // test. The slot keeps a reference to `asked`, which must outlive the state changes a test
    // provokes.
    void record(Asked &asked)
    {
        connect(m_soundtrack.get(), &SoundtrackBloc::stateChanged, this, [&asked](const SoundtrackState &s) {
            // A loading state marks the moment a track is asked for. Other states are skipped, so
            // one request leaves one entry however the loading ends.
            if (const auto *loading = std::get_if<SoundtrackStateLoading>(&s)) {
                asked.ids.append(loading->sound.id);
                asked.starts.append(loading->startAt);
            }
        });
    }

private Q_SLOTS:
    // The server has to listen before its address is known, and the address is in the environment
    // before the state graph is built, so that the client side finds the fake server and not a
    // real one.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        // A request that a test did not script fails at once with 500 and does not leave the test
        // waiting.
        m_server->setFallback(FakeHttpServer::Response::withStatus(500));
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        m_graph = std::make_unique<StateGraph>();
        m_manager = m_graph->manager();
        m_soundtrack = m_graph->soundtrack();
        m_player = std::make_unique<FakeAudioPlayer>();
        MainPlayer::publish(m_player.get());
    }

    // Undoes init() from the users down to what they use; the server goes last so that nothing
    // above it loses its peer while still alive.
    void cleanup()
    {
        // MainPlayer must let go of the pointer before the player behind it is deleted in the next
        // step.
        MainPlayer::publish(nullptr);
        m_player.reset();
        m_soundtrack.reset();
        m_manager.reset();
        m_graph.reset();
        m_server.reset();
    }

    // An empty list of levels means that there is nothing to draw, and it is the expected answer
    // for no peaks, for silence and for zero bars alike.
    void peaksBecomeBars_data()
    {
        QTest::addColumn<QList<int>>("peaks");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QList<float>>("levels");
        QTest::newRow("no peaks") << QList<int>{} << 4 << QList<float>{};
        QTest::newRow("silence") << QList<int>{0, 0, 0} << 3 << QList<float>{};
        QTest::newRow("no room") << QList<int>{5, 10} << 0 << QList<float>{};
        // Six peaks over three bars make the shares 2 8, 4 4 and 10 1. Their maxima 8, 4 and 10
        // are divided by the loudest peak, 10, which gives 0.8, 0.4 and 1.0.
        QTest::newRow("loudest of each share") << QList<int>{2, 8, 4, 4, 10, 1} << 3
                                               << QList<float>{0.8f, 0.4f, 1.0f};
        // With two peaks for four bars a peak is repeated over two neighbouring bars, so 5 and 10
        // become 0.5 0.5 1.0 1.0.
        QTest::newRow("fewer peaks than bars") << QList<int>{5, 10} << 4
                                               << QList<float>{0.5f, 0.5f, 1.0f, 1.0f};
        // The sign is dropped before the scaling, so -10 is the loudest peak and 5 reaches half of
        // it.
        QTest::newRow("negative peaks by size") << QList<int>{-10, 5} << 2 << QList<float>{1.0f, 0.5f};
    }

    void peaksBecomeBars()
    {
        QFETCH(QList<int>, peaks);
        QFETCH(int, bars);
        QFETCH(QList<float>, levels);
        QCOMPARE(MiniWaveform::barLevels(peaks, bars), levels);
    }

    // In the quarter row 15000 of 60000 ms over 200 px is 50 px. Positions outside the track are
    // held to 0 or the full width, and -1 stands for the empty result that a zero length or a zero
    // width gives.
    void pixelsAndTime_data()
    {
        QTest::addColumn<int>("positionMs");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("played");
        QTest::newRow("start") << 0 << 60000 << 200 << 0;
        QTest::newRow("quarter") << 15000 << 60000 << 200 << 50;
        QTest::newRow("past the end") << 90000 << 60000 << 200 << 200;
        QTest::newRow("before the start") << -500 << 60000 << 200 << 0;
        QTest::newRow("unknown length") << 1000 << 0 << 200 << -1;
        QTest::newRow("no room") << 1000 << 60000 << 0 << -1;
    }

    void pixelsAndTime()
    {
        QFETCH(int, positionMs);
        QFETCH(int, durationMs);
        QFETCH(int, width);
        QFETCH(int, played);
        const auto got = MiniWaveform::playedWidth(milliseconds(positionMs), milliseconds(durationMs), width);
        QCOMPARE(got.value_or(-1), played);
        // And back: the time under that pixel is the position, within one pixel's share.
        if (got && positionMs >= 0 && positionMs <= durationMs) {
            // One pixel stands for 60000 / 200 = 300 ms, the error allowed on the way back.
            // Positions outside the track are left out, since their clamped pixel cannot lead back
            // to them. A zero width gives no result above, so the division by it is not reached.
            const auto at = MiniWaveform::timeAt(*got, width, milliseconds(durationMs));
            QVERIFY(at && qAbs(at->count() - positionMs) <= durationMs / width);
        }
    }

    void onlyRowsWithPeaksDrawAWaveform()
    {
        auto list = favouritesList({track(1, ramp(120)), track(2)});
        SoundRowsView *view = list->view();
        const QImage picture = view->viewport()->grab().toImage();
        // Counts the pixels in a row's waveform area that have exactly the waveform colour;
        // blended edge pixels do not match and are not counted.
        const auto waveformPixels = [&](int row) {
            // visualRect() speaks in viewport coordinates and the picture is a grab of that same
            // viewport, so the rectangle can index the image directly at one image pixel per
            // widget pixel.
            const QRect area = SoundRowDelegate::miniWaveformRect(
                view->visualRect(view->model()->index(row, 0)), SelectedScene::favoriteScene);
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += QColor(picture.pixel(x, y)) == SoundRowDelegate::miniWaveformColor();
            return std::pair{area, n};
        };
        const auto [withArea, with] = waveformPixels(0);
        const auto [withoutArea, without] = waveformPixels(1);
        QVERIFY(!withArea.isNull());
        // More than a fifth of the area must be bars, so a few stray pixels of that colour would
        // not pass for a waveform.
        QVERIFY2(with > withArea.width() * withArea.height() / 5, qPrintable(QString::number(with)));
        QCOMPARE(without, 0);
        // The titles end in one line, with or without a waveform beside them.
        QCOMPARE(withArea.left(), withoutArea.left());
    }

    void playingRowShowsHowFarItPlayed()
    {
        auto list = favouritesList({track(1, ramp(120)), track(2, ramp(120))});
        SoundRowsView *view = list->view();
        // The accessible text is read before playback as a baseline: it names the waveform and the
        // length, and the playing position must still be absent.
        const QString before = view->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(before.contains(l10n(L10n::a11yWaveform) + QStringLiteral(", 1:00, ")), qPrintable(before));
        QVERIFY(!before.contains(l10n(L10n::a11yPlayingAt)));

        // The full record of file 1001, track 1's file, with 400 peaks where the row itself
        // carried 120.
        m_server->enqueue("GET", "/v1/soundtrack/1001",
                          FakeHttpServer::Response::json(QJsonDocument(QJsonObject{
                              {"id", 1001}, {"title", "f"}, {"ext", "mp3"},
                              {"waveform", QJsonObject{{"data", ramp(400)}}}}).toJson()));
        awaitTask(m_soundtrack->add(SoundtrackEventExt{*list->model()->soundAt(0)}));
        QVERIFY(list->model()->playerRow() == 0);
        // The fake player does not advance by itself; emitting the signal by hand puts the
        // playhead at 30 s of the 60 s track, exactly half.
        Q_EMIT m_player->positionChanged(seconds(30));
        QCOMPARE(list->model()->playhead(), milliseconds(30000));
        const QString playing = view->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(playing.contains(l10n(L10n::a11yWaveform) + QStringLiteral(", 1:00, ")
                                  + l10n(L10n::a11yPlayingAt) + QStringLiteral(" 0:30")),
                 qPrintable(playing));

        // The played half of the row's waveform is in the accent, the rest is not.
        const auto playedHalfOnly = [&] {
            const QImage picture = view->viewport()->grab().toImage();
            const QRect area = SoundRowDelegate::miniWaveformRect(
                view->visualRect(view->model()->index(0, 0)), SelectedScene::favoriteScene);
            int left = 0;
            int right = 0;
            // The dividing line lies one pixel past the middle, so rounding at the edge of the
            // played part does not count as accent colour in the part still to come.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (QColor(picture.pixel(x, y)) == SoundListGeometry::kAccent)
                        (x <= area.left() + area.width() / 2 + 1 ? left : right)++;
            return left > 20 && right == 0;
        };
        // The repaint after the position signal may come later, so a fresh picture is grabbed on
        // every try.
        QTRY_VERIFY(playedHalfOnly());
    }

    void clickOnTheWaveformPlaysFromThere()
    {
        auto list = favouritesList({track(1, ramp(120)), track(2, ramp(120)), track(3)});
        SoundRowsView *view = list->view();
        Asked asked;
        record(asked);
        const QRect area = SoundRowDelegate::miniWaveformRect(
            view->visualRect(view->model()->index(1, 0)), SelectedScene::favoriteScene);
        // A click at a quarter of the waveform on a one-minute track should ask for about 15 s.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(area.left() + area.width() / 4, area.center().y()));
        QCOMPARE(asked.ids, QList<int>{list->model()->soundAt(1)->id});
        // Computed with the same pixel offset as the click, so it matches to the millisecond. The
        // range of 14 to 16 s checked below keeps the test from resting on timeAt() alone.
        const milliseconds expected =
            *MiniWaveform::timeAt(area.width() / 4, area.width(), milliseconds(60000));
        QCOMPARE(asked.starts.first(), std::optional<milliseconds>(expected));
        QVERIFY(expected > milliseconds(14000) && expected < milliseconds(16000));
        QCOMPARE(view->focusedRow(), 1);

        // The same place on a row without a waveform plays the track as a click on its title.
        const QRect bare = SoundRowDelegate::miniWaveformRect(
            view->visualRect(view->model()->index(2, 0)), SelectedScene::favoriteScene);
        // Row 2 has no peaks, so a click in the same area names no start at all, where the
        // waveform click named a time.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(bare.left() + bare.width() / 4, bare.center().y()));
        QCOMPARE(asked.ids.last(), list->model()->soundAt(2)->id);
        QCOMPARE(asked.starts.last(), std::nullopt);
    }

    // `repeats` counts the auto-repeat presses that follow the first press, and `stopsAt` is the
    // row expected at the end. From row 0, one press and 7 repeats end on row 8, one press and 12
    // repeats on row 13. Page Down gets -1 because its landing row depends on how many rows fit
    // the view.
    void keysPlayTheRowWhereTheyStop_data()
    {
        QTest::addColumn<bool>("autoPlay");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("stopsAt");
        QTest::newRow("down while playing") << false << true << int(Qt::Key_Down) << 0 << 1;
        QTest::newRow("down with auto-play") << true << false << int(Qt::Key_Down) << 0 << 1;
        QTest::newRow("page down while playing") << false << true << int(Qt::Key_PageDown) << 0 << -1;
        QTest::newRow("end while playing") << false << true << int(Qt::Key_End) << 0 << 29;
        QTest::newRow("down held while playing") << false << true << int(Qt::Key_Down) << 7 << 8;
        QTest::newRow("down held with auto-play") << true << false << int(Qt::Key_Down) << 12 << 13;
    }

    void keysPlayTheRowWhereTheyStop()
    {
        QFETCH(bool, autoPlay);
        QFETCH(bool, playing);
        QFETCH(int, key);
        QFETCH(int, repeats);
        QFETCH(int, stopsAt);
        QList<QJsonObject> tracks;
        for (int i = 1; i <= 30; ++i)
            tracks.append(track(i, ramp(40)));
        auto list = favouritesList(tracks);
        // Set when it differs from the wanted value, which leaves a matching state untouched.
        if (m_manager->state().autoPlay != autoPlay)
            m_manager->setAutoPlay(autoPlay);
        SoundRowsView *view = list->view();
        view->setFocus(Qt::TabFocusReason);
        view->focusRow(0);
        // Rows are played on a key when the player is playing or when auto-play is on; the data
        // rows turn on one of the two at a time.
        m_player->current = playing ? AudioPlayer::State::playing : AudioPlayer::State::stopped;
        Asked asked;
        record(asked);
        // The event is built by hand because the auto-repeat flag must be set, which
        // QTest::keyClick() does not offer.
        const auto press = [view, key](bool repeated) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
            QApplication::sendEvent(view, &event);
        };

        // A key pressed on its own plays its row at once, from the start.
        press(false);
        QCOMPARE(asked.ids, QList<int>{list->model()->soundAt(view->focusedRow())->id});
        // An explicit 0 ms, not an empty start: a row reached by key plays from its beginning.
        QCOMPARE(asked.starts, (QList<std::optional<milliseconds>>{milliseconds(0)}));
        QVERIFY(!view->isAuditionPending());
        if (repeats == 0) {
            // With -1 the focused row is compared with itself, which always holds, so for Page
            // Down the next check, that the focus left row 0, does the work.
            QCOMPARE(view->focusedRow(), stopsAt >= 0 ? stopsAt : view->focusedRow());
            QVERIFY(view->focusedRow() > 0);
            return;
        }
        // Held, it runs down the rows asking for none of them; the row where it stops plays.
        asked.ids.clear();
        asked.starts.clear();
        for (int i = 0; i < repeats; ++i)
            press(true);
        QCOMPARE(view->focusedRow(), stopsAt);
        QVERIFY(asked.ids.isEmpty());
        // While repeats arrive the request is put off; the pending flag tells this apart from a
        // key that plays nothing.
        QVERIFY(view->isAuditionPending());
        // Waits for the delay to run out. Comparing the whole list also shows that no row passed
        // on the way was asked for.
        QTRY_COMPARE(asked.ids, QList<int>{list->model()->soundAt(stopsAt)->id});
        QCOMPARE(asked.starts, (QList<std::optional<milliseconds>>{milliseconds(0)}));
    }

    void keysMoveOnlyTheFocusWhenNothingPlays()
    {
        auto list = favouritesList({track(1), track(2), track(3)});
        // Auto-play is off and the fake player is left in the state it was built with, so neither
        // condition for playing a row on a key is met.
        m_manager->setAutoPlay(false);
        SoundRowsView *view = list->view();
        view->focusRow(0);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->focusedRow(), 1);
        QVERIFY(!view->isAuditionPending());
    }

    // Keys the rows must leave for the page around them. Modifiers are stored as int and turned
    // back into flags when the event is built.
    void thePageKeysPassThroughTheRows_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier);
        QTest::newRow("shift+right") << int(Qt::Key_Right) << int(Qt::ShiftModifier);
        QTest::newRow("I") << int(Qt::Key_I) << int(Qt::NoModifier);
        QTest::newRow("O") << int(Qt::Key_O) << int(Qt::NoModifier);
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier);
        QTest::newRow("question mark") << int(Qt::Key_Question) << int(Qt::ShiftModifier);
    }

    void thePageKeysPassThroughTheRows()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto list = favouritesList({track(1), track(2)});
        SoundRowsView *view = list->view();
        view->focusRow(0);
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QApplication::sendEvent(view, &event);
        // QApplication hands a key press that a widget ignores on to its parents, offering it as
        // accepted each time. The flag is therefore false here only if neither the view nor a
        // widget above it took the key.
        QVERIFY(!event.isAccepted());
        QCOMPARE(view->focusedRow(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output is included after it.
KV_TEST_MAIN(TestAuditionList)
#include "tst_audition_list.moc"
