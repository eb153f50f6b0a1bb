// Prints two figures of the result lists, measured on the offscreen platform:
// 1. search confirmed -> first page of rows painted, against the raw HTTP round trip of the
//    same request to the same reference service plus drawing the same row texts with QPainter
//    (the physical floor), alternating in one run (goal: ratio <= 1.2);
// 2. paint time per frame while scrolling a 10,000-row track list (goal: under 4 ms), with the
//    rows' small waveforms against the same list without them (goal: p99 under 4 ms, <= 1.3x);
// 3. scene switch main -> favourites -> main on the whole main page with a paged search shown,
//    against a plain repaint of the same page (goal: no request, under one frame);
// 4. one completion keystroke in the file mode at 5,000 and 30,000 titles, against the same
//    keystroke into a field without completions (goal: under 4 ms);
// 5. the Down key held for 2 s over the rows with auto-play on: the tracks asked for (goal: only
//    where the key stopped, one or two).

#include "await_task.h"
#include "fake_http_server.h"
#include "reference_service.h"
#include "state_support.h"

#include "core/services/account.h"
#include "feature/presentation/pages/main_page.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "feature/presentation/widgets/appbar/start_search.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QLineEdit>
#include <QNetworkReply>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p)
{
    // Without this, size() - 1 below would wrap around to a huge index on an empty vector.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// Fires once the watched widget has painted while `ready` holds, after that paint is done.
class PaintWatch : public QObject
{
public:
    // Asked at each paint event until it holds. While it is unset or returns false, paints pass by
    // uncounted, such as those of a list still without rows.
    std::function<bool()> ready;
    // Set once and never cleared, so a watch serves one measurement. After the loop ends it also
    // tells a real paint from a timeout.
    bool painted = false;
    // Borrowed, as is the clock: both are locals of the measuring round, and either may stay null.
    QEventLoop *loop = nullptr;
    QElapsedTimer *clock = nullptr;
    // The clock's reading when the counted paint event came in, before the widget handled it. It
    // splits the waiting from the painting.
    double paintStartMs = 0;

    // The base class call returns false, so the paint event goes on to the widget. Returning true
    // here would swallow the paint being measured.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && ready && ready()) {
            painted = true;
            if (clock)
                paintStartMs = clock->nsecsElapsed() / 1.0e6;
            // The paint runs right after this filter; the zero timer fires once it is done.
            QTimer::singleShot(0, this, [this] {
                // The timer has the watch as its context object, so if the watch is destroyed
                // first, this never runs and the pointer is not touched.
                if (loop)
                    loop->quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// Posts the body and blocks in a local event loop until the reply has finished. A failed request
// is only reported on the console: its time is still returned and counted by the caller.
double rawRoundTripMs(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &cookie,
                      const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Cookie", cookie);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = nam.post(request, body);
    QEventLoop loop;
    // Connecting after post() is early enough, because the reply reports back through the event
    // loop, which next runs in exec().
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The clock is read before the status check and the reading of the body, so neither counts
    // towards the round trip.
    const double ms = timer.nsecsElapsed() / 1.0e6;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        std::printf("raw request failed: %s\n", reply->errorString().toUtf8().constData());
    reply->readAll();
    // The caller of post() owns the reply. It is deleted later, from the event loop, as Qt asks
    // for objects whose signals have just been handled.
    reply->deleteLater();
    return ms;
}

// The least any list must do to show a page: draw the same row texts with QPainter into an image
// of the list's size, no widgets and no model. Seven cells a row, one line each.
double drawRowTextsMs(const QList<SoundEntity> &rows, QSize size)
{
    // Allocated before the clock starts, so the figure holds the fill and the text drawing but not
    // the memory for the image.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    const int rowHeight = 56;
    // Whole pixels: a width of 1066 gives cells of 152, and the 2 pixels left over on the right
    // stay unused.
    const int cell = size.width() / 7;
    int y = 0;
    // Every row is drawn, even below the image's edge. At 666 pixels high, the row with index 11
    // starts at 616 and is cut off, and those from index 12 (672) on are clipped away whole,
    // though their drawText calls still count.
    for (const SoundEntity &sound : rows) {
        const QString cells[7] = {sound.title,
                                  sound.library.title,
                                  sound.moods,
                                  sound.channels,
                                  QString::number(sound.bpm, 'f', 0),
                                  sound.musicalKey,
                                  sound.bitrateString};
        for (int c = 0; c < 7; ++c)
            painter.drawText(QRect(c * cell, y, cell, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                             cells[c]);
        y += rowHeight;
    }
    // Ends the painting inside the timed part, so work the paint engine may have put off is
    // included.
    painter.end();
    return timer.nsecsElapsed() / 1.0e6;
}

// Each round times three things in turn: the bare HTTP request, the bare text drawing, and a
// confirmed search up to its first paint with rows. The first two add up to the floor that the
// third is compared with, and one pass through all three keeps changes in machine load spread over
// them.
void searchToFirstPaint()
{
    ReferenceService service;
    if (!service.start()) {
        std::printf("reference service did not start: %s\n", service.errorString().toUtf8().constData());
        return;
    }
    // Each benchmark here starts its own server on its own address, so it sets this variable again
    // before it builds its state graph.
    qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
    // One login serves both sides: the raw request sends this cookie and the account uses it as
    // its session, so the service sees the same user.
    const QByteArray cookie = service.login();
    Account::instance().setSession(QString::fromUtf8(cookie));

    state_support::StateGraph graph;
    auto manager = graph.manager();
    auto search = graph.search();
    auto soundtrack = graph.soundtrack();
    // Awaited because the libraries and packs selected by these calls go into both the search
    // event and the raw request body below.
    awaitTask(manager->libraryGet());
    awaitTask(manager->packGet());
    manager->typesGet();

    SearchResultWidget area(manager.get(), search.get(), soundtrack.get());
    // The list's size also decides the size of the image in drawRowTextsMs, so both draw into the
    // same area.
    area.resize(1066, 666);
    area.show();
    // Handles the first show and layout now, so that they don't fall into the first timed round.
    QApplication::processEvents();

    // The raw body takes bare ids while the search event takes the selected objects. Both come
    // from the same state, which keeps the two requests alike.
    QList<int> libIds, packIds, typeIds;
    for (const auto &l : manager->state().selectedLibraries)
        libIds.append(l.id);
    for (const auto &p : manager->state().selectedPacks)
        packIds.append(p.id);
    // A type's id is optional, and one without an id goes into the request as 0.
    for (const auto &t : manager->state().selectedTypes)
        typeIds.append(t.id.value_or(0));

    // Keeps the last page fetched below. Its rows supply the texts for the drawing half of the
    // floor.
    QList<SoundEntity> firstPage;
    {
        std::vector<double> fetch;
        for (int i = 0; i < 10; ++i) {
            SearchSoundsEv event{makeSearchType(QStringLiteral("piano"), QStringLiteral("tags")),
                                 SearchSoundsEv::anyLanguage(), manager->state().selectedLibraries,
                                 manager->state().selectedPacks, manager->state().selectedTypes};
            event.search->offset = 0;
            QElapsedTimer t;
            t.start();
            const auto page = awaitTask(search->getSounds(event));
            fetch.push_back(t.nsecsElapsed() / 1.0e6);
            // A short page only prints a warning and the run goes on, but the drawing figure then
            // covers fewer rows.
            if (page.size() != 20)
                std::printf("expected a full page, got %d tracks\n", int(page.size()));
            firstPage = page;
        }
        std::printf("page fetch through the search state machine alone: p50 %.2f ms\n", percentile(fetch, 0.5));
    }
    QNetworkAccessManager nam;
    const QUrl url = service.baseUrl().resolved(QUrl(QStringLiteral("v1/sound/search")));
    // Unset, not a number, zero or negative all read as no wish and give 40 rounds.
    const int kRuns = qEnvironmentVariableIntValue("KORVALUNE_BENCH_RUNS") > 0
                          ? qEnvironmentVariableIntValue("KORVALUNE_BENCH_RUNS")
                          : 40;
    std::vector<double> raw, list, draw;
    // Where the list's time goes: until the new list is shown, until its rows arrived (none when
    // it is shown with them), until the paint that shows them starts, and the rest (that paint
    // and the return to the loop).
    std::vector<double> toList, toRows, toPaint, paintRest;
    // Rounds -3 to -1 do the full work but store nothing, so 40 runs mean 43 rounds and 40 samples
    // in each vector.
    for (int run = -3; run < kRuns; ++run) { // three warm-up rounds
        SearchType rawSearch;
        rawSearch.keyword = QStringLiteral("piano");
        rawSearch.type = QStringLiteral("tags");
        rawSearch.offset = 0;
        const QByteArray body =
            SoundRemoteDataSourceImpl::searchBody(rawSearch, {}, 1, libIds, packIds, typeIds);
        // The floor is measured right before the list in the same round, so a slow spell of the
        // machine tends to touch both.
        const double rawMs = rawRoundTripMs(nam, url, cookie, body);
        const double drawMs = drawRowTextsMs(firstPage, area.size());

        SearchSoundsEv event{makeSearchType(QStringLiteral("piano"), QStringLiteral("tags")),
                             SearchSoundsEv::anyLanguage(), manager->state().selectedLibraries,
                             manager->state().selectedPacks, manager->state().selectedTypes};
        // The event is built before the clock starts. Wiring up the watch, the deadline and the
        // connections is inside the measured time.
        QElapsedTimer timer;
        timer.start();
        PaintWatch watch;
        QEventLoop loop;
        watch.loop = &loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Ends the loop after 10 s if no paint with rows comes. The watch then still says
        // unpainted, and the whole figure is given up below.
        deadline.start(10000);
        watch.clock = &timer;
        double listMs0 = 0, rowsMs = 0;
        // The area swaps in a new list for a search, so the watch can't be attached beforehand.
        // This slot runs when the new list is in place and hooks the watch to it.
        QMetaObject::Connection replaced = QObject::connect(
            &area, &SearchResultWidget::listReplaced, [&](SearchListWidget *l) {
                // The moment the new list is shown, and the first of the marks that cut up the
                // round's total.
                listMs0 = timer.nsecsElapsed() / 1.0e6;
                // An empty list may well paint before its rows arrive. Such a paint must not end
                // the measurement.
                watch.ready = [l] { return l->model()->soundCount() > 0; };
                // A scroll area paints its content on the viewport, so that is where the paint
                // events go, not to the view itself.
                l->view()->viewport()->installEventFilter(&watch);
                QObject::connect(l->model(), &QAbstractItemModel::rowsInserted, l, [&] {
                    // Zero means that no rows have arrived yet, so later insertions, such as a
                    // second page, leave the first time in place.
                    if (rowsMs == 0)
                        rowsMs = timer.nsecsElapsed() / 1.0e6;
                });
            });
        // What a confirmed search does: the event to the search state machine, then the same
        // event as the current search.
        search->add(event);
        manager->setCurrentSearchType(event);
        // Returns either from the watch, once the rows are painted, or from the deadline.
        loop.exec();
        const double listMs = timer.nsecsElapsed() / 1.0e6;
        // The slot holds references to this round's locals while the area lives on, so the
        // connection has to go before the round ends. Otherwise the next search would also run
        // this slot.
        QObject::disconnect(replaced);
        if (!watch.painted) {
            std::printf("search list never painted rows\n");
            return;
        }
        // Let the list settle (a next page it may ask for) before the next round.
        {
            QEventLoop settle;
            QTimer::singleShot(30, &settle, &QEventLoop::quit);
            settle.exec();
        }
        if (run >= 0) {
            raw.push_back(rawMs);
            list.push_back(listMs);
            draw.push_back(drawMs);
            // The four parts add up to the round's total. With the list shown at 4 ms, rows at 9,
            // paint started at 11 and the loop left at 15, they are 4, 5, 2 and 4 ms.
            toList.push_back(listMs0);
            // A list shown once its rows are in never sees them arrive.
            if (rowsMs == 0)
                rowsMs = listMs0;
            toRows.push_back(rowsMs - listMs0);
            toPaint.push_back(watch.paintStartMs - rowsMs);
            paintRest.push_back(listMs - watch.paintStartMs);
        }
    }
    const double rawP50 = percentile(raw, 0.5);
    const double listP50 = percentile(list, 0.5);
    std::printf("search -> first page painted: p50 %.2f ms, p90 %.2f ms (%d runs)\n", listP50,
                percentile(list, 0.9), kRuns);
    std::printf("raw HTTP round trip, same request: p50 %.2f ms, p90 %.2f ms\n", rawP50,
                percentile(raw, 0.9));
    // Each part's median is taken by itself, so the four need not add up exactly to the median of
    // the whole.
    std::printf("  of which (p50): new list shown %.2f ms, rows arrive %.2f ms, until their paint %.2f "
                "ms, paint and return %.2f ms\n",
                percentile(toList, 0.5), percentile(toRows, 0.5), percentile(toPaint, 0.5),
                percentile(paintRest, 0.5));
    const double drawP50 = percentile(draw, 0.5);
    std::printf("drawing the same row texts into an image of the list's size: p50 %.2f ms\n",
                drawP50);
    std::printf("ratio to the raw round trip alone (p50): %.2f\n",
                rawP50 > 0 ? listP50 / rawP50 : 0.0);
    // With a round trip of 5 ms and drawing of 1 ms, a list median of 7.2 ms gives 7.2 / 6 = 1.20,
    // just on the goal. The test for zero avoids dividing by nothing.
    std::printf("ratio to the physical floor, round trip + drawing (p50): %.2f (goal <= 1.2)\n",
                rawP50 + drawP50 > 0 ? listP50 / (rawP50 + drawP50) : 0.0);
}

// Milliseconds per painted frame. All zeros mean that the run gave up early, because the server
// didn't listen or the list had the wrong number of rows.
struct ScrollFigures
{
    double mean = 0;
    double p50 = 0;
    double p99 = 0;
};

// Loads 10,000 favourites from canned answers, shows them in a real list, then scrolls and times
// each repaint by itself. Everything is built anew on each call, so runs with and without
// waveforms share no widget or state.
ScrollFigures scrollPaint(bool withWaveforms)
{
    ScrollFigures figures;
    FakeHttpServer server;
    if (!server.listen())
        return figures;
    qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
    constexpr int kTracks = 10000;
    QJsonArray favorites;
    const QJsonObject library{{"id", 1}, {"title", "Bench Library with a long title"},
                              {"sounds_count", kTracks}, {"stems_allowed", true}};
    for (int i = 1; i <= kTracks; ++i) {
        QJsonObject track = state_support::trackJson(
            i, QStringLiteral("Benchmark track number %1 with a title long enough to fade").arg(i));
        track["library"] = library;
        // Tempos run from 90 to 149 and repeat every 60 tracks, so neighbouring rows show
        // different texts.
        track["bpm"] = 90 + i % 60;
        track["musical_key"] = "F# minor";
        track["ai_generated"] = i % 7 == 0;
        track["moods"] = QJsonArray{QJsonObject{{"title", "Calm"}}, QJsonObject{{"title", "Dark"}}};
        if (withWaveforms) {
            // The 120 bars the service puts into every track record.
            QJsonArray peaks;
            // Bar heights stay within 5 to 100 and differ from track to track: track 1 starts with
            // 42, 95, 52. The pattern is fixed, so every run draws the same shapes.
            for (int b = 0; b < 120; ++b)
                peaks.append(5 + (i * 37 + b * 53) % 96);
            // toObject() returns a copy, so the changed object has to be written back into the
            // track or the waveform would be lost.
            QJsonObject file = track["track"].toObject();
            file["waveform"] = QJsonObject{{"data", peaks}};
            track["track"] = file;
        }
        // Newest first: the later the track, the older its entry.
        const QDateTime exp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-i);
        // Track 1 gets 23:59:59 on 31 December 2025 and track 10,000 gets 21:13:20 the same day.
        // No two entries share a time, so sorting by it leaves no ties.
        favorites.append(QJsonObject{{"exp", exp.toString(Qt::ISODate)}, {"sound", track}});
    }
    server.enqueue("GET", "/v1/favorites",
                   FakeHttpServer::Response::json(QJsonDocument(favorites).toJson(QJsonDocument::Compact)));
    server.enqueue("GET", "/v1/lib",
                   FakeHttpServer::Response::json(QJsonDocument(QJsonArray{library}).toJson()));

    state_support::StateGraph graph;
    auto manager = graph.manager();
    auto soundtrack = graph.soundtrack();
    // Libraries, types and favourites are loaded and the scene chosen before the widget exists, so
    // the build time below holds no waiting for these answers.
    awaitTask(manager->libraryGet());
    manager->typesGet();
    awaitTask(manager->favoriteGet());
    manager->changeScene(SelectedScene::favoriteScene);

    QElapsedTimer build;
    // Covers the constructor, the resize, the show and the events that follow, which together
    // bring the full list on screen.
    build.start();
    SoundListWidget list(manager.get(), soundtrack.get());
    list.resize(1066, 666);
    list.show();
    QApplication::processEvents();
    const double buildMs = build.nsecsElapsed() / 1.0e6;
    // Frame times of a shorter list would say nothing about the goal, so the run returns its zeros
    // instead.
    if (list.model()->soundCount() != kTracks) {
        std::printf("list holds %d rows, expected %d\n", list.model()->soundCount(), kTracks);
        return figures;
    }
    SoundRowsView *view = list.view();
    view->focusRow(3);
    QScrollBar *bar = view->verticalScrollBar();
    std::vector<double> frames;
    constexpr int kFrames = 600;
    int value = 0;
    // Frames 0 to 98 bring the value to 1782 and frame 99 jumps to 21782. Six such jumps in 600
    // frames reach rows far from the last ones painted. Past the end the scrolling starts again
    // from the top.
    for (int f = 0; f < kFrames; ++f) {
        // A flick: 18 px a frame, like the drag auto-scroll, jumping ahead now and then.
        value = (f % 100 == 99) ? value + 20000 : value + 18;
        if (value > bar->maximum())
            value = 0;
        // Moving the bar stays outside the clock. Only the repaint is timed, and repaint() paints
        // at once instead of waiting for the event loop.
        bar->setValue(value);
        QElapsedTimer timer;
        timer.start();
        view->viewport()->repaint();
        frames.push_back(timer.nsecsElapsed() / 1.0e6);
    }
    double sum = 0;
    for (double f : frames)
        sum += f;
    // For 600 frames the p99 is the sorted sample with index 593, so the six slowest frames lie
    // above it and show up only in the maximum and the mean.
    std::printf("10,000-row list%s: shown in %.1f ms; paint per frame while scrolling: mean %.3f ms, "
                "p50 %.3f ms, p99 %.3f ms, max %.3f ms (%d frames, goal < 4 ms)\n",
                withWaveforms ? " with small waveforms" : "", buildMs, sum / frames.size(),
                percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1.0), kFrames);
    figures.mean = sum / frames.size();
    figures.p50 = percentile(frames, 0.5);
    figures.p99 = percentile(frames, 0.99);

    // A publication with nothing changed (every operation publishes) must not rebuild the rows.
    QElapsedTimer publish;
    // No events are processed before the clock is read, so this counts only the work done directly
    // within the call.
    publish.start();
    manager->typesGet();
    std::printf("one manager publication with the 10,000-row list shown: %.2f ms\n",
                publish.nsecsElapsed() / 1.0e6);
    return figures;
}

void scrollPaintWithWaveforms()
{
    // Alternated, so a busy moment of the machine weighs on both alike.
    std::vector<double> plainMean, waveMean, plainP99, waveP99;
    // Each round sets up two complete lists. The medians over the rounds are taken separately for
    // each figure, so a mean and a p99 printed together may come from different rounds.
    for (int round = 0; round < 3; ++round) {
        const ScrollFigures plain = scrollPaint(false);
        const ScrollFigures waves = scrollPaint(true);
        plainMean.push_back(plain.mean);
        waveMean.push_back(waves.mean);
        plainP99.push_back(plain.p99);
        waveP99.push_back(waves.p99);
    }
    const double pm = percentile(plainMean, 0.5), wm = percentile(waveMean, 0.5);
    const double pp = percentile(plainP99, 0.5), wp = percentile(waveP99, 0.5);
    std::printf("small waveforms in every row (median of 3 alternated runs): mean %.3f ms against "
                "%.3f ms without, ratio %.2f; p99 %.3f ms against %.3f ms, ratio %.2f "
                "(goal: p99 < 4 ms, ratio <= 1.3)\n",
                wm, pm, pm > 0 ? wm / pm : 0.0, wp, pp, pp > 0 ? wp / pp : 0.0);
}

// Plays a held Down key against a list with auto-play on and counts two things: the tracks the
// soundtrack state machine started loading, and the soundtrack requests that reached the server.
void heldDownKey()
{
    FakeHttpServer server;
    if (!server.listen())
        return;
    qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
    const QJsonObject library{{"id", 1}, {"title", "Bench Library"}, {"sounds_count", 60},
                              {"stems_allowed", true}};
    server.enqueue("GET", "/v1/lib",
                   FakeHttpServer::Response::json(QJsonDocument(QJsonArray{library}).toJson()));
    QJsonArray favorites;
    // 60 rows leave room for the 39 presses sent below at one row each from row 0, so the focus
    // doesn't run into the end of the list.
    for (int i = 1; i <= 60; ++i) {
        QJsonObject track = state_support::trackJson(i);
        track["library"] = library;
        favorites.append(QJsonObject{{"exp", "2026-01-01T00:00:00Z"}, {"sound", track}});
    }
    server.enqueue("GET", "/v1/favorites",
                   FakeHttpServer::Response::json(QJsonDocument(favorites).toJson(QJsonDocument::Compact)));
    // Stands in for whatever has no answer of its own here, the soundtrack requests among them.
    server.setFallback(FakeHttpServer::Response::json("[]"));
    state_support::StateGraph graph;
    auto manager = graph.manager();
    auto soundtrack = graph.soundtrack();
    awaitTask(manager->libraryGet());
    manager->typesGet();
    awaitTask(manager->favoriteGet());
    manager->changeScene(SelectedScene::favoriteScene);
    manager->setAutoPlay(true);
    SoundListWidget list(manager.get(), soundtrack.get());
    list.resize(1066, 666);
    list.show();
    QApplication::processEvents();
    SoundRowsView *view = list.view();
    view->setFocus();
    view->focusRow(0);
    // The ids in the order in which loading began. A track loaded twice is listed twice.
    QList<int> asked;
    QObject::connect(soundtrack.get(), &SoundtrackBloc::stateChanged, [&](const SoundtrackState &s) {
        if (const auto *loading = std::get_if<SoundtrackStateLoading>(&s))
            asked.append(loading->sound.id);
    });
    // Marks where the log stands after the setup, so that only requests made from here on are
    // counted.
    const qsizetype before = server.requests().size();
    // As a keyboard repeats a held key: the press, a pause of 500 ms, then 25 a second, 2 s in
    // all.
    const auto press = [view](bool repeated) {
        // sendEvent delivers at once, so an event on the stack is enough. The last argument marks
        // it as an auto-repeat, which lets the receiver tell a held key from separate presses.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
        QApplication::sendEvent(view, &event);
    };
    const auto waitMs = [](int ms) {
        // Waits in an event loop rather than sleeping, so timers, painting and network answers go
        // on between the presses.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    press(false);
    waitMs(500);
    int presses = 1;
    // From 500 to 1980 in steps of 40 makes 38 repeats, 39 presses with the first one.
    for (int t = 500; t < 2000; t += 40, ++presses) {
        press(true);
        waitMs(40);
    }
    // Gives a load started after the last press time to show up before the counting.
    waitMs(300);
    int soundtrackRequests = 0;
    for (qsizetype i = before; i < server.requests().size(); ++i)
        soundtrackRequests += server.requests()[i].path.startsWith("/v1/soundtrack/") ? 1 : 0;
    QStringList ids;
    for (int id : asked)
        ids << QString::number(id);
    std::printf("Down held 2 s with auto-play on (%d presses, %d rows passed): tracks asked for %d "
                "(%s), soundtrack requests %d (goal: the first row, played at the press, and the row "
                "where the key stopped)\n",
                presses, view->focusedRow(), int(asked.size()), qPrintable(ids.join(u',')),
                soundtrackRequests);
}

// An empty vector gives 0 instead of a division by zero.
double meanOf(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// Opens the whole main page, runs a search, pages it to the end and builds both scenes once. Then
// it times going to the favourites and back against a plain repaint, and compares the server's log
// before and after for requests.
void sceneSwitch()
{
    FakeHttpServer server;
    if (!server.listen())
        return;
    qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
    server.enqueue("GET", "/v1/activity",
                   FakeHttpServer::Response::json(R"({"listen":[],"searches":[]})"));
    server.enqueue("GET", "/v1/collections",
                   FakeHttpServer::Response::json(R"({"tags":[],"moods":[]})"));
    QJsonArray favorites;
    // Favourites get the ids 10001 to 12000, far from the numbers 1, 21 and 41 that the search
    // pages below start with.
    for (int i = 1; i <= 2000; ++i)
        favorites.append(QJsonObject{{"exp", "2026-01-01T00:00:00Z"},
                                     {"sound", state_support::trackJson(10000 + i)}});
    server.enqueue("GET", "/v1/favorites",
                   FakeHttpServer::Response::json(
                       QJsonDocument(favorites).toJson(QJsonDocument::Compact)));
    server.setFallback(FakeHttpServer::Response::json("[]"));

    state_support::StateGraph graph;
    auto manager = graph.manager();
    auto account = graph.account();
    auto search = graph.search();
    auto autocomplete = graph.autocomplete();
    auto soundtrack = graph.soundtrack();
    HomePage page(HomePageHolders{manager.get(), account.get(), search.get(), autocomplete.get(),
                                  soundtrack.get()});
    page.resize(1280, 800);
    page.show();
    QElapsedTimer wait;
    wait.start();
    // Pumps events until the page has loaded its types, for 10 s at most. The benchmark goes on
    // either way.
    while (manager->state().types.isEmpty() && wait.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);

    // Three pages of 20 make the 60 result rows named in the output.
    for (int p = 0; p < 3; ++p)
        server.enqueue("POST", "/v1/sound/search",
                       FakeHttpServer::Response::json(state_support::tracksPage(20, 1 + 20 * p)));
    startSearch(*manager, *search, SearchRequest{QStringLiteral("a"), QStringLiteral("file_name")});
    // Page to the end, as a user scrolling down would.
    for (int step = 0; step < 200; ++step) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Looked up anew at each step, since the result widget and its list may not be there yet.
        // The cast gives null while another scene is shown.
        auto *results = qobject_cast<SearchResultWidget *>(page.sceneContent());
        if (results && results->list()) {
            QScrollBar *bar = results->list()->view()->verticalScrollBar();
            // The maximum is read again each time because it grows as pages are added.
            bar->setValue(bar->maximum());
        }
    }
    // Both scenes once, so the figures are of switching, not of building.
    manager->changeScene(SelectedScene::favoriteScene);
    manager->changeScene(SelectedScene::mainScene);
    QApplication::processEvents();

    const qsizetype requestsBefore = server.requests().size();
    constexpr int kRuns = 50;
    std::vector<double> switches, repaints;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer plain;
        plain.start();
        // The yardstick: the main scene painted again with nothing switched.
        page.repaint();
        repaints.push_back(plain.nsecsElapsed() / 1.0e6);

        // Covers the way there and back, each with its pending events and a full repaint.
        // 12,000,000 ns for the pair, divided by 2.0e6, is 6 ms for one switch.
        QElapsedTimer timer;
        timer.start();
        manager->changeScene(SelectedScene::favoriteScene);
        QApplication::processEvents();
        page.repaint();
        manager->changeScene(SelectedScene::mainScene);
        QApplication::processEvents();
        page.repaint();
        // Two switches, each one frame's work.
        switches.push_back(timer.nsecsElapsed() / 2.0e6);
    }
    const qsizetype sent = server.requests().size() - requestsBefore;
    // Names each request sent during the switches, so a missed goal shows which call caused it.
    for (qsizetype i = requestsBefore; i < server.requests().size(); ++i)
        std::printf("  sent during the switches: %s %s\n", server.requests()[i].method.constData(),
                    server.requests()[i].path.constData());
    const double switchP50 = percentile(switches, 0.5);
    const double repaintP50 = percentile(repaints, 0.5);
    std::printf("scene switch main -> favourites -> main (2,000 favourites, 60 result rows): "
                "p50 %.2f ms, p90 %.2f ms per switch; plain page repaint p50 %.2f ms; "
                "ratio %.2f; requests sent %d (goal: none, under 16.7 ms)\n",
                switchP50, percentile(switches, 0.9), repaintP50,
                repaintP50 > 0 ? switchP50 / repaintP50 : 0.0, int(sent));
}

// Loads the given number of titles into the completion state, then types the same texts into the
// real search field and into a bare line edit. The difference is what matching and showing the
// completions cost.
void completionKeystroke(int titleCount)
{
    FakeHttpServer server;
    if (!server.listen())
        return;
    qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
    QJsonArray titles;
    static const char *const kWords[] = {"Rain", "Night", "Drive", "Calm", "Piano", "Storm",
                                         "Echo", "Dawn", "Pulse", "Glass"};
    // Title 12 is "Drive Night take 12": the last digit picks the first word and the tens digit
    // the second. The words repeat every 100 titles and the number keeps each title unique.
    for (int i = 0; i < titleCount; ++i)
        titles.append(QStringLiteral("%1 %2 take %3")
                          .arg(QString::fromLatin1(kWords[i % 10]),
                               QString::fromLatin1(kWords[(i / 10) % 10]))
                          .arg(i));
    // No answers are queued in this benchmark, so the titles are set as the reply to any request.
    server.setFallback(
        FakeHttpServer::Response::json(QJsonDocument(titles).toJson(QJsonDocument::Compact)));

    state_support::StateGraph graph;
    auto manager = graph.manager();
    auto search = graph.search();
    auto autocomplete = graph.autocomplete();
    QWidget window;
    window.resize(600, 400);
    // Both fields are children of the window, which deletes them. They must not be deleted here.
    auto *field = new SearchField(manager.get(), search.get(), autocomplete.get(), &window);
    auto *bare = new QLineEdit(&window);
    bare->move(0, 100);
    window.show();
    field->setSearchType(SearchOptions::file_name);
    QElapsedTimer wait;
    wait.start();
    // Choosing the file mode above comes first, then this waits until the titles are ready, so the
    // keystrokes don't run against an empty list. After 10 s it goes on regardless.
    while (!std::holds_alternative<AutocompleteReadyFilesState>(autocomplete->state())
           && wait.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    field->lineEdit()->setFocus();

    // A user typing a word and taking it back: the first letters match most titles.
    const QStringList texts = {QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("Ra"),
                               QStringLiteral("Rai"), QStringLiteral("Rain"),
                               QStringLiteral("Rain N"), QStringLiteral("o"),
                               QStringLiteral("Pi")};
    // One keystroke is the new text, the events it sets off and a repaint of what shows the
    // result. A hidden list is skipped, as there is nothing to paint when no completions are
    // shown.
    const auto keystroke = [](QLineEdit *edit, QWidget *repainted, const QString &text) {
        QElapsedTimer timer;
        timer.start();
        edit->setText(text);
        QApplication::processEvents();
        if (repainted && repainted->isVisible())
            repainted->repaint();
        return timer.nsecsElapsed() / 1.0e6;
    };
    std::vector<double> withList, plain;
    int shown = 0;
    for (int round = 0; round < 10; ++round) {
        // The two fields take turns on each text, so both get the same load: 8 texts in 10 rounds
        // make 80 samples for each.
        for (const QString &text : texts) {
            withList.push_back(keystroke(field->lineEdit(), field->completionList(), text));
            // Keeps the largest match count seen, which tells how much the completion list had to
            // handle.
            shown = std::max(shown, field->completionList()->model()->rowCount());
            plain.push_back(keystroke(bare, bare, text));
        }
    }
    const double p50 = percentile(withList, 0.5);
    const double plainP50 = percentile(plain, 0.5);
    std::printf("completion keystroke, %d titles (up to %d matches): mean %.3f ms, p50 %.3f ms, "
                "max %.3f ms; bare field keystroke p50 %.3f ms; ratio %.1f (goal < 4 ms)\n",
                titleCount, shown, meanOf(withList), p50, percentile(withList, 1.0), plainP50,
                plainP50 > 0 ? p50 / plainP50 : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "bench_lists first-page" runs only the first figure (for a profiler); no argument runs all.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // "bench_lists rows" runs only the figures of the rows: scrolling with and without the small
    // waveforms, the held key, and the scene switch.
    if (only == QLatin1String("rows")) {
        // Returns before the search figure, so this mode needs no reference service and uses only
        // the fake server.
        scrollPaintWithWaveforms();
        heldDownKey();
        sceneSwitch();
        return 0;
    }
    // The test for "first-page" comes after this call, so an unknown argument runs all the
    // figures, just like none.
    searchToFirstPaint();
    if (only == QLatin1String("first-page"))
        return 0;
    scrollPaintWithWaveforms();
    heldDownKey();
    sceneSwitch();
    // The same steps at six times the titles show how the cost of a keystroke grows with their
    // number.
    completionKeystroke(5000);
    completionKeystroke(30000);
    return 0;
}
