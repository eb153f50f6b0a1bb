// Plays through the real output into a private PulseAudio null sink and compares what was
// recorded with what should have sounded.
#include "core/audio/audio_deck.h"
#include "core/audio/audio_output.h"

#include "audio_signals.h"
#include "await_task.h"
#include "pulse_fixture.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "test_main.h"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {
constexpr int kRate = 48000;

struct Heard {
    Samples recording;
    // The first frame of the deck's sound in the recording; -1 when it stayed silent.
    std::int64_t start = -1;
};

// Plays the deck to its end and returns the recording of it.
Heard playToEnd(PulseFixture &pulse, AudioDeck &deck, std::chrono::milliseconds delay = 0ms) {
    pulse.startRecording();
    if (delay > 0ms)
        QTest::qWait(int(delay.count()));
    // Nothing of this deck can sound before play(); earlier sound is another test's tail. The
    // null sink renders a little ahead of the clock, so the bound keeps a margin of 100 ms.
    const std::int64_t playedFrom = std::max<std::int64_t>(0, pulse.recordedFrames() - kRate / 10);
    deck.play();
    const bool done =
        QTest::qWaitFor([&] { return deck.state() == AudioDeck::State::ended; }, 20000);
    // The monitor lags the sink by a few periods; let the tail reach the recording.
    QTest::qWait(300);
    Heard heard;
    heard.recording = pulse.stopRecording();
    heard.start = firstSound(heard.recording, playedFrom);

    if (!done)
        qWarning() << "the deck did not end; state" << deck.state();
    return heard;
}
// Starts recording, plays the deck and returns once it is heard and has played past `past`:
// the recorded frame before which nothing of it can sound (another test's tail), or -1 when
// it was not heard.
std::int64_t playPast(PulseFixture &pulse, AudioDeck &deck, std::chrono::milliseconds past) {
    pulse.startRecording();
    const std::int64_t playedFrom = std::max<std::int64_t>(0, pulse.recordedFrames() - kRate / 10);
    QSignalSpy audible(&deck, &AudioDeck::firstFrameAudible);
    deck.play();
    if (!audible.wait(3000) || !QTest::qWaitFor([&] { return deck.position() > past; }, 3000))
        return -1;
    return playedFrom;
}
} // namespace

