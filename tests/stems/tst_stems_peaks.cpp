/*
 * Builds small WAV files in memory and checks the peaks read from them, then checks how those
 * peaks are laid out and painted as a waveform. The byte helpers nest: samples go into a chunk,
 * chunks into a RIFF file, and the file goes to the peak reader, whose list is compared with one
 * worked out by formula. The waveform tests fill in a style, pass it with a size to the layout
 * function and inspect the returned geometry, so no widget is needed. The tests share only
 * constants and can run in any order.
 */
#include "feature/presentation/widgets/stems/stem_waveform_painter.h"
#include "feature/data/stems/wav_peaks.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtEndian>

#include <functional>
#include "test_main.h"

namespace {

// The cast to unsigned keeps the two's complement bits, so negative samples work too: -32768 is
// written as the bytes 00 80.
QByteArray le16(int v)
{
    QByteArray b(2, 0);
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// The id must have at least four characters, as exactly four are read. The size field counts the
// body alone, without the header or the padding.
QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    // RIFF chunks start on even offsets. A body of "abc" announces 3 bytes but takes 12 in all: 8
    // of header, 3 of body and 1 of padding.
    if (body.size() % 2)
        c.append('\0');
    return c;
}

// Byte rate and frame size are derived from the arguments: 2 channels of 16 bits give 4 bytes a
// frame and 192000 bytes a second.
QByteArray fmt(int tag, int channels, int bits)
{
    return chunk("fmt ", le16(tag) + le16(channels) + le32(48000) + le32(48000 * channels * bits / 8) +
                             le16(channels * bits / 8) + le16(bits));
}

// The announced size includes the four bytes of "WAVE" but not the eight bytes before them.
QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// Frames of 16-bit samples: channel 0 from `left`, any other channel at full scale so that
// reading the wrong channel shows.
QByteArray frames16(int count, int channels, const std::function<int(int)> &left)
{
    QByteArray data;
    for (int f = 0; f < count; ++f) {
        data += le16(left(f));
        for (int c = 1; c < channels; ++c)
            data += le16(-32768);
    }
    return data;
}

// Slices that have frames are held between the quietest peak and 1.0, while slices past the end
// stay at exactly 0.0, so silence and missing audio differ. `filled` must not exceed the peak
// count, or the write runs off the list.
QList<double> expected(int filled, const std::function<double(int)> &peak)
{
    QList<double> out(kPeakCount, 0.0);
    for (int i = 0; i < filled; ++i)
        out[i] = std::clamp(peak(i), kQuietestPeak, 1.0);
    return out;
}

// Bytes that cannot be read still give a list of full length, with the same value in each slice.
const QList<double> kFlat = QList<double>(kPeakCount, kUnreadablePeak);

} // namespace

class TestStemsPeaks : public QObject
{
    Q_OBJECT
private slots:
    // Frames per slice are rounded up, which decides how many slices get filled: 520 frames make
    // 260 slices of 2, but 1000 frames make 250 slices of 4 and leave the last ten at zero.
    void extractsPeaks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<double>>("peaks");
        // Neighbouring frames differ, so a slice shifted by one shows. The largest value, 259 *
        // 100 = 25900, still fits in 16 bits.
        const auto ramp = [](int f) { return f * 100; };
        const auto rampPeak = [](int i) { return i * 100 / 32768.0; };

