// The stems as they sound: the mixer's output recorded from a private null sink is the sum of
// the stems that should sound, sample for sample, whatever is switched off or soloed.
#include "core/audio/audio_deck.h"
#include "core/audio/audio_output.h"
#include "core/platform/preference_store.h"
#include "core/services/audio_engine_provisioner.h"
#include "feature/presentation/bloc/stems/stems_cubit.h"
#include "l10n/app_localizations.h"

#include "audio_signals.h"
#include "engine_signing.h"
#include "fake_http_server.h"
#include "pulse_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "test_main.h"
#include "wav_samples.h"

using namespace audiotest;

namespace {

// A WAV file's samples as floats, the way the decoder hands them over.
Samples wavAsFloat(const QString &path)
{
    // Dividing by 32768 maps the 16-bit range onto -1.0 up to just under 1.0: -32768 becomes -1.0
    // and 16384 becomes 0.5. Channels stay interleaved in file order.
    Samples samples;
    for (const qint16 sample : wavSamples(path))
        samples.push_back(float(sample) / 32768.0f);
    return samples;
}

// The track id of 70 must match the path queued on the fake service, and the library's last field
// must be true, or the run is refused before any stem is made.
SoundEntity track()
{
    SoundEntity s;
    s.id = 7;
    s.title = QStringLiteral("Listening");
    s.library = LibraryEntity{3, QStringLiteral("Test Library"), 1, true};
    s.track.id = 70;
    s.track.ext = QStringLiteral(".wav");
    return s;
}

} // namespace

class TestStemsListening : public QObject
{
    Q_OBJECT
    QTemporaryDir m_cache;
private:
    PulseFixture m_pulse;
    MemoryPreferenceStore m_store;
    QTemporaryDir m_engineDir;
    FakeHttpServer m_service;

private slots:
    // Order matters here: the cache folder is redirected before anything is stored, and the engine
    // is installed before the provisioner is pointed at it. A skip in this method skips every test
    // of the class, so a machine without a private sound server reports no failure.
    void initTestCase()
    {
        AppLocalizations::setCurrent(QStringLiteral("en"));
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
        // The sound server must run before the output is first asked for.
        if (const QString why = m_pulse.start(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private sound server: ") + why));
        QVERIFY2(AudioOutput::instance().isAvailable(), qPrintable(AudioOutput::instance().unavailableReason()));
        // The engine is copied under the name the provisioner looks for, and signed only
        // afterwards, because signing works on the installed copy.
        QVERIFY(QFile::copy(qEnvironmentVariable("KORVALUNE_BIN_DIR") + QStringLiteral("/kv_fake_stem_engine"),
                            QDir(m_engineDir.path()).filePath(AudioEngineProvisioner::executableName())));
        QVERIFY(signInstalledEngine(QDir(m_engineDir.path()).filePath(AudioEngineProvisioner::executableName())));
        m_store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), m_engineDir.path());
        AudioEngineProvisioner::resetForTests();
        AudioEngineProvisioner::instance().setPreferenceStore(&m_store);
        // Set before any cubit starts the engine. The order of the names gives the indexes used in
        // the rows: 0 is drums, 1 is bass, 2 is other.
        qputenv("FAKE_ENGINE_MODE", "jobs");
        qputenv("FAKE_ENGINE_STEMS", "drums,bass,other");
        QVERIFY(m_service.listen());
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
    }

    void cleanupTestCase() { AudioEngineProvisioner::resetForTests(); }

    // A stem is heard if it is switched on and, when some switched-on stem is soloed, is soloed
    // itself. In the last row stem 0 is both off and soloed, so its solo counts for nothing and 1
    // and 2 sound.
    void recordedMixIsTheSumOfTheStemsThatSound_data()
    {
        QTest::addColumn<QList<int>>("switchedOff");
        QTest::addColumn<QList<int>>("soloed");
        QTest::addColumn<QList<int>>("heard");
        QTest::newRow("all three") << QList<int>{} << QList<int>{} << QList<int>{0, 1, 2};
        QTest::newRow("bass switched off") << QList<int>{1} << QList<int>{} << QList<int>{0, 2};
        QTest::newRow("other soloed") << QList<int>{} << QList<int>{2} << QList<int>{2};
        QTest::newRow("solo of a switched-off stem ignored") << QList<int>{0} << QList<int>{0} << QList<int>{1, 2};
    }