class TstAudioListening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const QString failure = m_pulse.start();
        if (!failure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private sound server: ") + failure));
        QVERIFY2(AudioOutput::instance().isAvailable(),
                 qPrintable(AudioOutput::instance().unavailableReason()));
        QCOMPARE(AudioOutput::instance().sampleRate(), kRate);
    }

    void cleanupTestCase() { m_pulse.stop(); }

    // What is heard is the file, sample for sample, also when play comes long after loading.
    void playsTheFile_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("3 s after loading") << 3000;
    }
    void playsTheFile() {
        QFETCH(int, delayMs);
        const Samples reference = noise(1.5, 0.5f, 7);
        const QString path = m_dir.filePath(QStringLiteral("noise.wav"));
        QVERIFY(writeWav(path, reference));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        const auto [recording, start] =
            playToEnd(m_pulse, deck, std::chrono::milliseconds(delayMs));
        QVERIFY2(start >= 0, "the recording is silent");
        // Past the short fade-in, a second of the recording is the file from its first frame.
        const Match match =
            matchBlocks(recording, start + 1000, reference, std::int64_t(1000), kRate);
        QCOMPARE(match.firstAt, std::int64_t(1000));
        QVERIFY2(match.found * 5 >= match.blocks * 4,
                 qPrintable(QStringLiteral("%1 of %2 blocks").arg(match.found).arg(match.blocks)));
        QCOMPARE(deck.position(), *deck.duration());
    }

    // Two sources of one deck are summed frame by frame.
    void twoSourcesSum() {
        const Samples low = tone(1.0, 440, 0.3f);
        const Samples high = noise(1.0, 0.3f, 11);
        Samples sum(low.size());
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] = low[i] + high[i];
        const QString a = m_dir.filePath(QStringLiteral("low.wav"));
        const QString b = m_dir.filePath(QStringLiteral("high.wav"));
        QVERIFY(writeWav(a, low));
        QVERIFY(writeWav(b, high));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{a, {}}, AudioInput{b, {}}}));
        const auto [recording, start] = playToEnd(m_pulse, deck);
        QVERIFY(start >= 0);
        const Match match =
            matchBlocks(recording, start + 1000, sum, std::int64_t(1000), kRate / 2);
        QCOMPARE(match.firstAt, std::int64_t(1000));
        QVERIFY2(match.found * 5 >= match.blocks * 4,
                 qPrintable(QStringLiteral("%1 of %2 blocks").arg(match.found).arg(match.blocks)));
    }

    // A muted source is absent from the mix; the other plays on unchanged.
    void mutedSourceIsAbsent() {
        const Samples kept = noise(1.0, 0.4f, 21);
        const Samples muted = noise(1.0, 0.4f, 22);
        const QString a = m_dir.filePath(QStringLiteral("kept.wav"));
        const QString b = m_dir.filePath(QStringLiteral("muted.wav"));
        QVERIFY(writeWav(a, kept));
        QVERIFY(writeWav(b, muted));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{a, {}}, AudioInput{b, {}}}));
        deck.setSourceMuted(1, true);
        const auto [recording, start] = playToEnd(m_pulse, deck);
        QVERIFY(start >= 0);
        const Match match =
            matchBlocks(recording, start + 1000, kept, std::int64_t(1000), kRate / 2);
        QCOMPARE(match.firstAt, std::int64_t(1000));
        QVERIFY2(match.found * 5 >= match.blocks * 4,
                 qPrintable(QStringLiteral("%1 of %2 blocks").arg(match.found).arg(match.blocks)));
    }

    // After a seek the first frame heard is the frame asked for.
    void seekLandsOnTheSample() {
        const Samples reference = noise(3.0, 0.5f, 31);
        const QString path = m_dir.filePath(QStringLiteral("seek.wav"));
        QVERIFY(writeWav(path, reference));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        constexpr std::int64_t target = 59'259; // 1.2345625 s
        deck.seek(std::chrono::microseconds(target * 1'000'000 / kRate));
        QCOMPARE(deck.position(), std::chrono::microseconds(target * 1'000'000 / kRate));
        const auto [recording, start] = playToEnd(m_pulse, deck);
        QVERIFY(start >= 0);
        const Match match =
            matchBlocks(recording, start + 1000, reference, target + 1000, kRate / 2);
        QCOMPARE(match.firstAt, target + 1000);
        QVERIFY2(match.found * 5 >= match.blocks * 4,
                 qPrintable(QStringLiteral("%1 of %2 blocks").arg(match.found).arg(match.blocks)));
    }

    // A pause ends the sound at once instead of playing out what was queued, and play resumes
    // from the frame the sound ended on: nothing skipped, nothing heard twice.
    void pauseResumesWhereTheSoundEnded() {
        const Samples reference = noise(3.0, 0.5f, 43);
        const QString path = m_dir.filePath(QStringLiteral("pause.wav"));
        QVERIFY(writeWav(path, reference));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        const std::int64_t playedFrom = playPast(m_pulse, deck, 800ms);
        QVERIFY2(playedFrom >= 0, "the deck was not heard playing");
        deck.pause();
        const auto pausedAt = deck.position();
        // The device has gone quiet: the last 100 ms recorded are silence.
        const auto quiet = [&] {
            const Samples so = m_pulse.recordedSoFar();
            const auto frames = std::int64_t(so.size() / 2);
            return frames > kRate && firstSound(so, frames - kRate / 10) < 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(quiet(), 3000);
        // What played after the pause was asked for is a few milliseconds, not the ~100 ms
        // the output keeps queued (both in the file's own time).
        QVERIFY2(deck.position() - pausedAt < 60ms,
                 qPrintable(QStringLiteral("%1 ms played after the pause")
                                .arg((deck.position() - pausedAt).count() / 1000)));
        const std::int64_t heard = std::llround(double(deck.position().count()) * kRate / 1e6);
        deck.play();
        QVERIFY(QTest::qWaitFor([&] { return deck.state() == AudioDeck::State::ended; }, 10000));
        QTest::qWait(300); // the monitor lags the sink; let the tail reach the recording
        const Samples recording = m_pulse.stopRecording();

        const std::int64_t start = firstSound(recording, playedFrom);
        QVERIFY2(start >= 0, "the recording is silent");
        // The gap: the first 50 ms of silence after the sound began.
        std::int64_t gap = -1;
        for (std::int64_t at = start, run = 0; at < std::int64_t(recording.size() / 2); ++at) {
            const bool silent = std::fabs(recording[std::size_t(2 * at)]) <= 1e-3f &&
                                std::fabs(recording[std::size_t(2 * at + 1)]) <= 1e-3f;
            run = silent ? run + 1 : 0;
            if (run == kRate / 20) {
                gap = at - run + 1;
                break;
            }
        }
        QVERIFY2(gap > start, "the pause left no gap");
        // The sound before the gap is the file up to where the playhead stopped (within the
        // 5 ms fade)...
        QVERIFY2(std::abs((gap - start) - heard) <= 240,
                 qPrintable(QStringLiteral("sound ended at %1, the playhead at %2")
                                .arg(gap - start)
                                .arg(heard)));
        // ...and after it the file goes on from exactly there.
        const std::int64_t resumed = firstSound(recording, gap);
        QVERIFY(resumed > gap);
        const Match match =
            matchBlocks(recording, resumed + 1000, reference, heard + 1000, kRate / 2);
        QVERIFY2(std::abs(match.firstAt - (heard + 1000)) <= 1,
                 qPrintable(QStringLiteral("resumed at file frame %1, the sound ended at %2")
                                .arg(match.firstAt - 1000)
                                .arg(heard)));
        QVERIFY2(match.found * 5 >= match.blocks * 4,
                 qPrintable(QStringLiteral("%1 of %2 blocks").arg(match.found).arg(match.blocks)));
    }

    // A seek while playing is heard at once: the old position's queued frames end in a short
    // fade instead of playing out, and the new position starts at the frame asked for.
    void seekWhilePlayingCutsTheQueue() {
        const Samples reference = noise(3.0, 0.5f, 47);
        const QString path = m_dir.filePath(QStringLiteral("seekplaying.wav"));
        QVERIFY(writeWav(path, reference));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        const std::int64_t playedFrom = playPast(m_pulse, deck, 600ms);
        QVERIFY2(playedFrom >= 0, "the deck was not heard playing");
        const std::int64_t asked =
            std::llround(double(deck.position().count()) * kRate / 1e6);
        constexpr std::int64_t target = 96'000; // 2 s
        deck.seek(std::chrono::microseconds(target * 1'000'000 / kRate));
        QVERIFY(QTest::qWaitFor([&] { return deck.state() == AudioDeck::State::ended; }, 10000));
        QTest::qWait(300); // the monitor lags the sink; let the tail reach the recording
        const Samples recording = m_pulse.stopRecording();

        const std::int64_t start = firstSound(recording, playedFrom);
        QVERIFY2(start >= 0, "the recording is silent");
        // Where the new position is first heard: the recording holds the file from the frame
        // asked for, exactly, within the next half second.
        std::int64_t heardAt = -1;
        for (std::int64_t r = start + asked; r < start + asked + kRate / 2; ++r) {
            if (mismatch(recording, r, reference, target, 480) < 1e-4) {
                heardAt = r;
                break;
            }
        }
        QVERIFY2(heardAt > 0, "the new position was not heard");
        // After the seek only a few milliseconds of the old position sounded, not the ~100 ms
        // the output keeps queued.
        QVERIFY2(heardAt - (start + asked) < kRate * 60 / 1000,
                 qPrintable(QStringLiteral("the new position sounded %1 ms after the seek")
                                .arg((heardAt - (start + asked)) * 1000 / kRate)));
        const Match match =
            matchBlocks(recording, heardAt + 1000, reference, target + 1000, kRate / 2);
        QCOMPARE(match.firstAt, target + 1000);
    }

    // The playhead is what the device played: it moves while sound plays and holds on pause.
    void positionFollowsTheDevice() {
        const QString path = m_dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(writeWav(path, tone(3.0, 330, 0.2f)));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        QSignalSpy audible(&deck, &AudioDeck::firstFrameAudible);
        deck.play();
        QVERIFY(audible.wait(3000));
        QVERIFY(QTest::qWaitFor([&] { return deck.position() > 300ms; }, 3000));
        deck.pause();
        // Once what was queued has played out, the playhead stays.
        QTest::qWait(400);
        const auto held = deck.position();
        QTest::qWait(200);
        QCOMPARE(deck.position(), held);
        QVERIFY(held < 1500ms);
    }

private:
    PulseFixture m_pulse;
    QTemporaryDir m_dir;
};

KV_TEST_GUILESS_MAIN(TstAudioListening)
#include "tst_audio_listening.moc"
