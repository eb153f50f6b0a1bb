/*
 * Builds short synthetic mixtures and checks three promises of the stem separator: the 16-bit
 * stems add back to the mixture sample for sample, pieces pushed through the streaming route give
 * the same stems as the whole mixture at once, and each kind of source puts most of its energy
 * into one expected stem. makeSource() supplies the material for all three tests, and energy()
 * measures the results. The tests share no state; each data row builds its own mixture and, where
 * needed, its own settings and masks.
 */
#include "stem_separator.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <random>
#include "test_main.h"

namespace {

// The data tables carry these values as int, and the tests cast them back to Source before calling
// makeSource().
enum Source { Kick, LowTone, LeftTone, RightTone, CentreTone, Silence };

// A mixture of one kind of source; the tone sources are slowly swelling chords so the
// harmonic estimate sees them as sustained.
PcmAudio makeSource(Source kind, int rate, int channels, int frames)
{
    PcmAudio a;
    a.sampleRate = rate;
    a.channels = channels;
    a.samples.assign(size_t(frames) * channels, 0.0f);
    // The fixed seed gives every call the same noise. A Kick added to a Kick mixture therefore
    // lines up burst for burst: at half weight the envelope peaks at 0.75 instead of 0.5.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int t = 0; t < frames; ++t) {
        const double sec = double(t) / rate;
        double l = 0, r = 0;
        switch (kind) {
        case Kick: {
            // Short broadband bursts, four a second.
            const int period = rate / 4;
            const int since = t % period;
            // At 48 kHz a burst starts every 12000 frames and falls to 1/e after 192 of them, so
            // it has died away long before the next one.
            const double env = std::exp(-since / (0.004 * rate));
            l = r = 0.5 * env * uniform(noise);
            break;
        }
        case LowTone:
            l = r = 0.4 * std::sin(2 * std::numbers::pi * 60 * sec);
            break;
        case LeftTone:
        case RightTone:
        case CentreTone: {
            double v = 0;
            // Three partials of 0.15 keep the chord within 0.45, which leaves headroom for the
            // sources mixed on top.
            for (double hz : {440.0, 554.37, 659.25})
                v += 0.15 * std::sin(2 * std::numbers::pi * hz * sec);
            l = kind == RightTone ? 0.0 : v;
            r = kind == LeftTone ? 0.0 : v;
            break;
        }
        case Silence:
            break;
        }
        // Mono keeps only the left value, so a RightTone made with one channel is silent.
        a.samples[size_t(t) * channels] = float(l);
        if (channels > 1)
            a.samples[size_t(t) * channels + 1] = float(r);
    }
    return a;
}

// Sums in double: the square of a full-scale sample is 2^30, so two of them would already overflow
// an int.
double energy(const std::vector<std::int16_t> &s)
{
    double e = 0;
    for (std::int16_t v : s)
        e += double(v) * v;
    return e;
}

} // namespace

