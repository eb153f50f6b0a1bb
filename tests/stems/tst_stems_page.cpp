// The stems page end to end: the reference engine started by the provisioner, the source
// track from a fake service, five stems on cards, toggles and the failure view.
#include "common/navigation_service.h"
#include "core/platform/app_settings.h"
#include "core/platform/preference_store.h"
#include "core/services/audio_engine_provisioner.h"
#include "core/audio/audio_deck.h"
#include "feature/data/stems/stems_export.h"
#include "feature/presentation/pages/stems_page.h"
#include "feature/presentation/widgets/stems/stem_channel_card.h"
#include "feature/data/stems/wav_peaks.h"
#include "l10n/app_localizations.h"

#include "engine_signing.h"
#include "fake_http_server.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <QCoroTask>

#include <cmath>
#include "test_main.h"
#include "wav_samples.h"

namespace {

QByteArray sourceWav(int frames)
{
    QByteArray data;
    for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < 2; ++c) {
            const qint16 v = qint16(8000 * std::sin(0.05 * t * (c + 1)));
            char b[2];
            qToLittleEndian(v, b);
            data.append(b, 2);
        }
    }
    QByteArray head = "RIFF";
    auto u32 = [](quint32 v) { char b[4]; qToLittleEndian(v, b); return QByteArray(b, 4); };
    auto u16 = [](quint16 v) { char b[2]; qToLittleEndian(v, b); return QByteArray(b, 2); };
    head += u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(48000) + u32(48000 * 4) + u16(4) + u16(16) + "data" + u32(data.size());
    return head + data;
}

SoundEntity track(bool stemsAllowed)
{
    SoundEntity s;
    s.id = 7;
    s.title = QStringLiteral("Утро");
    s.library = LibraryEntity{3, QStringLiteral("Test Library"), 1, stemsAllowed};
    s.track.id = 70;
    s.track.ext = QStringLiteral(".wav");
    return s;
}

bool waitForStage(StemsPage &page, StemsPage::LoadStage stage, int ms)
{
    return QTest::qWaitFor([&] { return page.stage() == stage; }, ms);
}


} // namespace

class TestStemsPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_cache;
private:
    MemoryPreferenceStore m_store;

