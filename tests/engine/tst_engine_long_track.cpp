// A long track costs the engine no more memory than a short one: the upload goes to disk as it
// arrives, the track is decoded and split block by block, and the stems are written and sent
// from disk. Measured as the peak resident size of the engine's process.
#include "engine_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "test_main.h"

namespace {

constexpr int kSeconds = 30 * 60;
constexpr int kRate = 44100;
constexpr qint64 kPeakLimitKiB = 300 * 1024;

// The largest resident size the process has had so far, from the kernel's accounting.
qint64 peakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class TestEngineLongTrack : public QObject
{
    Q_OBJECT
private slots:
    void splitsAHalfHourTrackInBoundedMemory()
    {
        QTemporaryDir dir;
        const QString track = dir.filePath(QStringLiteral("half-hour.flac"));
        QProcess ffmpeg;
        const QString program = qEnvironmentVariable("KORVALUNE_FFMPEG", QStringLiteral("ffmpeg"));
        ffmpeg.start(program, {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                               QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"),
                               QStringLiteral("-i"), QStringLiteral("anullsrc=r=%1:cl=stereo").arg(kRate),
                               QStringLiteral("-t"), QString::number(kSeconds),
                               QStringLiteral("-c:a"), QStringLiteral("flac"), track});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QFile source(track);
        QVERIFY(source.open(QIODevice::ReadOnly));

        const QByteArray token = "t0k3n";
        Engine engine;
        QVERIFY(engine.start({}, token));
        const Answer started = engine.upload(token, source.readAll(), QStringLiteral("half-hour.flac"));
        QCOMPARE(started.status, 202);
        const QString id = started.json().value(QStringLiteral("job_id")).toString();

        // The engine says when a job has ended.
        QByteArray log;
        QVERIFY(QTest::qWaitFor([&] {
            log += engine.process.readAllStandardOutput();
            return log.contains("split in") || engine.process.state() != QProcess::Running;
        }, 540000));
        const Answer status = engine.request("GET", QStringLiteral("/api/jobs/%1/status").arg(id), token);
        QCOMPARE(status.json().value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        const qint64 afterSplit = peakResidentKiB(engine.process.processId());
        QVERIFY2(afterSplit > 0 && afterSplit < kPeakLimitKiB, qPrintable(QString::number(afterSplit)));

        // A stem of half an hour is sent without being held either.
        QNetworkRequest request(QUrl(engine.base + QStringLiteral("/api/jobs/%1/files/drums.wav").arg(id)));
        request.setRawHeader("X-App-Token", token);
        QNetworkReply *reply = engine.nam.get(request);
        reply->setReadBufferSize(1024 * 1024);
        qint64 received = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll().size(); });
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 120000));
        received += reply->readAll().size();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(received, 44 + qint64(kSeconds) * kRate * 2 * 2);
        reply->deleteLater();
        const qint64 afterSending = peakResidentKiB(engine.process.processId());
        QVERIFY2(afterSending < kPeakLimitKiB, qPrintable(QString::number(afterSending)));
        qInfo("engine peak resident size: %lld KiB", afterSending);
    }
};

KV_TEST_GUILESS_MAIN(TestEngineLongTrack)
#include "tst_engine_long_track.moc"
