// The audio core's lock-free pieces, without threads: the frame ring, the gain ramp and the
// markers that map device frames back to a deck's timeline.
#include "core/audio/frame_ring.h"
#include "core/audio/gain_ramp.h"
#include "core/audio/timeline_markers.h"

#include <QTest>

#include <vector>

#include "test_main.h"

// Drives each piece from one thread with small tables of numbers, so every expected result can be
// worked out by hand. The ring tests push numbered frames through FrameRing and then check its
// running totals. The ramp test steps GainRamp frame by frame until it settles. The marker tests
// map a frame through one TimelineMarker, then look markers up in a small MarkerLog that has been
// overfilled. Each _data function supplies the rows for the function of the same name, and each
// row builds its own object, so no state passes between rows.
class TstAudioPieces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Writes and reads in turns; the ring hands the frames back in order, never more than fit.
    void ringKeepsOrderAcrossTheWrap_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QList<int>>("writes");
        QTest::addColumn<QList<int>>("reads");
        QTest::addColumn<QList<int>>("written");
        QTest::newRow("fits") << 8 << QList<int>{3, 3} << QList<int>{2, 4} << QList<int>{3, 3};
        // Six frames meet four free places, so 4 go in. After 3 are read one is left, the next 2
        // both fit, and the second read returns frames 3, 4 and 5.
        QTest::newRow("full ring takes no more")
            << 4 << QList<int>{6, 2} << QList<int>{3, 3} << QList<int>{4, 2};
        QTest::newRow("wraps many times")
            << 4 << QList<int>{3, 3, 3, 3} << QList<int>{3, 3, 3, 3} << QList<int>{3, 3, 3, 3};
        // All eight frames are accepted with a requested capacity of 5, so the ring holds more
        // than was asked for.
        QTest::newRow("capacity rounds up") << 5 << QList<int>{8} << QList<int>{8} << QList<int>{8};
    }
    void ringKeepsOrderAcrossTheWrap() {
        QFETCH(int, capacity);
        QFETCH(QList<int>, writes);
        QFETCH(QList<int>, reads);
        QFETCH(QList<int>, written);
        FrameRing ring{std::size_t(capacity)};
        float next = 0, expected = 0;
        for (int step = 0; step < writes.size(); ++step) {
            std::vector<StereoFrame> in(std::size_t(writes[step]));
            for (auto &f : in) {
                // Left and right get opposite signs, so swapped or mixed channels fail as well as
                // a wrong order.
                f = {next, -next};
                next += 1;
            }
            const auto n = ring.write(in.data(), in.size());
            QCOMPARE(int(n), written[step]);
            // The ring takes frames from the front of the block. Stepping back by the number
            // refused makes the next block start with the first refused frame, so the numbers read
            // stay without gaps.
            next -= float(in.size() - n);
            std::vector<StereoFrame> out(std::size_t(reads[step]));
            const auto got = ring.read(out.data(), out.size());
            for (std::size_t i = 0; i < got; ++i) {
                QCOMPARE(out[i].left, expected);
                QCOMPARE(out[i].right, -expected);
                expected += 1;
            }
        }
        // Both counts are totals since the ring was made, not positions inside the buffer, so
        // their difference is what is still queued.
        QCOMPARE(ring.readCount() + ring.readable(), ring.writtenCount());
    }

    // A seek drops what was queued before it: never past what was written, never backwards.
    void ringSkipsToAPosition_data() {
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("readCount");
        QTest::newRow("inside") << 5 << 5;
        // Only 8 frames were written, so a skip to 20 stops at 8. In the next row 2 frames are
        // already read, so a skip to 1 stays at 2.
        QTest::newRow("past the end") << 20 << 8;
        QTest::newRow("behind the reader") << 1 << 2;
    }
    void ringSkipsToAPosition() {
        QFETCH(int, to);
        QFETCH(int, readCount);
        FrameRing ring{16};
        std::vector<StereoFrame> frames(8);
        ring.write(frames.data(), frames.size());
        ring.read(frames.data(), 2);
        // The target is an absolute frame count on the same scale as readCount(), not a distance
        // from the reader.
        ring.skipTo(std::uint64_t(to));
        QCOMPARE(int(ring.readCount()), readCount);
    }

    void rampMovesInAStraightLine_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        QTest::addColumn<QList<float>>("gains");
        // next() moves first and then returns, so the first gain is 0.75 and not 1. The fifth
        // value checks that the ramp holds once it arrives.
        QTest::newRow("down in four")
            << 4 << 1.f << 0.f << QList<float>{0.75f, 0.5f, 0.25f, 0.f, 0.f};
        QTest::newRow("up in two") << 2 << 0.f << 1.f << QList<float>{0.5f, 1.f, 1.f};
        // The frame count is the length of a full sweep between 0 and 1, so the step stays 1/4 and
        // half the distance takes two frames: 0.25, 0.5.
        QTest::newRow("part way") << 4 << 0.f << 0.5f << QList<float>{0.25f, 0.5f, 0.5f};
        QTest::newRow("steady") << 4 << 0.3f << 0.3f << QList<float>{0.3f, 0.3f};
    }
    void rampMovesInAStraightLine() {
        QFETCH(int, frames);
        QFETCH(float, from);
        QFETCH(float, to);
        QFETCH(QList<float>, gains);
        GainRamp ramp(frames, from);
        ramp.setTarget(to);
        for (float gain : gains)
            QCOMPARE(ramp.next(), gain);
        QVERIFY(ramp.isSteady());
    }

    void markerMapsAndHoldsAtItsEnd_data() {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("mapped");
        QTest::newRow("start") << qint64(100) << 1.0 << 5000.0;
        QTest::newRow("inside") << qint64(130) << 1.0 << 5030.0;
        // Frame 400 is 300 past the start, but the marker covers 200, so the result stops at 5000
        // + 200.
        QTest::newRow("past the end holds") << qint64(400) << 1.0 << 5200.0;
        QTest::newRow("before the start holds") << qint64(50) << 1.0 << 5000.0;
        // The distance from the start is scaled by the rate: 5000 + (110 - 100) * 0.5 = 5005.
        QTest::newRow("stretched") << qint64(110) << 0.5 << 5005.0;
    }
    void markerMapsAndHoldsAtItsEnd() {
        QFETCH(qint64, at);
        QFETCH(double, rate);
        QFETCH(double, mapped);
        const TimelineMarker marker{100, 5000, 200, rate, 0, 0};
        QCOMPARE(marker.map(at), mapped);
    }

    // The log finds the newest marker at or before a frame, and forgets what it overwrote.
    void markerLogFindsTheCoveringMarker_data() {
        QTest::addColumn<int>("pushed");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("foundFrom");
        // Markers start at 0, 10, 20, ... (ten frames each).
        QTest::newRow("inside the newest") << 3 << qint64(25) << qint64(20);
        QTest::newRow("inside an older one") << 3 << qint64(12) << qint64(10);
        // A marker still answers after its own ten frames end, until a newer one starts.
        QTest::newRow("after the newest") << 3 << qint64(90) << qint64(20);
        QTest::newRow("before any") << 3 << qint64(-5) << qint64(-1);
        // Twenty markers go into eight places, so those starting at 120 to 190 remain and frame 15
        // finds nothing.
        QTest::newRow("overwritten") << 20 << qint64(15) << qint64(-1);
        QTest::newRow("oldest kept") << 20 << qint64(125) << qint64(120);
    }
    void markerLogFindsTheCoveringMarker() {
        QFETCH(int, pushed);
        QFETCH(qint64, at);
        QFETCH(qint64, foundFrom);
        MarkerLog<8> log;
        for (int i = 0; i < pushed; ++i)
            log.push(TimelineMarker{i * 10, i * 100, 10, 1.0, 0, 0});
        const auto found = log.covering(at);
        // -1 stands for no marker found; it cannot be mistaken for a real start, as these begin at
        // 0.
        QCOMPARE(found ? found->from : -1, foundFrom);
        if (found)
            QCOMPARE(found->to, found->from * 10);
    }
};

KV_TEST_GUILESS_MAIN(TstAudioPieces)
#include "tst_audio_pieces.moc"
