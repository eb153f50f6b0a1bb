// Pixel/time mapping, the selection's derived values, and the texts and file names the player
// builds from times and titles.

#include "core/platform/client_cache.h"
#include "core/services/temp_files_janitor.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_texts.h"
#include "l10n/app_localizations.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "feature/presentation/bloc/player/position_convertor.h"
#include "feature/presentation/widgets/shower_waveform/waveform_picture.h"

#include "await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include "test_main.h"

using namespace std::chrono;
using PlayerTexts::dragFileName;

// A slot whose name ends in _data fills the table for the slot without that ending, and Qt Test
// runs the latter once per row, fetching columns by name. The slots build their own objects and
// share no members, so they do not depend on each other's order; the one thing they do share is
// the language set in initTestCase, which the Russian texts rely on.
class TestPlayerGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The texts below are checked in Russian.
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("ru")); }

    // The rows follow time = x / (width * scale) * duration. For "zoomed out" the drawn width is
    // 1280 * 0.5 = 640 pixels, so x 320 is half of 60 s, which is 30000000 us.
    void timeAndPixel_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("timeUs");
        QTest::newRow("start") << 1000.0 << 1.0 << 100000LL << 0.0 << 0LL;
        QTest::newRow("middle") << 1000.0 << 1.0 << 100000LL << 500.0 << 50000000LL;
        QTest::newRow("end") << 1000.0 << 1.0 << 100000LL << 1000.0 << 100000000LL;
        QTest::newRow("zoomed in") << 1000.0 << 2.0 << 100000LL << 1000.0 << 50000000LL;
        QTest::newRow("zoomed out") << 1280.0 << 0.5 << 60000LL << 320.0 << 30000000LL;
        // One pixel of three over 1 ms is 333.33 us, of which 333 are kept. On the way back 333 us
        // gives x 0.999, which is why the x check below needs a tolerance.
        QTest::newRow("rounded to a microsecond") << 3.0 << 1.0 << 1LL << 1.0 << 333LL;
    }
    // Each direction gets a convertor of its own. With a single one, the x that was set first
    // could be handed back without having been computed from the time.
    void timeAndPixel()
    {
        QFETCH(double, width);
        QFETCH(double, scale);
        QFETCH(qint64, durationMs);
        QFETCH(double, x);
        QFETCH(qint64, timeUs);
        PositionConvertor point;
        point.setDuration(milliseconds(durationMs));
        point.setWidth(width);
        point.setScale(scale);
        point.setPositionX(x);
        QCOMPARE(point.positionTime()->count(), timeUs);
        PositionConvertor back;
        back.setDuration(milliseconds(durationMs));
        back.setWidth(width);
        back.setScale(scale);
        back.setPositionTime(microseconds(timeUs));
        QVERIFY(qAbs(*back.positionX() - x) < 0.01);
    }

    // The time is the fixed value and x is derived from it. 5 s of 10 s stays in the middle while
    // the drawn width goes from 100 to 200 to 800 pixels, so x goes 50, 100, 400.
    void pointKeepsItsTimeWhenWidthOrScaleChange()
    {
        PositionConvertor point;
        point.setPositionX(10); // nothing known yet: no time
        QVERIFY(!point.positionTime());
        point.setDuration(seconds(10));
        point.setWidth(100);
        point.setPositionTime(seconds(5));
        QCOMPARE(*point.positionX(), 50.0);
        point.setScale(2.0);
        QCOMPARE(*point.positionX(), 100.0);
        point.setWidth(400);
        QCOMPARE(*point.positionX(), 400.0);
        QCOMPARE(*point.positionTime(), microseconds(seconds(5)));
        point.setWidth(0); // no drawn width: x cannot map back to a time
        point.setPositionX(7);
        // Setting x at zero width leaves the earlier time in place instead of dividing by zero or
        // dropping the time.
        QCOMPARE(*point.positionTime(), microseconds(seconds(5)));
    }

    void playheadAdvancesWithSpeedAndCentres()
    {
        AudioController head;
        // Without a duration, width or position the start falls back to 0, so a caller can use it
        // before a track is set up.
        QCOMPARE(head.startXofCenterPosition(), 0.0);
        head.setDuration(seconds(100));
        head.setWidth(1000);
        head.setSpeed(1.5);
        // The step is in milliseconds and is multiplied by the speed: 100 * 1.5 = 150 ms. The head
        // was never placed, so it counts from zero.
        head.offsetTime(100);
        QCOMPARE(*head.positionTime(), microseconds(150000));
        head.setPositionTime(seconds(80));
        // The start is the head's x less half the width: 80 s lies at x 800, and 800 - 500 = 300.
        // At 20 s the same sum gives 200 - 500 = -300, which is held at 0.
        QCOMPARE(head.startXofCenterPosition(), 300.0);
        head.setPositionTime(seconds(20));
        QCOMPARE(head.startXofCenterPosition(), 0.0);
    }

    void selectionDerivedValues()
    {
        IntervalConvertor interval;
        // The spy is attached before the first setter, so the count below covers the changes made
        // while no time was known as well.
        QSignalSpy changed(&interval, &IntervalConvertor::changed);
        QVERIFY(!interval.isSelect());
        interval.setStartX(300); // nothing known: x without time
        interval.setEndX(100);
        // Two different x values alone make no selection; it needs times too, and those need the
        // duration and the width.
        QVERIFY(!interval.isSelect());
        interval.setDuration(seconds(100));
        interval.setWidth(1000); // recomputes nothing without times
        interval.setStartX(300);
        interval.setEndX(100);
        // Four matches one signal for each of the four x setters, including those called before
        // any time was known; setDuration and setWidth add none here.
        QCOMPARE(changed.count(), 4);
        // The ends were set in reverse, 300 first and then 100, and the getters return them in
        // ascending order. The times below follow the same order.
        QCOMPARE(interval.startX(), 100.0);
        QCOMPARE(interval.endX(), 300.0);
        QCOMPARE(interval.lengthX(), 200.0);
        QCOMPARE(*interval.startT(), microseconds(seconds(10)));
        QCOMPARE(*interval.endT(), microseconds(seconds(30)));
        QVERIFY(interval.isSelect());
        // The borders count as outside.
        QVERIFY(!interval.inSelect(100));
        QVERIFY(interval.inSelect(100.5));
        QVERIFY(interval.inSelect(299.9));
        QVERIFY(!interval.inSelect(300));
        // The ends are kept as they were set and ordered only when read. This call therefore
        // replaces the 100 given as the end, although startX() reported it, and meets the start
        // still at 300.
        interval.setEndX(300); // same x twice: no selection
        QVERIFY(!interval.isSelect());
        QVERIFY(!interval.inSelect(200));
        // Opens a selection from 300 to 500 again, so that clear() has something to remove.
        interval.setEndX(500);
        interval.clear();
        QVERIFY(!interval.isSelect());
        QVERIFY(!interval.startT());
        // After clearing, the time is absent but x reads as a plain 0, so startX() cannot tell an
        // empty selection from one at the left edge; isSelect() can.
        QCOMPARE(interval.startX(), 0.0);
    }

    // Levels are divided by the loudest sample. In the first case the two columns peak at 8 and 4,
    // giving 1.0 and 0.5. In the second, column i reads the line at i * (2 - 1) / 4, so the last
    // column stops at 0.75, short of the final sample.
    void waveformColumns()
    {
        // More samples than columns: each column shows its loudest sample.
        QCOMPARE(WaveformPicture::columnLevels({1, 8, 2, 4, 0}, 2), (QList<double>{1.0, 0.5}));
        // Fewer: the line between the neighbours.
        QCOMPARE(WaveformPicture::columnLevels({0, 10}, 4), (QList<double>{0, 0.25, 0.5, 0.75}));
        // A negative sample counts by its magnitude, 5 / 5 = 1, and a lone sample has no neighbour
        // to draw a line to, so it fills every column.
        QCOMPARE(WaveformPicture::columnLevels({-5}, 2), (QList<double>{1, 1}));
        // No samples or no columns yields an empty list, so callers must not expect the list to
        // have as many entries as the columns they asked for.
        QVERIFY(WaveformPicture::columnLevels({}, 10).isEmpty());
        QVERIFY(WaveformPicture::columnLevels({1, 2}, 0).isEmpty());
    }

    // The height shrinks by the drag offset, so dragging up (negative) enlarges the panel, and the
    // result is held between 90 and 420: 140 - 100 = 40 becomes 90, and 400 + 100 = 500 becomes
    // 420.
    void panelLimits()
    {
        QCOMPARE(PlayerWidget::resizedHeight(140, -50), 190);
        QCOMPARE(PlayerWidget::resizedHeight(140, 100), 90);
        QCOMPARE(PlayerWidget::resizedHeight(400, -100), 420);
        QCOMPARE(PlayerWidget::wheelScale(1.0, 120), std::optional<double>(1.1));
        QCOMPARE(PlayerWidget::wheelScale(1.0, -120), std::optional<double>(0.9));
        // At a limit the answer is no value rather than the same scale, which lets a caller tell
        // that nothing changed.
        QCOMPARE(PlayerWidget::wheelScale(2.0, 120), std::nullopt);
        QCOMPARE(PlayerWidget::wheelScale(0.5, -120), std::nullopt);
        // The limit itself can be reached: 0.6 - 0.1 gives 0.5, and only the next step down is
        // refused.
        QCOMPARE(PlayerWidget::wheelScale(0.6, -120), std::optional<double>(0.5));
        QCOMPARE(PlayerWidget::timeText(187000, milliseconds(0), milliseconds(187000)),
                 QStringLiteral("|  |  | 03:07 |"));
        // An absent value leaves its cell blank but keeps the separators, so the text has three
        // cells in each case. 765000 ms is 12 min 45 s.
        QCOMPARE(PlayerWidget::timeText(std::nullopt, milliseconds(765000), std::nullopt),
                 QStringLiteral("|  | 12:45 |  |"));
        QCOMPARE(PlayerWidget::timeText(0, std::nullopt, milliseconds(5000)),
                 QStringLiteral("| 00:00 |  | 00:05 |"));
    }

    void times()
    {
        QCOMPARE(PlayerTexts::ffmpegTime(microseconds(65250000)), QStringLiteral("00:01:05.250"));
        QCOMPARE(PlayerTexts::ffmpegTime(hours(2) + minutes(3) + milliseconds(7)),
                 QStringLiteral("02:03:00.007"));
        // The folder and the old extension are dropped, then the start and end are added as
        // minutes, seconds and milliseconds, with hyphens where a clock would have colons. 100250
        // ms becomes 01-40.250.
        QCOMPARE(PlayerTexts::cutFileName(QStringLiteral("/tmp/Night Drive_7.mp3"), seconds(65),
                                          milliseconds(100250), QStringLiteral(".wav")),
                 QStringLiteral("Night Drive_7_01-05.000-01-40.250.wav"));
        // Past the hour the minutes go on counting, so a cut an hour later gets a name of its own.
        QCOMPARE(PlayerTexts::cutFileName(QStringLiteral("/tmp/x_1.wav"), minutes(61),
                                          minutes(125), QStringLiteral(".flac")),
                 QStringLiteral("x_1_61-00.000-125-00.000.flac"));
        // Starts one millisecond apart must give different names, otherwise two different cuts
        // would share one file. This is why the milliseconds are part of the name.
        QVERIFY(PlayerTexts::cutFileName(QStringLiteral("x.wav"), milliseconds(1000),
                                         milliseconds(2000), QStringLiteral(".wav"))
                != PlayerTexts::cutFileName(QStringLiteral("x.wav"), milliseconds(1001),
                                            milliseconds(2000), QStringLiteral(".wav")));
    }

    // A start or end of -1 means no time, since the columns hold plain integers; dragName() turns
    // it into an empty optional.
    void dragName_data()
    {
        QTest::addColumn<QString>("cutPath");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("startS");
        QTest::addColumn<qint64>("endS");
        QTest::addColumn<QString>("expected");
        const QString cut = QStringLiteral("/tmp/Night Drive_7_01-05-01-40.mp3");
        QTest::newRow("title and times") << cut << QStringLiteral(" Night Drive ") << 65LL
                                         << 100LL << QStringLiteral("Night Drive 01.05-01.40.mp3");
        // A title of spaces counts as empty. The cut's own file name is then used whole, and no
        // times are added because it already carries them.
        QTest::newRow("empty title") << cut << QStringLiteral("   ") << 65LL << 100LL
                                     << QStringLiteral("Night Drive_7_01-05-01-40.mp3");
        // 5990 s is 99 min 50 s and 6000 s is 100 min. The minutes neither roll over into hours
        // nor get cut to two digits.
        QTest::newRow("past 99 minutes") << QStringLiteral("/tmp/a.wav") << QStringLiteral("Long")
                                         << 5990LL << 6000LL
                                         << QStringLiteral("Long 99.50-100.00.wav");
        // Each of the ten characters, the tab included, becomes one underscore. The start of 0 s
        // is a real time here and is printed as 00.00.
        QTest::newRow("reserved characters")
            << cut << QStringLiteral("a/b\\c:d*e?f\"g<h>i|j\tk") << 0LL << 1LL
            << QStringLiteral("a_b_c_d_e_f_g_h_i_j_k 00.00-00.01.mp3");
        QTest::newRow("no times") << cut << QStringLiteral("T") << -1LL << -1LL
                                  << QStringLiteral("T.mp3");
        // The dot that opens a hidden file's name does not begin an extension, so the name falls
        // back to mp3.
        QTest::newRow("no extension") << QStringLiteral("/tmp/.hidden") << QStringLiteral("T")
                                      << -1LL << -1LL << QStringLiteral("T.mp3");
        QTest::newRow("no path") << QString() << QString() << -1LL << -1LL
                                 << QStringLiteral("fragment.mp3");
    }
    void dragName()
    {
        QFETCH(QString, cutPath);
        QFETCH(QString, title);
        QFETCH(qint64, startS);
        QFETCH(qint64, endS);
        QFETCH(QString, expected);
        auto at = [](qint64 s) {
            return s < 0 ? std::optional<microseconds>() : std::optional<microseconds>(seconds(s));
        };
        QCOMPARE(dragFileName(cutPath, title, at(startS), at(endS)), expected);
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Night Drive") << QStringLiteral("Night Drive");
        // Nothing is left of a name made only of dots, so it gets the same fallback as an empty
        // title.
        QTest::newRow("parent folder") << QStringLiteral("..") << QStringLiteral("track");
        // Separators become underscores and the leading dots go; the dots further in may stay,
        // because without a separator they no longer name a folder.
        QTest::newRow("climbing") << QStringLiteral("../../etc/passwd")
                                  << QStringLiteral("_.._etc_passwd");
        QTest::newRow("separators") << QStringLiteral("a\\b/c") << QStringLiteral("a_b_c");
        // Windows reserves device names in any letter case and also with an extension, hence the
        // underscore in front both here and for LPT1.txt.
        QTest::newRow("device name") << QStringLiteral("con") << QStringLiteral("_con");
        QTest::newRow("device with ext") << QStringLiteral("LPT1.txt")
                                         << QStringLiteral("_LPT1.txt");
        // Windows drops dots and spaces at the end of a name, so a mixed run of them is removed
        // beforehand; otherwise the file on disk could differ from the name that was built.
        QTest::newRow("trailing dots") << QStringLiteral("Song. . ") << QStringLiteral("Song");
        QTest::newRow("empty") << QString() << QStringLiteral("track");
    }
    void safeNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(PlayerTexts::safeFileName(title), expected);
        // Whatever the title, the edit copy stays directly in its folder.
        const QString name = PlayerTexts::editCopyName(title, 12, QStringLiteral("../mp3"));
        QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        // Joining the name to a folder and asking for the parent also catches what the separator
        // check cannot, such as a name that is just two dots. The extension passed in tries to
        // climb as well.
        QCOMPARE(QFileInfo(QDir(QStringLiteral("/tmp/x")).filePath(name)).absolutePath(),
                 QStringLiteral("/tmp/x"));
    }

    // The number keeps two audio files with the same title apart. The extension may come with or
    // without its dot, and an empty one becomes wav.
    void editCopyIsUniquePerAudioFile()
    {
        QCOMPARE(PlayerTexts::editCopyName(QStringLiteral("Rain"), 7, QStringLiteral("mp3")),
                 QStringLiteral("Rain_7.mp3"));
        QCOMPARE(PlayerTexts::editCopyName(QStringLiteral("Rain"), 8, QStringLiteral(".mp3")),
                 QStringLiteral("Rain_8.mp3"));
        QCOMPARE(PlayerTexts::editCopyName(QStringLiteral("Rain"), 8, QString()),
                 QStringLiteral("Rain_8.wav"));
    }

    // The byte count appears only in the rows whose progress is 0; once a percentage is known it
    // replaces the size. An etaS of -1 means no estimate.
    void overlayTexts_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("etaS");
        QTest::addColumn<QString>("expected");
        QTest::newRow("percent and time") << 0.42 << 1000LL << 75LL
                                          << QStringLiteral("Готовим для монтажа 42% · ~1 мин 15 с");
        QTest::newRow("whole minutes") << 0.5 << 1LL << 120LL
                                       << QStringLiteral("Готовим для монтажа 50% · ~2 мин");
        // An estimate of zero seconds is present but not printed, so the label ends at the
        // percentage.
        QTest::newRow("under a second") << 0.99 << 1LL << 0LL
                                        << QStringLiteral("Готовим для монтажа 99%");
        QTest::newRow("seconds") << 0.1 << 1LL << 59LL
                                 << QStringLiteral("Готовим для монтажа 10% · ~59 с");
        QTest::newRow("nothing yet") << 0.0 << 0LL << -1LL
                                     << QStringLiteral("Готовим для монтажа…");
        // 1536 / 1024 = 1.5, shown as a whole 2, while megabytes keep one decimal: 3670016 /
        // 1048576 = 3.5.
        QTest::newRow("kilobytes without length")
            << 0.0 << 1536LL << -1LL << QStringLiteral("Готовим для монтажа · 2 КБ");
        QTest::newRow("megabytes without length")
            << 0.0 << 3670016LL << -1LL << QStringLiteral("Готовим для монтажа · 3.5 МБ");
    }
    void overlayTexts()
    {
        QFETCH(double, progress);
        QFETCH(qint64, bytes);
        QFETCH(qint64, etaS);
        QFETCH(QString, expected);
        const auto eta = etaS < 0 ? std::optional<seconds>() : std::optional<seconds>(etaS);
        QCOMPARE(PlayerTexts::preparingLabel(progress, bytes, eta), expected);
    }

    // Units change at powers of 1024, and the rows sit on the borders: 1023 is still bytes and
    // 1024 is already the next unit. The gigabyte row is the one with a decimal.
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1023") << 1023LL << QStringLiteral("1023 Б");
        QTest::newRow("1024") << 1024LL << QStringLiteral("1 КБ");
        QTest::newRow("1048576") << 1048576LL << QStringLiteral("1 МБ");
        QTest::newRow("1073741824") << 1073741824LL << QStringLiteral("1.0 ГБ");
        QTest::newRow("0") << 0LL << QStringLiteral("0 Б");
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(TempFilesJanitor::formatBytes(bytes), expected);
    }

    // The cleaning empties the client's own cache folder and nothing else: another program's
    // files in the system temporary folder survive, so do the files in use, and the files
    // handed out by drag are counted before they go.
    void janitorClearsOnlyItsOwnFolder()
    {
        QTemporaryDir cache;
        QTemporaryDir temp;
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        // On Unix QDir::tempPath() reads TMPDIR, so the foreign files below land in this test's
        // folder. It is kept apart from the cache folder to show that cleaning one leaves the
        // other alone.
        qputenv("TMPDIR", temp.path().toUtf8());
        const auto write = [](const QString &path, int size) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        };
        // Another program's render and its interrupted download, named as ours once were.
        const QString render = QDir(QDir::tempPath()).filePath(QStringLiteral("render.wav"));
        const QString foreignPart = QDir(QDir::tempPath()).filePath(QStringLiteral("x.part"));
        write(render, 100);
        write(foreignPart, 100);

        // QFile does not create missing folders, so the writes below depend on folder() having
        // made these.
        const QDir tracks(ClientCache::folder(ClientCache::Area::tracks));
        const QDir cuts(ClientCache::folder(ClientCache::Area::cuts));
        const QDir stems(ClientCache::folder(ClientCache::Area::stems));
        // Stops the test before any cleaning if the cache is not under the temporary folder;
        // clearCache() would otherwise run on the user's real cache.
        QVERIFY(tracks.absolutePath().startsWith(cache.path()));
        const QString loaded = tracks.filePath(QStringLiteral("Loaded_1.mp3"));
        const QString earlier = tracks.filePath(QStringLiteral("Earlier_2.mp3"));
        const QString cut = cuts.filePath(QStringLiteral("Earlier_2_00-01.000-00-02.000.wav"));
        const QString stem = stems.filePath(QStringLiteral("korvalune_stem_bass_1.wav"));
        // The loaded track's cut of the current selection, dragged out once already.
        const QString selectionCut = cuts.filePath(QStringLiteral("Loaded_1_00-03.000-00-04.000.wav"));
        write(selectionCut, 500);
        write(loaded, 1000);
        write(earlier, 2000);
        write(cut, 300);
        write(stem, 400);
        const QString dragged = ClientCache::offerAs(cut, QStringLiteral("Earlier 00.01-00.02.wav"));
        QVERIFY(!dragged.isEmpty());
        // A file in use is pinned by its owner, an edit copy by its cutter.
        auto cutter = std::make_unique<AudioCutter>(loaded, 1000, QStringLiteral("mp3"),
                                                    QStringLiteral("Loaded"));
        ClientCache::pin(stem);
        ClientCache::pin(selectionCut);
        const QString selectionDragged =
            ClientCache::offerAs(selectionCut, QStringLiteral("Loaded 00.03-00.04.wav"));
        QVERIFY(!selectionDragged.isEmpty());

        // A lower bound: the selection's cut and its offered name, 500 bytes each, are left out of
        // the sum.
        QVERIFY(awaitTask(TempFilesJanitor::cacheSize()) >= 1000 + 2000 + 300 + 400 + 300);
        // Two files have been offered by now, but the one made from the pinned selection cut is
        // not counted, since the cleaning will keep it.
        QCOMPARE(awaitTask(TempFilesJanitor::handedOutCount()), 1);
        const qint64 freed = awaitTask(TempFilesJanitor::clearCache());
        // The cut and its offered name are one file under two names, each counted.
        QCOMPARE(freed, qint64(2000 + 300 + 300));
        QVERIFY(QFile::exists(render));
        QVERIFY(QFile::exists(foreignPart));
        QVERIFY(QFile::exists(loaded));
        QVERIFY(QFile::exists(stem));
        QVERIFY(!QFile::exists(earlier));
        QVERIFY(!QFile::exists(cut));
        QVERIFY(!QFile::exists(dragged));
        // The current selection's offer stays with its cut: the next drag hands out the same
        // file an editing project may already hold.
        QVERIFY(QFile::exists(selectionCut));
        QVERIFY(QFile::exists(selectionDragged));
        // Offering the same cut under the same name again must return the same path, not a fresh
        // copy in another folder.
        QCOMPARE(ClientCache::offerAs(selectionCut, QStringLiteral("Loaded 00.03-00.04.wav")),
                 selectionDragged);
        // The folder of that drag went with it.
        QVERIFY(!QFileInfo::exists(QFileInfo(dragged).absolutePath()));
        QCOMPARE(awaitTask(TempFilesJanitor::handedOutCount()), 0);

        // Once the track is no longer loaded, its copy goes with the next cleaning.
        cutter->dispose();
        // The cutter's pin ends with dispose(); the stem and the selection cut were pinned by hand
        // and need their own unpin, or the next cleaning would keep them.
        ClientCache::unpin(stem);
        ClientCache::unpin(selectionCut);
        // With its cut unpinned, the offered name is removed too, so 500 is counted twice: 1000 +
        // 400 + 500 + 500 = 2400.
        QCOMPARE(awaitTask(TempFilesJanitor::clearCache()), qint64(1000 + 400 + 500 + 500));
        QVERIFY(TempFilesJanitor::ourFiles(ClientCache::root()).isEmpty());
        QVERIFY(QFile::exists(render));
        // The temporary folders vanish at the end of this scope, so the variables must not go on
        // pointing at them for whatever runs next in the process.
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("TMPDIR");
    }
};

KV_TEST_MAIN(TestPlayerGeometry)
#include "tst_player_geometry.moc"