    void recordedMixIsTheSumOfTheStemsThatSound()
    {
        QFETCH(QList<int>, switchedOff);
        QFETCH(QList<int>, soloed);
        QFETCH(QList<int>, heard);
        // The body is plain zero bytes without a WAV header. That is enough, since the expected
        // sum is built from the stem files and not from the source.
        QByteArray source(48000 * 4, '\0');
        m_service.enqueue("GET", "/v1/soundtrack/70/load", FakeHttpServer::Response::text(source));

        StemsCubit cubit(track());
        cubit.start();
        // The wait also ends on an error, so a failed run reports its own text at once instead of
        // using up the 30 seconds.
        QVERIFY2(QTest::qWaitFor([&] { return cubit.state().stage == StemsStage::ready
                                              || cubit.state().stage == StemsStage::error; }, 30000),
                 "the stems never came");
        QVERIFY2(cubit.state().stage == StemsStage::ready, qPrintable(cubit.state().errorText.value_or(QString())));
        QCOMPARE(cubit.state().stems.size(), 3);
        // Toggling flips a stem, so this relies on a new cubit starting with all stems on.
        // Switching off comes before soloing, so the last row solos a stem that is already off.
        for (int i : switchedOff)
            cubit.toggleStem(i);
        for (int i : soloed)
            cubit.setStemSolo(i, true);

        // The sum grows to the longest stem; resizing fills with zeros, so a shorter stem adds
        // silence past its end. Samples of 0.25 and 0.5 give 0.75, with no gain applied.
        Samples expected;
        for (int i : heard) {
            const Samples stem = wavAsFloat(cubit.state().stems[i].path);
            expected.resize(std::max(expected.size(), stem.size()));
            for (std::size_t n = 0; n < stem.size(); ++n)
                expected[n] += stem[n];
        }

        // Recording starts before playback so that the first sound is captured, and the frame
        // count taken here marks where the search for it begins.
        m_pulse.startRecording();
        const std::int64_t before = m_pulse.recordedFrames();
        cubit.togglePlay();
        // A second of the mix, as the output reports it played.
        const bool played = QTest::qWaitFor([&] { return cubit.state().position >= std::chrono::milliseconds(1000); }, 10000);
        // Playback and recording are stopped before the result of the wait is checked, because a
        // failing check returns from the test immediately.
        cubit.togglePlay();
        const Samples recording = m_pulse.stopRecording();
        QVERIFY2(played, qPrintable(QStringLiteral("the position stayed at %1 ms").arg(cubit.state().position.count())));

        // Past the start, whose first milliseconds fade in.
        const std::int64_t first = firstSound(recording, before);
        QVERIFY2(first >= 0, "nothing was heard");
        // At 48 kHz this skips 100 ms and compares the next 500 ms, which ends 600 ms after the
        // first sound and so fits in the second that was played.
        const std::int64_t start = first + 4800;
        constexpr std::int64_t kLength = 24000;
        QVERIFY(std::int64_t(recording.size() / 2) >= start + kLength);
        // Played from the top, so the recording from `start` is the mix from about `start - first`;
        // each block found there is sample-exact to the sum.
        const Match match = matchBlocks(recording, start, expected, start - first, kLength);
        // Four blocks in five must match, so 8 of 10 pass and 7 do not. Multiplying both sides
        // keeps the test in integers.
        QVERIFY2(match.found * 5 >= match.blocks * 4,
                 qPrintable(QStringLiteral("the recording holds the sum of the heard stems in %1 of %2 blocks")
                                .arg(match.found).arg(match.blocks)));
    }
};

KV_TEST_MAIN(TestStemsListening)
#include "tst_stems_listening.moc"