class TestEngineSeparation : public QObject
{
    Q_OBJECT
private slots:
    void stemsAddBackToTheMixture_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("source");
        QTest::newRow("stereo 44.1 kHz, several segments") << 44100 << 2 << 44100 * 3 << int(CentreTone);
        QTest::newRow("mono 48 kHz") << 48000 << 1 << 48000 << int(Kick);
        QTest::newRow("shorter than one frame") << 48000 << 2 << 300 << int(LeftTone);
        QTest::newRow("one frame") << 48000 << 2 << 1 << int(LowTone);
        // With no frames the sample loop never runs; what this row checks is that every stem comes
        // back empty.
        QTest::newRow("empty") << 48000 << 2 << 0 << int(LowTone);
        QTest::newRow("silent") << 48000 << 2 << 20000 << int(Silence);
    }
    void stemsAddBackToTheMixture()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, source);
        // Four sources at once exercise every mask; the row's source sets the balance.
        PcmAudio mix = makeSource(Source(source), rate, channels, frames);
        // Silence gets no extras, so the mixture stays at exact zeros and the energy check at the
        // end can demand 0.0 without a tolerance.
        if (source != Silence) {
            for (Source extra : {Kick, LowTone, LeftTone, RightTone}) {
                const PcmAudio add = makeSource(extra, rate, channels, frames);
                for (size_t i = 0; i < mix.samples.size(); ++i)
                    mix.samples[i] += 0.5f * add.samples[i];
            }
        }
        SeparatorSettings settings;
        settings.segmentFrames = 8; // several segments even for short inputs
        const auto stems = separateStems(mix, settings);
        // The sizes are checked first because the loop below indexes every stem by the mixture's
        // index; a failed QCOMPARE leaves the function before that.
        for (const auto &stem : stems)
            QCOMPARE(stem.size(), mix.samples.size());
        for (size_t i = 0; i < mix.samples.size(); ++i) {
            // The sum is taken in int because the stems may add up beyond 16 bits on the way. It
            // must equal the rounded mixture exactly, so stems rounded independently, each off by
            // a fraction, would not pass.
            int sum = 0;
            for (const auto &stem : stems)
                sum += stem[i];
            if (sum != toInt16(mix.samples[i]))
                QFAIL(qPrintable(QStringLiteral("sample %1: stems add to %2, mixture is %3")
                                     .arg(i).arg(sum).arg(toInt16(mix.samples[i]))));
        }
        if (source == Silence) {
            for (const auto &stem : stems)
                QCOMPARE(energy(stem), 0.0);
        }
    }

    // A track arrives in pieces of any size; the stems come out the same as from the whole
    // mixture at once, however it was cut, and in memory that does not grow with its length.
    void piecesGiveTheStemsOfTheWhole_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("piece");
        QTest::newRow("stereo, pieces of one frame") << 2 << 20000 << 1;
        // 88200 frames in pieces of 7777 make eleven full pieces and a last one of 2653, so the
        // cuts fall at uneven places.
        QTest::newRow("stereo, odd pieces") << 2 << 44100 * 2 << 7777;
        QTest::newRow("stereo, one piece") << 2 << 44100 * 2 << 44100 * 2;
        QTest::newRow("mono, pieces shorter than a hop") << 1 << 30000 << 1000;
        QTest::newRow("shorter than one frame") << 2 << 500 << 64;
    }
    void piecesGiveTheStemsOfTheWhole()
    {
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, piece);
        PcmAudio mix = makeSource(Kick, 44100, channels, frames);
        for (Source extra : {LowTone, LeftTone, RightTone}) {
            const PcmAudio add = makeSource(extra, 44100, channels, frames);
            for (size_t i = 0; i < mix.samples.size(); ++i)
                mix.samples[i] += 0.5f * add.samples[i];
        }
        SeparatorSettings settings;
        settings.segmentFrames = 8;
        // Both routes use the same masks and settings, so a difference between the results can
        // only come from how the audio was cut.
        const HeuristicMasks masks(settings);
        const auto whole = quantiseStems(mix, resynthesise(mix, masks, settings));

        std::array<std::vector<std::int16_t>, kStemCount> streamed;
        std::int64_t handedOut = 0;
        std::int64_t largestPiece = 0;
        // Appends each delivery to what came before, so the deliveries must arrive in order and
        // without overlap to match the whole. The count is in frames, not samples: its total is
        // compared with the track's frames whatever the number of channels.
        const auto sink = [&](const std::array<std::vector<std::int16_t>, kStemCount> &stems, std::int64_t count) {
            handedOut += count;
            largestPiece = std::max(largestPiece, count);
            for (int s = 0; s < kStemCount; ++s)
                streamed[size_t(s)].insert(streamed[size_t(s)].end(), stems[size_t(s)].begin(), stems[size_t(s)].end());
        };
        StreamingSeparator separator(44100, channels, masks, settings);
        // Position and length are in frames, while the data pointer moves by interleaved samples,
        // hence the factor of channels. The minimum shortens the last piece: 500 frames in pieces
        // of 64 end with one of 52.
        for (int at = 0; at < frames; at += piece)
            separator.push(mix.samples.data() + std::int64_t(at) * channels, std::min(piece, frames - at), sink);
        // Must follow the last push, since the separator may still hold the tail of the track; the
        // totals are complete only after this call.
        separator.finish(sink);
        QCOMPARE(handedOut, std::int64_t(frames));
        for (int s = 0; s < kStemCount; ++s)
            QVERIFY2(streamed[size_t(s)] == whole[size_t(s)], kStemKeys[size_t(s)]);
        // Stems leave as soon as no later segment changes them: a few segments at most.
        const std::int64_t segmentSamples = std::int64_t(settings.segmentFrames) * settings.frameSize / 4;
        // With 8 frames per segment segmentSamples is twice frameSize, so the limit is the piece
        // plus nine times frameSize, whatever the track's length. The piece is part of it because
        // one large push may release nearly all of its own frames at once.
        QVERIFY2(largestPiece <= std::max<std::int64_t>(piece, 0) + 4 * segmentSamples + settings.frameSize,
                 qPrintable(QString::number(largestPiece)));
    }

    // Each kind of source lands mostly in its own stem.
    void sourcesLandInTheirStems_data()
    {
        QTest::addColumn<int>("source");
        // The index of the expected stem in the array that separateStems() returns; a change of
        // the stem order must be followed here.
        QTest::addColumn<int>("stem");
        QTest::newRow("clicks -> drums") << int(Kick) << 0;
        QTest::newRow("60 Hz tone -> bass") << int(LowTone) << 1;
        QTest::newRow("left chord -> guitar") << int(LeftTone) << 2;
        QTest::newRow("right chord -> piano") << int(RightTone) << 3;
        QTest::newRow("centre chord -> other") << int(CentreTone) << 4;
    }
    void sourcesLandInTheirStems()
    {
        QFETCH(int, source);
        QFETCH(int, stem);
        // Two channels are required: the three chords hold the same notes and differ only in the
        // channels they sound in. Two seconds hold eight kicks.
        const PcmAudio mix = makeSource(Source(source), 48000, 2, 48000 * 2);
        const auto stems = separateStems(mix);
        double total = 0;
        for (const auto &s : stems)
            total += energy(s);
        // The share is taken of the energy of all stems together, not of the mixture. If every
        // stem were silent, 0/0 would give NaN, which fails the comparison below as it should.
        const double share = energy(stems[size_t(stem)]) / total;
        QVERIFY2(share > 0.8, qPrintable(QStringLiteral("share %1").arg(share)));
    }
};

KV_TEST_GUILESS_MAIN(TestEngineSeparation)
#include "tst_engine_separation.moc"
