// The deck without a sound server: opening, failures, lengths and files still arriving. The
// process sees no server at all, so this also checks that a deck without an output keeps its
// playhead still.
#include "core/audio/audio_deck.h"
#include "core/audio/audio_output.h"
#include "core/audio/audio_source_decoder.h"
#include "core/audio/growing_file.h"

#include "audio_signals.h"
#include "await_task.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "test_main.h"

using namespace audiotest;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(AudioCoreError::Kind)

class TstAudioDeck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // No server can be found: an empty runtime folder and a socket that does not exist.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("run"))));
        qputenv("PULSE_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("no-server"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
    }

    // A source that cannot be played fails the load with a kind the interface can word.
    void refusesWhatItCannotPlay_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<AudioCoreError::Kind>("kind");
        QTest::newRow("missing") << QByteArray() << false << AudioCoreError::Kind::unreadable;
        QTest::newRow("not audio")
            << QByteArray("<html>Not found</html>", 22) << true << AudioCoreError::Kind::notAudio;
        QTest::newRow("empty") << QByteArray() << true << AudioCoreError::Kind::notAudio;
    }
    void refusesWhatItCannotPlay() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(AudioCoreError::Kind, kind);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        AudioDeck deck;
        try {
            awaitTask(deck.load({AudioInput{path, {}}}));
            QFAIL("the load succeeded");
        } catch (const AudioCoreError &error) {
            QCOMPARE(error.kind(), kind);
            QVERIFY(!error.reason().isEmpty());
        }
        QCOMPARE(deck.state(), AudioDeck::State::failed);
        QCOMPARE(deck.errorKind(), kind);
        QCOMPARE(deck.position(), 0us);
    }

    // A download that fails before the header arrived (a 404) fails the load with its reason.
    void failedDownloadFailsTheLoad() {
        const QString path = m_dir.filePath(QStringLiteral("never.part"));
        auto growing = std::make_shared<GrowingFile>(path);
        AudioDeck deck;
        auto load = deck.load({AudioInput{path, growing}});
        QCOMPARE(deck.state(), AudioDeck::State::loading);
        growing->fail(QStringLiteral("HTTP 404"));
        try {
            awaitTask(std::move(load));
            QFAIL("the load succeeded");
        } catch (const AudioCoreError &error) {
            QCOMPARE(error.kind(), AudioCoreError::Kind::unreadable);
            QCOMPARE(error.reason(), QStringLiteral("HTTP 404"));
        }
    }

    // A file still arriving opens once its header is there, and its length becomes exact when
    // the last byte is.
    void opensAFileWhileItArrives() {
        const Samples samples = tone(0.5, 440, 0.3f);
        const QString whole = m_dir.filePath(QStringLiteral("whole.wav"));
        QVERIFY(writeWav(whole, samples));
        QFile source(whole);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const QString path = m_dir.filePath(QStringLiteral("arriving.wav.part"));
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        auto growing = std::make_shared<GrowingFile>(path);
        AudioDeck deck;
        QSignalSpy states(&deck, &AudioDeck::stateChanged);
        auto load = deck.load({AudioInput{path, growing}});
        target.write(bytes.left(4000));
        target.flush();
        growing->setAvailable(4000);
        awaitTask(std::move(load));
        QCOMPARE(deck.state(), AudioDeck::State::ready);
        QVERIFY(!deck.isDurationExact());
        target.write(bytes.mid(4000));
        target.close();
        growing->setAvailable(bytes.size());
        growing->finish();
        QVERIFY(QTest::qWaitFor([&] { return deck.isDurationExact(); }, 5000));
        QCOMPARE(deck.duration(), std::optional(500'000us));
    }

    // A download as fast as the disk renames its part file the moment it is complete, which
    // can be before the decoder thread opened it: the deck still plays the whole file.
    void opensAFileRenamedOnceComplete() {
        const QString whole = m_dir.filePath(QStringLiteral("renamed-source.wav"));
        QVERIFY(writeWav(whole, tone(0.5, 440, 0.3f)));
        const QString part = m_dir.filePath(QStringLiteral("renamed.wav.part"));
        QVERIFY(QFile::copy(whole, part));
        auto growing = std::make_shared<GrowingFile>(part);
        growing->setAvailable(QFileInfo(part).size());
        QVERIFY(QFile::rename(part, m_dir.filePath(QStringLiteral("renamed.wav"))));
        growing->finish();
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{part, growing}}));
        QCOMPARE(deck.state(), AudioDeck::State::ready);
        QVERIFY(QTest::qWaitFor([&] { return deck.isDurationExact(); }, 5000));
        QCOMPARE(deck.duration(), std::optional(500'000us));
    }

    // The length is the count of decoded frames, whatever the container estimated or its
    // packets claim (clicks make the encoder switch block sizes, and an Ogg file's packet
    // durations then add up to 13 s less than what decodes).
    void lengthIsTheDecodedLength_data() {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("seconds");
        const QString sine = QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1");
        const QString clicks = QStringLiteral(
            "aevalsrc=exprs='if(lt(mod(t\\,0.25)\\,0.004)\\,0.9\\,0.05*sin(2*PI*440*t))':"
            "s=44100:d=%1");
        QTest::newRow("mp3 5:18") << QStringLiteral("libmp3lame") << QStringLiteral("mp3") << sine
                                  << 318;
        QTest::newRow("flac 5:18") << QStringLiteral("flac") << QStringLiteral("flac") << sine
                                   << 318;
        QTest::newRow("ogg vorbis 5:18, short blocks")
            << QStringLiteral("libvorbis") << QStringLiteral("ogg") << clicks << 318;
    }
    void lengthIsTheDecodedLength() {
        QFETCH(QString, encoder);
        QFETCH(QString, extension);
        QFETCH(QString, source);
        QFETCH(int, seconds);
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString path = m_dir.filePath(QStringLiteral("long.") + extension);
        QProcess make;
        make.start(ffmpeg,
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    source.arg(seconds), QStringLiteral("-c:a"), encoder, path});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        QVERIFY(QTest::qWaitFor([&] { return deck.isDurationExact(); }, 10000));
        const auto length = *deck.duration();
        // Shown as whole seconds, the decoded length is the length the file was made with.
        QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(length).count(), seconds);
        QVERIFY(length - std::chrono::seconds(seconds) < 50ms);
    }

    // Without an output the deck says it plays, but its playhead holds and nothing counts as
    // heard.
    void withoutOutputThePlayheadHolds() {
        QVERIFY(!AudioOutput::instance().isAvailable());
        QVERIFY(!AudioOutput::instance().unavailableReason().isEmpty());
        QVERIFY(!AudioOutput::instance().unavailableReason().contains(QLatin1Char('\n')));
        const QString path = m_dir.filePath(QStringLiteral("held.wav"));
        QVERIFY(writeWav(path, tone(1.0, 440, 0.3f)));
        AudioDeck deck;
        awaitTask(deck.load({AudioInput{path, {}}}));
        QSignalSpy heard(&deck, &AudioDeck::firstFrameAudible);
        deck.seek(250ms);
        deck.play();
        QCOMPARE(deck.state(), AudioDeck::State::playing);
        QTest::qWait(300);
        QCOMPARE(deck.position(), 250ms);
        QCOMPARE(heard.count(), 0);
    }

private:
    QTemporaryDir m_dir;
};

KV_TEST_GUILESS_MAIN(TstAudioDeck)
#include "tst_audio_deck.moc"
