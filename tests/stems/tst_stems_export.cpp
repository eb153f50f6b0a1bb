/*
 * Checks the path from separated stems to exported files: naming, FFmpeg argument lists and runs,
 * waveform arithmetic, the zip archive and the dialogs met on the way. Naming and arithmetic tests
 * feed fixed values to plain functions, while the others use files in a temporary directory, a
 * real FFmpeg process or widgets. A dialog opens inside an awaited task, so a timer must be armed
 * beforehand to find and answer it from the event loop. The cache and engine tests also touch
 * process-wide state, an environment variable or the provisioner singleton, so their setup has to
 * come before the first call that depends on it.
 */
#include "feature/presentation/widgets/stems/stem_channel_card.h"
#include "feature/presentation/widgets/stems/stems_dialogs.h"
#include "feature/presentation/widgets/stems/stems_flow.h"
#include "core/platform/client_cache.h"
#include "core/platform/preference_store.h"
#include "core/services/audio_engine_provisioner.h"
#include "feature/data/stems/stems_export.h"
#include "l10n/app_localizations.h"

#include "await_task.h"
#include "fake_http_server.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zip.h>
#include "test_main.h"

using std::chrono::milliseconds;

namespace {

// Takes the definition at the given index of stemDefinitions(), so the index must lie within that
// table. The last member of the entity is left empty, as these tests need only peaks and the
// enabled flag.
StemEntity stem(int index, QList<double> peaks, bool enabled = true)
{
    return StemEntity{stemDefinitions()[size_t(index)], std::move(peaks), enabled, {}};
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class TestStemsExport : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the first test, because expectations below are compared with Russian text.
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("ru")); }

    void namesFilesAfterTheSelection_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("dragName");
        QTest::addColumn<QString>("mixName");
        QTest::newRow("no selection") << "Утро.mp3" << false << "Утро — Ударные.wav" << "Утро (Ударные+Бас).wav";
        QTest::newRow("45 s to 1 min 5 s") << "Утро" << true << "Утро — Ударные [45с-1м05с].wav"
                                           << "Утро (Ударные+Бас) [45с-1м05с].wav";
        // Only the last path component is kept, only the last extension is cut, and each forbidden
        // character becomes its own underscore: "A<b>:c?.final.wav" turns into "A_b__c_.final",
        // with two underscores for ">:".
        QTest::newRow("path and forbidden characters") << "dir/A<b>:c?.final.wav" << false
                                                       << "A_b__c_.final — Ударные.wav" << "A_b__c_.final (Ударные+Бас).wav";
    }
    void namesFilesAfterTheSelection()
    {
        QFETCH(QString, title);
        QFETCH(bool, selected);
        QFETCH(QString, dragName);
        QFETCH(QString, mixName);
        // A selection holds fractions of the track, not times. For the 100 s used here, 0.45 and
        // 0.65 are 45 s and 65 s, which the suffix writes as 45с-1м05с.
        const auto selection = selected ? std::optional(StemSelection{0.45, 0.65}) : std::nullopt;
        const QString suffix = stemSelectionSuffix(selection, milliseconds(100000));
        // stemFileName puts .wav on by itself, whereas stemBundleName takes the extension from its
        // caller and lists the stems joined by a plus.
        QCOMPARE(stemFileName(title, QStringLiteral("Ударные"), suffix), dragName);
        QCOMPARE(stemBundleName(title, {QStringLiteral("Ударные"), QStringLiteral("Бас")}, suffix, QStringLiteral(".wav")), mixName);
    }

    // The stems area's name of a stem or its slice: one slice of one stem of one track is one
    // name (so it is made once and reused), anything that differs is another name.
    void namesStemSlicesStably_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("name");
        // The expected names hold Cyrillic and go through fromUtf8; the stem keys are plain ASCII,
        // for which fromLatin1 is enough.
        const auto row = [](const char *tag, int track, const char *stem, bool selected, double start, double end,
                            const char *name) {
            QTest::newRow(tag) << track << QString::fromLatin1(stem) << selected << start << end
                               << QString::fromUtf8(name);
        };
        // A track of 100 s.
        row("whole stem", 7, "drums", false, 0, 0, "Утро_ ночь_7_drums.wav");
        row("slice", 7, "drums", true, 0.45, 0.65, "Утро_ ночь_7_drums_00-45.000-01-05.000.wav");
        // Repeats the inputs of the row above on purpose: equal inputs must give an equal name.
        row("same slice again", 7, "drums", true, 0.45, 0.65, "Утро_ ночь_7_drums_00-45.000-01-05.000.wav");
        // 0.45001 of 100000 ms is 45001 ms, so the name has to keep milliseconds; rounded to
        // seconds, it would collide with the slice above.
        row("a millisecond later", 7, "drums", true, 0.45001, 0.65, "Утро_ ночь_7_drums_00-45.001-01-05.000.wav");
        row("another end", 7, "drums", true, 0.45, 0.66, "Утро_ ночь_7_drums_00-45.000-01-06.000.wav");
        row("another stem", 7, "bass", true, 0.45, 0.65, "Утро_ ночь_7_bass_00-45.000-01-05.000.wav");
        row("another track", 8, "drums", true, 0.45, 0.65, "Утро_ ночь_8_drums_00-45.000-01-05.000.wav");
    }
    void namesStemSlicesStably()
    {
        QFETCH(int, track);
        QFETCH(QString, stem);
        QFETCH(bool, selected);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QString, name);
        const auto selection = selected ? std::optional(StemSelection{start, end}) : std::nullopt;
        // The colon in the title becomes an underscore. The track number in the name keeps two
        // tracks with the same title apart.
        QCOMPARE(stemCacheFileName(QStringLiteral("Утро: ночь"), track, stem, selection, milliseconds(100000)), name);
    }

    void writesTimes()
    {
        // 65000 ms is one minute and five seconds, with the seconds padded to two digits.
        QCOMPARE(stemTimeText(milliseconds(65000)), QStringLiteral("1:05"));
        // 3725000 ms is 1 h 2 min 5 s; the hour is dropped from the text.
        QCOMPARE(stemTimeText(milliseconds(3725000)), QStringLiteral("2:05")); // minutes within the hour
        // Trailing zeros are trimmed, but one decimal always stays: 3000 ms gives 3.0 and 12345 ms
        // gives 12.345.
        QCOMPARE(ffmpegSeconds(milliseconds(3000)), QStringLiteral("3.0"));
        QCOMPARE(ffmpegSeconds(milliseconds(12345)), QStringLiteral("12.345"));
        QCOMPARE(ffmpegSeconds(milliseconds(100)), QStringLiteral("0.1"));
        QCOMPARE(sanitizeFileName(QStringLiteral("a\tb|c*d\"e\\f")), QStringLiteral("a_b_c_d_e_f"));
    }

    void buildsFfmpegCommandLines()
    {
        const StemSelection s{0.25, 0.5};
        // The value after -t is a length, not an end time: 0.25 to 0.5 of 10 s starts at 2.5 s and
        // lasts 2.5 s. Both options stand before -i because FFmpeg applies them to the input that
        // follows.
        QCOMPARE(stemSliceArguments(QStringLiteral("in.wav"), QStringLiteral("out.wav"), s, milliseconds(10000)),
                 (QStringList{"-y", "-ss", "2.5", "-t", "2.5", "-i", "in.wav", "-c:a", "pcm_s16le", "out.wav"}));
        // With normalize=0 amix adds the inputs at their own level instead of scaling them down by
        // their number, and duration=longest keeps the tail of the longest one.
        QCOMPARE(stemMixArguments({QStringLiteral("a.wav"), QStringLiteral("b.wav")}, QStringLiteral("m.wav"), std::nullopt, milliseconds(10000)),
                 (QStringList{"-y", "-i", "a.wav", "-i", "b.wav", "-filter_complex",
                              "amix=inputs=2:duration=longest:normalize=0", "-c:a", "pcm_s16le", "m.wav"}));
        // Only the first seven arguments are compared, enough to show the trimming before the
        // input: a quarter of 4 s is 1.0, for the start and the length alike.
        QCOMPARE(stemMixArguments({QStringLiteral("a.wav")}, QStringLiteral("m.wav"), s, milliseconds(4000)).mid(0, 7),
                 (QStringList{"-y", "-ss", "1.0", "-t", "1.0", "-i", "a.wav"}));
    }

    // The normaliser comes from every stem, enabled or not, so switching stems off lowers the
    // mixed waveform instead of rescaling it.
    void mixesTheWaveform()
    {
        // The peaks add up per bar to 0.4, 0.8 and 0.2, and the largest sum, 0.8, is the
        // normaliser although the second stem is off.
        QList<StemEntity> stems{stem(0, {0.2, 0.5, 0.1}), stem(1, {0.2, 0.3, 0.1}, false)};
        const double normaliser = stemMixNormaliser(stems);
        QCOMPARE(normaliser, 0.8);
        const QList<double> bars = stemMixAmplitudes(stems, normaliser);
        QCOMPARE(bars.size(), 3);
        // Only the enabled stem counts towards the bar, so it is 0.5 / 0.8 = 0.625 and not 1.
        QCOMPARE(bars[1], 0.5 / 0.8);
        // With both stems off the result still has one zero per bar, so the waveform keeps its
        // width.
        stems[0] = stems[0].copyWith(false);
        QCOMPARE(stemMixAmplitudes(stems, normaliser), (QList<double>{0, 0, 0}));
        // No stems, or stems that are all silent, give 1.0 so that dividing by the normaliser
        // stays defined.
        QCOMPARE(stemMixNormaliser({}), 1.0);
        QVERIFY(stemMixAmplitudes({}, 1).isEmpty());
        QCOMPARE(stemMixNormaliser({stem(0, {0, 0})}), 1.0);
    }

    void selectsByDragging()
    {
        // Positions outside the widget are clamped: -5 of 100 gives 0 and 150 of 100 gives 1.
        QCOMPARE(StemWaveformView::fractionAt(-5, 100), 0.0);
        QCOMPARE(StemWaveformView::fractionAt(150, 100), 1.0);
        // A drag over 0.003 of the width is too short to count and yields no selection.
        QVERIFY(!StemWaveformView::dragSelection(0.5, 0.503));
        // Dragging from right to left gives the same ordered range, with the smaller fraction as
        // the start.
        QCOMPARE(StemWaveformView::dragSelection(0.5, 0.3), std::optional(StemSelection{0.3, 0.5}));
    }

    void offersTheStemUnderItsNameAsARealFile()
    {
        QTemporaryDir dir;
        // Set before ClientCache is first asked for a folder here, so that the paths it works out
        // follow the temporary directory.
        qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
        // This local hides the stem() helper for the rest of the test.
        const QString stem = QDir(ClientCache::folder(ClientCache::Area::stems))
                                 .filePath(QStringLiteral("korvalune_stem_bass_1.wav"));
        const QByteArray audio = QByteArray("RIFF....WAVE") + QByteArray(5000, 'x');
        QFile f(stem);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(audio);
        f.close();
        const QString name = QStringLiteral("Утро — Бас [45с-1м05с].wav");
        const QString offered = ClientCache::offerAs(stem, name);
        QCOMPARE(QFileInfo(offered).fileName(), name);
        QVERIFY(offered.startsWith(ClientCache::root()));
        // The offered path must be a file in its own right, not a link pointing back at the cached
        // stem.
        QVERIFY(!QFileInfo(offered).isSymLink());
        QFile o(offered);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), audio);
        o.close();
        // A second drag offers the same file again; the program that took it keeps what it has.
        QCOMPARE(ClientCache::offerAs(stem, name), offered);
        // Two offers of one file under one name leave a single entry in the list.
        QCOMPARE(ClientCache::handedOut(), QStringList{offered});
        // A name that would leave the folder is refused.
        QVERIFY(ClientCache::offerAs(stem, QStringLiteral("../x.wav")).isEmpty());
        qunsetenv("XDG_CACHE_HOME");
    }

    void zipsWithUtf8Names()
    {
        const QByteArray archive = buildStemsZip({{QStringLiteral("Утро — Ударные.wav"), QByteArray("RIFF1")},
                                                  {QStringLiteral("Утро — Бас.wav"), QByteArray(100000, 'b')}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.zip"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(archive);
        f.close();
        int error = 0;
        zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        QVERIFY(zip);
        // Entries keep the order in which they were passed, so index 0 is the drums and index 1
        // the bass.
        QCOMPARE(zip_get_num_entries(zip, 0), zip_int64_t(2));
        QCOMPARE(QString::fromUtf8(zip_get_name(zip, 0, ZIP_FL_ENC_GUESS)), QStringLiteral("Утро — Ударные.wav"));
        zip_stat_t st;
        zip_stat_index(zip, 1, 0, &st);
        // The size reported by libzip is the uncompressed one, so it must match the 100000 bytes
        // put in, however well they compress.
        QCOMPARE(st.size, zip_uint64_t(100000));
        zip_close(zip);
    }

    // The folder and save dialogs close as the user answers them: the answer must still arrive.
    void fileDialogsGiveTheAnswer_data()
    {
        QTest::addColumn<bool>("folderPicker");
        QTest::addColumn<bool>("accept");
        QTest::newRow("folder chosen") << true << true;
        QTest::newRow("folder picker cancelled") << true << false;
        QTest::newRow("save path chosen") << false << true;
        QTest::newRow("save dialog cancelled") << false << false;
    }

    void fileDialogsGiveTheAnswer()
    {
        QFETCH(bool, folderPicker);
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString target = folderPicker ? dir.path() : dir.filePath(QStringLiteral("Утро (Бас).wav"));
        // Armed before the dialog exists: the callback fires while awaitTask is waiting below and
        // plays the user's part.
        QTimer::singleShot(50, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                    // Without this, accepting a path that already exists could stop at an
                    // overwrite question that nobody answers.
                    dialog->setOption(QFileDialog::DontConfirmOverwrite);
                    // As the user types it.
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        name->setText(target);
                    // accept is protected in QFileDialog, so the slot is invoked by name through
                    // the meta-object.
                    QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
                }
            }
        });
        std::optional<QString> answer;
        if (folderPicker) {
            answer = awaitTask(pickEngineDirectory(nullptr), 5000);
        } else {
            auto *save = new QFileDialog;
            save->setAcceptMode(QFileDialog::AcceptSave);
            answer = awaitTask(chooseWithFileDialog(save), 5000);
        }
        if (accept) {
            QVERIFY(answer);
            // Both sides are made absolute, so only the location counts and not the way the dialog
            // spells it.
            QCOMPARE(QFileInfo(*answer).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
        } else {
            // Cancelling gives no value at all, which callers can tell apart from an empty path.
            QVERIFY(!answer);
        }
    }

    // A build without the key that checks the engine cannot start a downloaded one: the user
    // is told stems are unavailable where the consent would be, and nothing is fetched.
    void withoutAKeyNothingIsDownloaded()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Points the client at the local server, whose request list can then prove that nothing
        // was fetched.
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        MemoryPreferenceStore store;
        // Clears what earlier use left in the singleton before this test configures it.
        AudioEngineProvisioner::resetForTests();
        auto &provisioner = AudioEngineProvisioner::instance();
        provisioner.setPreferenceStore(&store);
        provisioner.setPublicKey(QByteArray());
        bool pickerAsked = false;
        // The picker only notes that it was asked and answers as if cancelled; reaching it at all
        // fails the test.
        provisioner.setDirectoryPicker([&]() -> QCoro::Task<std::optional<QString>> {
            pickerAsked = true;
            co_return std::nullopt;
        });
        QStringList seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<StemsDialogShell *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                // Each sighting of a dialog adds its name, its text if it has one, and the state
                // of its cancel button.
                seen.append(dialog->objectName());
                if (auto *text = dialog->findChild<QLabel *>(QStringLiteral("engineUnavailableText")))
                    seen.append(text->text());
                const auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancel"));
                // isHidden tells whether the button itself was hidden, whatever the state of its
                // parents.
                seen.append(cancel && !cancel->isHidden() ? QStringLiteral("cancel shown")
                                                          : QStringLiteral("one button"));
                // Confirming ends the dialog, so the next tick should not record it again; the
                // exact comparison below also fails if a second dialog follows.
                if (auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirm")))
                    confirm->click();
            }
        });
        poll.start(20);
        SoundEntity sound;
        sound.id = 7;
        sound.library.stemsAllowed = true;
        awaitTask(openStemsFor(sound, nullptr), 10000);
        poll.stop();
        QCOMPARE(seen, (QStringList{QStringLiteral("engineUnavailableDialog"),
                                    l10n(L10n::engineUnavailableText), QStringLiteral("one button")}));
        QVERIFY(!pickerAsked);
        QVERIFY(!provisioner.isDownloading());
        QCOMPARE(server.requests().size(), 0);
        AudioEngineProvisioner::resetForTests();
    }

    void runsFfmpegAndExplainsFailures()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.wav"));
        QProcess make;
        // FFmpeg's lavfi source generates one second of a 440 Hz tone, so no audio file has to be
        // kept with the tests.
        make.start(ffmpegExecutable(), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                        "-c:a", "pcm_s16le", a});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
        const QString mix = dir.filePath(QStringLiteral("mix.wav"));
        // Mixes the tone with itself over its first half second, which exercises two inputs and
        // trimming in one run.
        awaitTask(runStemsFfmpeg(stemMixArguments({a, a}, mix, StemSelection{0.0, 0.5}, milliseconds(1000))));
        // 44 bytes is the size of a plain PCM WAV header, so the output must be larger than that.
        QVERIFY(QFileInfo(mix).size() > 44);
        // Stays empty if nothing is thrown, and then the comparison at the end fails.
        QString message;
        try {
            awaitTask(runStemsFfmpeg({"-y", "-i", dir.filePath(QStringLiteral("missing.wav")), mix}));
        } catch (const StemsError &e) {
            message = e.message();
        }
        // The user reads our words; FFmpeg's own, in English, only go to the log.
        QCOMPARE(message, l10n(L10n::audioToolFailed));
    }
};

KV_TEST_MAIN(TestStemsExport)
#include "tst_stems_export.moc"
