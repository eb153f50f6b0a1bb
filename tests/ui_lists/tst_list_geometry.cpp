/*
 * Checks the calculations behind the sound list without showing a widget or talking to a server:
 * texts, column spans, drag selection, edge scrolling, filtering, link checks and the payload of a
 * dragged track. Where a function is tried with several inputs, a slot ending in _data() fills a
 * table and the slot of the same name runs once per row, fetching the columns by name. The cases
 * share no state and can run in any order.
 */
#include "feature/presentation/widgets/sound_list/header_table_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"
#include "feature/presentation/widgets/sound_list/track_drag.h"

#include <QMimeData>
#include <QTest>
#include "test_main.h"

using namespace SoundListGeometry;
using namespace std::chrono_literals;

// QTest stores table cells by meta type, so both enums are declared as such to serve as column
// types.
Q_DECLARE_METATYPE(SelectedScene)
Q_DECLARE_METATYPE(SoundListGeometry::ScrollDirection)

class TestListGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Minutes are padded to two digits but run on past 59: 4505000 ms is 75 min 5 s and reads
    // 75:05, not 1:15:05. Parts of a second are cut off, not rounded, so 59999 ms stays at 00:59.
    void durationText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("3 min 25 s") << qint64(205000) << "03:25";
        QTest::newRow("75 min 5 s, not wrapped at 60") << qint64(75 * 60000 + 5000) << "75:05";
        QTest::newRow("partial second dropped") << qint64(59999) << "00:59";
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("negative reads as zero") << qint64(-5000) << "00:00";
        QTest::newRow("over 100 minutes") << qint64(100 * 60000) << "100:00";
    }
    void durationText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // The slot has the same name as the function it tests and hides it inside the class, hence
        // the full qualification in spite of the using directive.
        QCOMPARE(SoundListGeometry::durationText(std::chrono::milliseconds(ms)), text);
    }

    // Tempos are rounded to whole beats; zero and below give an empty text instead of a number.
    void tempoText_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<QString>("text");
        QTest::newRow("rounded") << 119.6 << "120";
        QTest::newRow("zero is empty") << 0.0 << "";
        QTest::newRow("negative is empty") << -3.0 << "";
    }
    void tempoText()
    {
        QFETCH(double, bpm);
        QFETCH(QString, text);
        QCOMPARE(SoundListGeometry::tempoText(bpm), text);
    }

    // Widths chosen so the ratios come out whole: 3 : 98 over 1010 px, 3 : 3 : 98 over 1040.
    void columnWidths_data()
    {
        QTest::addColumn<SelectedScene>("scene");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("widths");
        // 98 parts of 10 px shared 48 : 10 : 6 : 6 : 12 : 11 (93 parts).
        const auto share = [](int block, QList<int> flex) {
            // Splits `block` pixels by weights. The running edges are rounded, not the single
            // widths, so errors do not add up and the last edge is exactly `block`. For 980 px
            // over 93 parts the edges are 506, 611, 674, 738, 864 and 980, giving widths 506, 105,
            // 63, 64, 126 and 116; the two weights of 6 differ by a pixel.
            int total = 0;
            for (int f : flex)
                total += f;
            QList<int> out;
            int running = 0, left = 0;
            for (int f : flex) {
                running += f;
                const int right = int(std::lround(double(block) * running / total));
                out.append(right - left);
                left = right;
            }
            return out;
        };
        // 1010 px are 101 parts of 10 px: 30 for the first cell and 980 for the rest.
        QTest::newRow("main scene") << SelectedScene::mainScene << 1010
                                    << (QList<int>{30} + share(980, {48, 10, 6, 6, 12, 11}));
        // The extra cell of weight 5 brings the weights to 98, so here they come out at an even 10
        // px a part: 480, 50, 100, 60, 60, 120 and 110.
        QTest::newRow("downloads: licence cell") << SelectedScene::downloadsScene << 1010
                                                 << (QList<int>{30}
                                                     + share(980, {48, 5, 10, 6, 6, 12, 11}));
        // A second narrow cell makes 104 parts of 10 px, hence the width of 1040.
        QTest::newRow("set scene: 3 : 3 : 98") << SelectedScene::collectionScene << 1040
                                               << (QList<int>{30, 30}
                                                   + share(980, {48, 5, 10, 6, 6, 12, 11}));
    }
    void columnWidths()
    {
        QFETCH(SelectedScene, scene);
        QFETCH(int, width);
        QFETCH(QList<int>, widths);
        const QList<ColumnSpan> spans = columns(width, scene);
        // Walks the spans from left to right and adds up the widths: a gap or an overlap shows at
        // the span where it starts, and the final sum must be the whole row.
        QList<int> got;
        int x = 0;
        for (const ColumnSpan &s : spans) {
            QCOMPARE(s.x, x); // spans touch
            x += s.width;
            got.append(s.width);
        }
        QCOMPARE(got, widths);
        QCOMPARE(x, width);
    }

    void oddWidthsFillTheRow()
    {
        // Widths that do not divide evenly. At 1 and 7 px there are fewer pixels than the nine
        // spans of the set scene, yet the last span must still end at the row's edge.
        for (int width : {1, 7, 333, 1279})
            for (SelectedScene scene : {SelectedScene::mainScene, SelectedScene::collectionScene}) {
                const QList<ColumnSpan> spans = columns(width, scene);
                QCOMPARE(spans.last().x + spans.last().width, width);
            }
        // A row without width has no spans at all, so a caller must not take the last one
        // unchecked.
        QVERIFY(columns(0, SelectedScene::mainScene).isEmpty());
    }

    // Over 1040 px the limit is 1040 * 3 / 104 = 30 px, and the limit itself still starts a
    // selection.
    void dragSelectionStart_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("starts");
        QTest::newRow("on the tick boxes") << 10.0 << true;
        QTest::newRow("at 3/104") << 30.0 << true;
        QTest::newRow("just beyond 3/104") << 30.1 << false;
        QTest::newRow("on the title") << 400.0 << false;
    }
    void dragSelectionStart()
    {
        QFETCH(double, x);
        QFETCH(bool, starts);
        QCOMPARE(startsDragSelection(x, 1040), starts);
    }

    // The zones are 48 px deep and open at the limit: 47 scrolls up, 48 does not, and below the
    // line at 400 - 48 = 352 a y of 353 scrolls down. A pointer outside the list counts as in the
    // zone, and there is no direction when the list is already at that end.
    void autoScrollDirection_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("value");
        QTest::addColumn<ScrollDirection>("direction");
        // A list 400 high that scrolls 0..1000.
        QTest::newRow("near top, scrolled down") << 47.0 << 100 << ScrollDirection::up;
        QTest::newRow("near top, at the start") << 10.0 << 0 << ScrollDirection::none;
        QTest::newRow("48 from the top") << 48.0 << 100 << ScrollDirection::none;
        QTest::newRow("above the list") << -20.0 << 100 << ScrollDirection::up;
        QTest::newRow("near bottom") << 353.0 << 100 << ScrollDirection::down;
        QTest::newRow("near bottom at the end") << 390.0 << 1000 << ScrollDirection::none;
        QTest::newRow("below the list") << 420.0 << 0 << ScrollDirection::down;
        QTest::newRow("middle") << 200.0 << 500 << ScrollDirection::none;
    }
    void autoScrollDirection()
    {
        QFETCH(double, y);
        QFETCH(int, value);
        QFETCH(ScrollDirection, direction);
        QCOMPARE(SoundListGeometry::autoScrollDirection(y, 400, value, 1000), direction);
    }

    void autoScrollStep()
    {
        // One step is 18 px, held to the scroll range: 990 + 18 stops at 1000 and 5 - 18 stops at
        // 0.
        QCOMPARE(SoundListGeometry::autoScrollStep(100, ScrollDirection::down, 0, 1000), 118);
        QCOMPARE(SoundListGeometry::autoScrollStep(100, ScrollDirection::up, 0, 1000), 82);
        QCOMPARE(SoundListGeometry::autoScrollStep(990, ScrollDirection::down, 0, 1000), 1000);
        QCOMPARE(SoundListGeometry::autoScrollStep(5, ScrollDirection::up, 0, 1000), 0);
    }

    void filterByLibraryAndKind()
    {
        const LibraryEntity lib1{1, "One", 10, true};
        const LibraryEntity lib2{2, "Two", 10, false};
        const TypeEntity music{1, "Music"};
        const TypeEntity sound{2, "Sound"};
        const auto track = [](int id, LibraryEntity lib, TypeEntity type) {
            SoundEntity s;
            s.id = id;
            s.library = lib;
            s.type = type;
            return s;
        };
        // Track 4 carries a default-built kind that is in neither selection below, so it must drop
        // out although its library is selected.
        const QList<SoundEntity> all{track(1, lib1, music), track(2, lib2, music),
                                     track(3, lib1, sound), track(4, lib1, TypeEntity{})};
        QList<int> ids;
        for (const SoundEntity &s : filterTracks(all, {lib1}, {music, sound}))
            ids.append(s.id);
        // Library and kind must both match: track 2 fails on its library and track 4 on its kind.
        QCOMPARE(ids, (QList<int>{1, 3}));
        ids.clear();
        for (const SoundEntity &s : filterTracks(all, {lib1, lib2}, {music}))
            ids.append(s.id);
        // With both libraries selected the kind alone decides, which removes track 3.
        QCOMPARE(ids, (QList<int>{1, 2}));
    }

    // Two separate questions. `address` is true once the text has a scheme, while `openable` also
    // needs http or https, in either letter case, and a host.
    void openableLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://korvalune.example/s/abc" << true << true;
        QTest::newRow("http") << "http://127.0.0.1:8765/s/1" << true << true;
        QTest::newRow("upper-case scheme") << "HTTPS://korvalune.example/s" << true << true;
        QTest::newRow("file") << "file:///etc/passwd" << true << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << true << false;
        QTest::newRow("program scheme") << "steam://run/1" << true << false;
        QTest::newRow("http without host") << "http:/nohost" << true << false;
        QTest::newRow("no scheme") << "korvalune.example/s" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void openableLink()
    {
        QFETCH(QString, link);
        QFETCH(bool, address);
        QFETCH(bool, openable);
        QCOMPARE(HeaderTableWidget::isAddress(link), address);
        QCOMPARE(HeaderTableWidget::openableLink(link).has_value(), openable);
    }

    void trackDragRoundTrip()
    {
        SoundEntity sound;
        sound.id = 42;
        // A quote and a comma in the title show that the text survives the encoding unharmed.
        sound.title = "Quote \" and, comma";
        sound.lang = {1, "any"};
        sound.type = {2, "Sound"};
        sound.duration = 205000ms;
        sound.moods = "Calm, Dark";
        sound.library = {3, "Lib", 7, true};
        sound.track = {1042, "f", "mp3", {1, 5, 9}};
        sound.aiGenerated = true;
        sound.bpm = 120.5;
        sound.musicalKey = "F# minor";
        // mimeData() returns a bare pointer with no parent to own it here, so the unique_ptr
        // deletes it.
        std::unique_ptr<QMimeData> data(TrackDrag::mimeData(sound));
        QVERIFY(TrackDrag::carriesTrack(data.get()));
        const std::optional<SoundEntity> back = TrackDrag::fromMimeData(data.get());
        QVERIFY(back);
        QVERIFY(*back == sound);
        // Tempo and key are compared on their own as well, so the check does not depend on
        // operator== covering them.
        QCOMPARE(back->bpm, sound.bpm);
        QCOMPARE(back->musicalKey, sound.musicalKey);
    }

    void trackDragRejectsForeignPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("no sound") << QByteArray(R"({"id":1})");
        // The replacement edits the encoded bytes and so relies on encode() writing the id in
        // exactly this compact form. The outer id then no longer agrees with the sound's own, and
        // decoding must refuse it.
        QTest::newRow("id disagrees") << TrackDrag::encode(SoundEntity{}).replace("{\"id\":0", "{\"id\":5");
        // The id inside the sound is a string where a number belongs; it must not be converted
        // silently.
        QTest::newRow("wrong type") << QByteArray(R"({"id":1,"sound":{"id":"1"}})");
    }
    void trackDragRejectsForeignPayloads()
    {
        QFETCH(QByteArray, payload);
        QVERIFY(!TrackDrag::decode(payload));
    }
};

KV_TEST_MAIN(TestListGeometry)
#include "tst_list_geometry.moc"
