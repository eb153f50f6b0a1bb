// The import's audio analysis: tempo from the decoded samples, waveform peaks, and the
// cache that spares a second decode of the same content.

#include "audio_analysis.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "test_main.h"

namespace {

// The generator and the estimator must use the same rate, or the tempo found would be scaled by
// the ratio between the two.
constexpr int kRate = 8000;

// Decaying noise bursts on every beat over a low hum.
QList<float> clickTrack(double bpm, double seconds) {
    QList<float> out(qsizetype(seconds * kRate), 0.0f);
    // The fixed seed gives the same noise on every run, so a tempo result is repeatable.
    QRandomGenerator random(7);
    // Samples per beat, kept fractional: 128 BPM gives 3750, 78 BPM about 6153.8. Each start is
    // rounded down from b * beat, so the rounding errors don't add up over the track.
    const double beat = 60.0 / bpm * kRate;
    for (int b = 0; b * beat < out.size(); ++b) {
        const qsizetype at = qsizetype(b * beat);
        const float level = 0.8f;
        // A burst lasts 400 samples, or 50 ms, by which time it has decayed to exp(-5), under 1 %
        // of its level. The second condition cuts off a burst that would run past the end.
        for (int i = 0; i < 400 && at + i < out.size(); ++i)
            out[at + i] +=
                level * float(std::exp(-i / 80.0)) * float(random.generateDouble() * 2 - 1);
    }
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] += 0.05f * float(std::sin(2 * M_PI * 110 * double(i) / kRate));
    return out;
}

// A 16-bit mono WAV file of a sine with a louder second half.
bool writeWave(const QString &path) {
    constexpr int rate = 22050;
    QByteArray samples;
    for (int i = 0; i < rate * 2; ++i) {
        const double level = i < rate ? 0.2 : 0.8;
        // WAV stores 16-bit samples low byte first, so the value is split by hand and doesn't
        // depend on the machine's byte order.
        const auto v = qint16(level * 32767 * std::sin(2 * M_PI * 440 * i / rate));
        samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    // Each char() keeps the lowest eight bits after the shift: 22050 is 0x5622 and becomes the
    // bytes 22 56 00 00.
    const auto le32 = [](quint32 v) -> QByteArray {
        return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24);
    };
    const auto le16 = [](quint16 v) -> QByteArray { return QByteArray(1, char(v)) + char(v >> 8); };
    QFile f(path);
    // The RIFF size counts everything after its own field: 36 header bytes plus the data. Two
    // seconds at 22050 Hz make 44100 samples or 88200 bytes, hence 88236. The next fields are PCM,
    // one channel, the sample rate, bytes per second, bytes per frame and bits per sample.
    return f.open(QIODevice::WriteOnly) &&
           f.write("RIFF" + le32(36 + quint32(samples.size())) + "WAVEfmt " + le32(16) + le16(1) +
                   le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" +
                   le32(quint32(samples.size())) + samples) > 0;
}

} // namespace

class TestAudioAnalysis : public QObject {
    Q_OBJECT

private slots:
    void tempo_data() {
        QTest::addColumn<double>("bpm");
        QTest::newRow("slow") << 78.0;
        QTest::newRow("walking") << 100.0;
        QTest::newRow("dance") << 128.0;
        QTest::newRow("fast") << 150.0;
    }
    void tempo() {
        QFETCH(double, bpm);
        const double found = estimateTempo(clickTrack(bpm, 30), kRate);
        // The tolerance is narrow enough to reject half or double the tempo: for 128 BPM it
        // accepts 126.5 to 129.5, not 64.
        QVERIFY2(std::abs(found - bpm) <= 1.5, qPrintable(QString::number(found)));
    }

    void noBeatNoTempo() {
        // Zero is the answer for "no tempo", here for thirty seconds of silence.
        QCOMPARE(estimateTempo(QList<float>(kRate * 30, 0.0f), kRate), 0.0);
        // Two seconds at 120 BPM hold only four bursts.
        QCOMPARE(estimateTempo(clickTrack(120, 2), kRate), 0.0); // too short to tell
    }

    void peaksFollowTheLoudness() {
        QList<qint16> samples(1000, 100);
        for (int i = 500; i < 1000; ++i)
            samples[i] = qint16(i % 2 ? -400 : 400);
        // Four peaks of 250 samples each, scaled so that the loudest is 100: 100 / 400 gives 25.
        // The second half alternates in sign, so the size of a sample counts and not its sign.
        QCOMPARE(peaksOf(samples.constData(), samples.size(), 4), (QList<int>{25, 25, 100, 100}));
        // Without samples the requested number of peaks still comes back, all zero.
        QCOMPARE(peaksOf(nullptr, 0, 3), (QList<int>{0, 0, 0}));
    }

    void decodesAFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeWave(path));
        QString error;
        const std::optional<AudioAnalysis> a = analyseAudio(path, false, &error);
        QVERIFY2(a, qPrintable(error));
        QCOMPARE(a->durationMs, 2000);
        QCOMPARE(a->sampleRate, 22050);
        QCOMPARE(a->channels, 1);
        QCOMPARE(a->bitdepth, 16);
        QCOMPARE(a->peaks.size(), 50);
        // The halves were written at 0.2 and 0.8, so the first peak should be near 25. The bound
        // of 40 leaves some room for decoding.
        QVERIFY(a->peaks.first() < 40 && a->peaks.last() == 100);
        QVERIFY(!analyseAudio(dir.filePath(QStringLiteral("missing.wav")), false, &error));
    }

    // An entry for the same content is used as it is: the file is not decoded again.
    void cachedAnalysisIsReused() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QVERIFY(writeWave(path));
        QString error;
        QVERIFY(analyseAudioCached(path, false, cache, &error));
        const QStringList entries = QDir(cache).entryList(QDir::Files);
        // The single file proves that the first call created the cache folder and stored its
        // result there.
        QCOMPARE(entries.size(), 1);
        QFile entry(QDir(cache).filePath(entries.first()));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QJsonObject o = QJsonDocument::fromJson(entry.readAll()).object();
        entry.close();
        // A fresh analysis gives 50 peaks, so these three can only come back if the stored entry
        // was read.
        o.insert(QStringLiteral("peaks"), QJsonArray{7, 7, 7});
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(QJsonDocument(o).toJson());
        // Closing flushes the edited entry to disk before the next call reads it.
        entry.close();
        const std::optional<AudioAnalysis> again = analyseAudioCached(path, false, cache, &error);
        QVERIFY(again);
        QCOMPARE(again->peaks, (QList<int>{7, 7, 7}));
        // With the tempo asked for, the entry without one does not do.
        const std::optional<AudioAnalysis> withTempo =
            analyseAudioCached(path, true, cache, &error);
        QVERIFY(withTempo);
        // Fifty peaks instead of the planted three show that the file was decoded again.
        QCOMPARE(withTempo->peaks.size(), 50);
    }
};

KV_TEST_GUILESS_MAIN(TestAudioAnalysis)
#include "tst_audio_analysis.moc"