private slots:
    void initTestCase()
    {
        AppLocalizations::setCurrent(QStringLiteral("ru"));
        // The source, the stems and their slices land in a cache of this run's own.
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    }
    void cleanup() { AudioEngineProvisioner::resetForTests(); }

    // Puts `program` in a fresh engine folder and makes the provisioner use it.
    void installEngine(QTemporaryDir &engineDir, const QString &program)
    {
        QVERIFY(QFile::copy(qEnvironmentVariable("KORVALUNE_BIN_DIR") + u'/' + program,
                            QDir(engineDir.path()).filePath(AudioEngineProvisioner::executableName())));
        QVERIFY(signInstalledEngine(QDir(engineDir.path()).filePath(AudioEngineProvisioner::executableName())));
        m_store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), engineDir.path());
        AudioEngineProvisioner::resetForTests();
        AudioEngineProvisioner::instance().setPreferenceStore(&m_store);
    }

    void splitsATrackIntoStems()
    {
        QTemporaryDir engineDir;
        installEngine(engineDir, QStringLiteral("korvalune-audio-engine-stems"));

        FakeHttpServer service;
        QVERIFY(service.listen());
        qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
        const QByteArray source = sourceWav(48000 * 5 / 2);
        service.enqueue("GET", "/v1/soundtrack/70/load", FakeHttpServer::Response::text(source));

        StemsPage page(track(true));
        QSignalSpy stages(&page, &StemsPage::stageChanged);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY2(waitForStage(page, StemsPage::LoadStage::ready, 60000),
                 qPrintable(page.errorText().value_or(QStringLiteral("no error"))));
        // The keyboard lands on the transport, so Space and Enter work at once.
        QCOMPARE(QApplication::focusWidget(), page.findChild<QWidget *>(QStringLiteral("play")));
        QList<StemsPage::LoadStage> seen;
        for (const auto &args : stages)
            seen << args.at(0).value<StemsPage::LoadStage>();
        QCOMPARE(seen, (QList<StemsPage::LoadStage>{StemsPage::LoadStage::downloading, StemsPage::LoadStage::splitting,
                                                    StemsPage::LoadStage::fetchingStems, StemsPage::LoadStage::ready}));
        QCOMPARE(page.stems().size(), 5);
        const QStringList order{"drums", "bass", "guitar", "piano", "other"};
        for (int i = 0; i < 5; ++i) {
            const StemEntity &s = page.stems()[i];
            QCOMPARE(s.definition.name(), order[i]);
            QCOMPARE(s.peaks.size(), kPeakCount);
            QVERIFY(s.enabled);
            QFile f(s.path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(s.path + f.errorString()));
            QCOMPARE(f.size(), source.size()); // same length, same 44-byte header form
        }

        // The transport knows the length as soon as the stems are shown, so seeking works at once.
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("stemsDuration"))->text(), QStringLiteral("0:02"));
        page.seek(0.8);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("stemsPosition"))->text(), QStringLiteral("0:02"));

        // Space plays; the focused stem switch is pressed with Enter.
        auto *bassSwitch = page.findChild<QWidget *>(QStringLiteral("stemCard_bass"))->findChild<StemToggle *>();
        bassSwitch->setFocus();
        QTest::keyClick(bassSwitch, Qt::Key_Return);
        QVERIFY(!page.stems()[1].enabled);
        QTest::keyClick(bassSwitch, Qt::Key_Enter);
        QVERIFY(page.stems()[1].enabled);

        page.toggleStem(2);
        QVERIFY(!page.stems()[2].enabled);
        auto *counter = page.findChild<QLabel *>(QStringLiteral("stemsCounter"));
        QVERIFY(counter);
        QCOMPARE(counter->text(), QStringLiteral("СТЕМЫ • 4 из 5 выбрано"));
        for (int i : {0, 1, 3, 4})
            page.toggleStem(i);
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("export"))->isEnabled());
        for (int i : {0, 1, 2, 3, 4})
            page.toggleStem(i);

        // Every stem is one source of one deck, so they play, pause and seek as one.
        QCOMPARE(page.cubit()->deck()->sourceCount(), 5);

        // The exported mix is what the mixer plays: each stem at its fader's gain, switched-off
        // stems left out, and a solo leaving out the stems without one.
        StemsCubit &cubit = *page.cubit();
        cubit.setStemGain(0, 0.5);
        cubit.toggleStem(2);
        auto expectMix = [&](const QList<std::pair<int, double>> &parts) {
            const auto rendered = QCoro::waitFor(cubit.renderExport(StemsCubit::ExportMode::mix));
            QVERIFY(rendered);
            const QList<qint16> mix = wavSamples(*rendered);
            QList<QList<qint16>> stems;
            for (const auto &part : parts)
                stems.append(wavSamples(page.stems()[part.first].path));
            QVERIFY(!mix.isEmpty());
            QCOMPARE(mix.size(), stems.first().size());
            int worst = 0;
            for (qsizetype n = 0; n < mix.size(); ++n) {
                double expected = 0;
                for (int k = 0; k < parts.size(); ++k)
                    expected += parts[k].second * stems[k].value(n);
                worst = std::max(worst, int(std::abs(mix[n] - std::clamp(expected, -32768.0, 32767.0))));
            }
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
        };
        expectMix({{0, 0.5}, {1, 1.0}, {3, 1.0}, {4, 1.0}});
        cubit.setStemSolo(1, true);
        cubit.setStemSolo(3, true);
        QVERIFY(!stemAudible(cubit.state(), 0));
        QCOMPARE(cubit.exportFileName(StemsCubit::ExportMode::mix).count(u'+'), 1);
        expectMix({{1, 1.0}, {3, 1.0}});
    }

    // A stem that cannot be fetched fails the run with the job client's text and leaves no stem
    // playing or loaded; the job is dropped from the engine when the page closes.
    void failedStemFetchLeavesNothingBehind()
    {
        QTemporaryDir engineDir;
        installEngine(engineDir, QStringLiteral("kv_fake_stem_engine"));
        const QString record = QDir(engineDir.path()).filePath(QStringLiteral("record.txt"));
        qputenv("FAKE_ENGINE_MODE", "jobs");
        qputenv("FAKE_ENGINE_MISSING", "bass");
        qputenv("FAKE_ENGINE_RECORD", record.toUtf8());
        FakeHttpServer service;
        QVERIFY(service.listen());
        qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
        service.enqueue("GET", "/v1/soundtrack/70/load", FakeHttpServer::Response::text(sourceWav(4800)));

        {
            StemsPage page(track(true));
            QVERIFY(waitForStage(page, StemsPage::LoadStage::error, 30000));
            QCOMPARE(page.errorText(), std::optional<QString>(l10n(L10n::stemsFetchFailed)));
            QVERIFY(page.stems().isEmpty());
            QCOMPARE(page.cubit()->deck()->sourceCount(), 0);
            QVERIFY(!page.isPlaying());
        }
        // The failed job stays for a retry to replace; closing the page drops it.
        QVERIFY(QTest::qWaitFor([&] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("DELETE /api/jobs/j1");
        }, 10000));
        qunsetenv("FAKE_ENGINE_MISSING");
        qunsetenv("FAKE_ENGINE_MODE");
        qunsetenv("FAKE_ENGINE_RECORD");
    }

    // Closing the page while the stems are being fetched ends the run quietly and drops the
    // job; nothing of the closed page is touched afterwards (the sanitizer build checks that).
    void closingWhileFetchingDropsTheJob()
    {
        QTemporaryDir engineDir;
        installEngine(engineDir, QStringLiteral("kv_fake_stem_engine"));
        const QString record = QDir(engineDir.path()).filePath(QStringLiteral("record.txt"));
        qputenv("FAKE_ENGINE_MODE", "jobs");
        qputenv("FAKE_ENGINE_RECORD", record.toUtf8());
        FakeHttpServer service;
        QVERIFY(service.listen());
        qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
        service.enqueue("GET", "/v1/soundtrack/70/load", FakeHttpServer::Response::text(sourceWav(4800)));

        QPointer<StemsPage> page = new StemsPage(track(true));
        connect(page, &StemsPage::stageChanged, page, [&](StemsPage::LoadStage stage) {
            if (stage == StemsPage::LoadStage::fetchingStems)
                page->deleteLater();
        });
        QVERIFY(QTest::qWaitFor([&] { return page.isNull(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("DELETE /api/jobs/j1");
        }, 10000));
        qunsetenv("FAKE_ENGINE_MODE");
        qunsetenv("FAKE_ENGINE_RECORD");
    }

    // A ten-minute stereo track goes through the whole pipeline: the source upload and every
    // stem stream to disk, far past the cap on replies held in memory.
    void splitsATenMinuteTrack()
    {
        QTemporaryDir engineDir;
        installEngine(engineDir, QStringLiteral("kv_fake_stem_engine"));
        qputenv("FAKE_ENGINE_MODE", "jobs");
        qputenv("FAKE_ENGINE_STEM_SECONDS", "600");
        FakeHttpServer service;
        QVERIFY(service.listen());
        qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
        const QByteArray source = sourceWav(48000 * 600);
        QVERIFY(source.size() > AppSettings::maxReplyBodyBytes());
        service.enqueue("GET", "/v1/soundtrack/70/load", FakeHttpServer::Response::text(source));

        {
            StemsPage page(track(true));
            QVERIFY2(waitForStage(page, StemsPage::LoadStage::ready, 150000),
                     qPrintable(page.errorText().value_or(QStringLiteral("no error"))));
            QCOMPARE(page.stems().size(), 2);
            for (const StemEntity &stem : page.stems())
                QCOMPARE(QFileInfo(stem.path).size(), 44 + qint64(48000) * 4 * 600);
            QCOMPARE(page.cubit()->deck()->sourceCount(), 2);
            QVERIFY(qAbs(page.cubit()->state().duration.count() - 600000) < 100);
        }
        qunsetenv("FAKE_ENGINE_STEM_SECONDS");
        qunsetenv("FAKE_ENGINE_MODE");
    }

    void refusesATrackWithoutConsent()
    {
        m_store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), QStringLiteral("/nonexistent"));
        AudioEngineProvisioner::instance().setPreferenceStore(&m_store);
        StemsPage page(track(false));
        QVERIFY(waitForStage(page, StemsPage::LoadStage::error, 5000));
        QCOMPARE(page.errorText(), std::optional<QString>(QStringLiteral(
            "Библиотека «Test Library» пока не дала согласие на разделение треков на стемы.")));
    }

    void showsWhyTheEngineCouldNotStart()
    {
        m_store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), QStringLiteral("/nonexistent"));
        AudioEngineProvisioner::instance().setPreferenceStore(&m_store);
        StemsPage page(track(true));
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(waitForStage(page, StemsPage::LoadStage::error, 5000));
        QCOMPARE(page.errorText(), std::optional<QString>(QStringLiteral("Папка не выбрана")));
        auto *retry = page.findChild<QPushButton *>(QStringLiteral("retry"));
        QVERIFY(retry);
        // Enter on the focused retry button runs the pipeline again (and fails again the same way).
        QCOMPARE(QApplication::focusWidget(), retry);
        QSignalSpy stages(&page, &StemsPage::stageChanged);
        QTest::keyClick(retry, Qt::Key_Return);
        QVERIFY(waitForStage(page, StemsPage::LoadStage::error, 5000));
        QVERIFY(!stages.isEmpty());
        QCOMPARE(QApplication::focusWidget(), retry);
    }
};

KV_TEST_MAIN(TestStemsPage)
#include "tst_stems_page.moc"