        QTest::newRow("stereo 16-bit, one frame per slice")
            << riff(fmt(1, 2, 16) + chunk("data", frames16(260, 2, ramp))) << expected(260, rampPeak);
        // Slice i holds frames 2i and 2i + 1, and the later one is louder. Slice 3 peaks at 7 * 50
        // = 350, taken as a magnitude although the samples are negative.
        QTest::newRow("mono, two frames per slice, negative samples")
            << riff(fmt(1, 1, 16) + chunk("data", frames16(520, 1, [](int f) { return -f * 50; })))
            << expected(260, [](int i) { return (2 * i + 1) * 50 / 32768.0; });
        // The late header says mono 8-bit, which would give the flat list if it were applied; the
        // ramp shows that it is not.
        QTest::newRow("data before fmt reads as stereo 16-bit")
            << riff(chunk("data", frames16(260, 2, ramp)) + fmt(1, 1, 8)) << expected(260, rampPeak);
        QTest::newRow("shorter than 260 frames leaves the rest at zero")
            << riff(fmt(1, 2, 16) + chunk("data", frames16(100, 2, [](int) { return 16384; })))
            << expected(100, [](int) { return 0.5; });
        // A reader that did not step over the padding byte would look for the next chunk one byte
        // early and miss the data.
        QTest::newRow("odd chunk is padded")
            << riff(fmt(1, 2, 16) + chunk("LIST", "abc") + chunk("data", frames16(260, 2, ramp)))
            << expected(260, rampPeak);
        QTest::newRow("silence stays visible")
            << riff(fmt(1, 2, 16) + chunk("data", frames16(1000, 2, [](int) { return 0; })))
            << expected(250, [](int) { return 0.0; });
        // Slices are sized from the announced 1000 bytes, which is 500 mono frames or 250 slices
        // of 2. The 10 frames present fill five slices; the other 245 count as silence, not as
        // missing. The RIFF size does not cover this data chunk either.
        QTest::newRow("data announces more than there is")
            << riff(fmt(1, 1, 16)) + "data" + le32(1000) + frames16(10, 1, [](int) { return 32767; })
            << expected(250, [](int i) { return i < 5 ? 32767 / 32768.0 : 0.0; });
        // These rows carry a non-empty data chunk, so it is the sample format alone that makes
        // them unreadable.
        QTest::newRow("8-bit") << riff(fmt(1, 2, 8) + chunk("data", QByteArray(600, 'x'))) << kFlat;
        QTest::newRow("24-bit") << riff(fmt(1, 2, 24) + chunk("data", QByteArray(600, 'x'))) << kFlat;
        QTest::newRow("float") << riff(fmt(3, 2, 32) + chunk("data", QByteArray(600, 'x'))) << kFlat;
        // The length is given because the literal contains zero bytes, at which a plain conversion
        // would stop.
        QTest::newRow("not RIFF") << QByteArray("RIFX\0\0\0\0WAVEfmt ", 16) << kFlat;
        QTest::newRow("too short") << QByteArray("RIFF") << kFlat;
        QTest::newRow("no data chunk") << riff(fmt(1, 2, 16)) << kFlat;
        QTest::newRow("empty data chunk") << riff(fmt(1, 2, 16) + chunk("data", {})) << kFlat;
    }
    void extractsPeaks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<double>, peaks);
        const QList<double> got = extractPeaks(bytes);
        QCOMPARE(got.size(), kPeakCount);
        for (int i = 0; i < kPeakCount; ++i) {
            // The fuzzy comparison is relative and useless near zero, where many expected peaks
            // lie. Adding 1.0 to both sides turns it into a small absolute tolerance.
            if (!qFuzzyCompare(1.0 + got[i], 1.0 + peaks[i]))
                QFAIL(qPrintable(QStringLiteral("slice %1: %2, expected %3").arg(i).arg(got[i]).arg(peaks[i])));
        }
    }

    // Four bars across 100 give a pitch of 25, of which 5 is gap, leaving a width of 20. Heights
    // are the peak times 40, centred vertically, so a peak of 0.5 is 20 high and starts at y = 10.
    // A zero peak keeps its bar, with no height.
    void laysOutBars()
    {
        StemWaveformStyle style;
        style.peaks = {0.0, 0.5, 1.0, 2.0};
        style.colour = QColor(255, 0, 0);
        style.gap = 5;
        style.progress = 0.3;
        const StemWaveformLayout layout = layoutStemWaveform(style, QSizeF(100, 40));
        QCOMPARE(layout.bars.size(), 4);
        QCOMPARE(layout.bars[1].rect, QRectF(25, 10, 20, 20));
        QCOMPARE(layout.bars[3].rect, QRectF(75, 0, 20, 40)); // clamped to 1
        QCOMPARE(layout.bars[0].rect.height(), 0.0);
        // Played: active and the bar's left edge at or before the playhead (x = 30).
        QList<bool> played;
        // The left edges are 0, 25, 50 and 75, so bar 1 counts as played in full although the
        // playhead at 30 is still inside it.
        for (const auto &bar : layout.bars)
            played << bar.played;
        QCOMPARE(played, (QList<bool>{true, true, false, false}));
        QCOMPARE(layout.playheadX, std::optional<double>(30));
        // Alpha is stored as an integer, hence the tolerance. It is checked apart from the colour
        // because rgb() leaves it out.
        QVERIFY(qAbs(layout.dim.alphaF() - 0.28f) < 0.005f);
        QCOMPARE(layout.dim.rgb(), style.colour.rgb());

        // Progress stays at 0.3, so the missing playhead and played bars come from the stem being
        // off. Its own colour also gives way to faint white.
        style.active = false;
        const StemWaveformLayout off = layoutStemWaveform(style, QSizeF(100, 40));
        QVERIFY(!off.bars[0].played);
        QVERIFY(!off.playheadX);
        QCOMPARE(off.bright.rgb(), QColor(Qt::white).rgb());
        QVERIFY(qAbs(off.bright.alphaF() - 0.18f) < 0.005f);
        QVERIFY(qAbs(off.dim.alphaF() - 0.06f) < 0.005f);
    }

    void drawsNothingWithoutRoom_data()
    {
        QTest::addColumn<QList<double>>("peaks");
        QTest::addColumn<double>("width");
        QTest::newRow("no peaks") << QList<double>{} << 100.0;
        // 400 / 260 leaves about 1.5 per bar, less than the style's default gap, so no bar has any
        // width left.
        QTest::newRow("bars narrower than the gap") << QList<double>(260, 0.5) << 400.0;
    }
    void drawsNothingWithoutRoom()
    {
        QFETCH(QList<double>, peaks);
        QFETCH(double, width);
        StemWaveformStyle style;
        style.peaks = peaks;
        QVERIFY(layoutStemWaveform(style, QSizeF(width, 40)).bars.isEmpty());
        QImage image(int(width), 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintStemWaveform(painter, image.size(), style); // must not crash
    }

    // The playhead is shown only strictly between start and end, and only for an active stem.
    void placesPlayheadAndSelection_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("playhead");
        QTest::newRow("start") << 0.0 << true << false;
        QTest::newRow("end") << 1.0 << true << false;
        QTest::newRow("middle") << 0.5 << true << true;
        QTest::newRow("middle, stem off") << 0.5 << false << false;
    }
    void placesPlayheadAndSelection()
    {
        QFETCH(double, progress);
        QFETCH(bool, active);
        QFETCH(bool, playhead);
        StemWaveformStyle style;
        style.peaks = QList<double>(10, 0.5);
        style.progress = progress;
        style.active = active;
        // The selection is a start and an end as fractions of the width: 0.25 and 0.5 of 200 give
        // x = 50 and a width of 50. It is expected in every row, so neither progress nor the
        // active flag affects it.
        style.selection = StemSelection{0.25, 0.5};
        const auto layout = layoutStemWaveform(style, QSizeF(200, 50));
        QCOMPARE(layout.playheadX.has_value(), playhead);
        QCOMPARE(layout.selection, std::optional<QRectF>(QRectF(50, 0, 50, 50)));
    }

    // Selections are compared by value but peaks by shared storage. Copying the style shares the
    // list, while a rebuilt list with equal values counts as a change, so callers should keep
    // passing the same list to avoid repaints.
    void repaintsOnlyWhenSomethingChanged()
    {
        StemWaveformStyle a;
        a.peaks = QList<double>(260, 0.5);
        a.colour = Qt::red;
        a.selection = StemSelection{0.1, 0.2};
        StemWaveformStyle b = a;
        QVERIFY(!stemWaveformNeedsRepaint(a, b));
        b.selection = StemSelection{0.1, 0.2}; // equal by value
        QVERIFY(!stemWaveformNeedsRepaint(a, b));
        b.peaks = QList<double>(260, 0.5); // equal values, another list
        QVERIFY(stemWaveformNeedsRepaint(a, b));
        // Going back to a copy of `a` before each change means that one field alone causes the
        // repaint.
        b = a;
        b.progress = 0.01;
        QVERIFY(stemWaveformNeedsRepaint(a, b));
        b = a;
        b.dimColour = QColor(Qt::gray);
        QVERIFY(stemWaveformNeedsRepaint(a, b));
    }

    // A zero duration must give 0.0 instead of a division by zero, and 1500 of 1000 is cut from
    // 1.5 to 1.0. The casts matter because a row's values must have exactly the column's type.
    void measuresProgress_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("progress");
        QTest::newRow("zero duration") << qint64(500) << qint64(0) << 0.0;
        QTest::newRow("half") << qint64(500) << qint64(1000) << 0.5;
        QTest::newRow("past the end") << qint64(1500) << qint64(1000) << 1.0;
    }
    void measuresProgress()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(double, progress);
        QCOMPARE(playbackProgress(position, duration), progress);
    }
};

KV_TEST_MAIN(TestStemsPeaks)
#include "tst_stems_peaks.moc"
