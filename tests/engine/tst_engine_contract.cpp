// The engine run as the client runs it: a child process on 127.0.0.1, driven over HTTP.
#include "engine_process.h"
#include "wav_file.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include "test_main.h"

namespace {

// Interleaved samples: channel c gets a sine at c + 1 times the base frequency, so swapped or
// merged channels would show. Every 4000 frames a 40-frame step of 7000 is added, starting at
// frame 0, so even a 700-frame input contains one. The peak is at most 9000 + 7000 = 16000, which
// fits 16 bits.
std::vector<std::int16_t> testSignal(int frames, int channels)
{
    std::vector<std::int16_t> s(size_t(frames) * channels);
    for (int t = 0; t < frames; ++t)
        for (int c = 0; c < channels; ++c)
            s[size_t(t) * channels + c] = std::int16_t(
                9000 * std::sin(0.031 * t * (c + 1)) + ((t % 4000) < 40 ? 7000 : 0));
    return s;
}

} // namespace

// Each test starts an engine of its own, so no job or token carries over from one test or data row
// to the next.
class TestEngineContract : public QObject
{
    Q_OBJECT
private slots:
    void exitsWithTwoWithoutAToken()
    {
        Engine engine;
        QVERIFY(!engine.start({}, {}));
        // start() can return false with the process already gone, and waitForFinished() returns
        // false for a process that is not running, so the wait is made only when there is
        // something to wait for.
        if (engine.process.state() != QProcess::NotRunning)
            QVERIFY(engine.process.waitForFinished(10000));
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(engine.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(engine.process.exitCode(), 2);
    }

    void checksTheTokenOnEveryRequestButHealth_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("envToken");
        QTest::newRow("token in the environment") << QStringList{} << QByteArray("env-token-1");
        // The empty environment token makes start() leave the variable unset, so the argument is
        // the engine's only source of the token in this row.
        QTest::newRow("token as an argument") << QStringList{QStringLiteral("--token"), QStringLiteral("env-token-1")}
                                              << QByteArray();
    }
    void checksTheTokenOnEveryRequestButHealth()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, envToken);
        Engine engine;
        QVERIFY(engine.start(args, envToken));
        QCOMPARE(engine.request("GET", QStringLiteral("/api/health"), QByteArray()).status, 200);
        // No such job exists, so the status tells how far a request got: 403 means it stopped at
        // the token, 404 that it passed the token check and the job was not found. The wrong
        // tokens tried are one of equal length and one that is the right token less its last
        // character, which catches a prefix comparison.
        const QString probe = QStringLiteral("/api/jobs/probe/status");
        QCOMPARE(engine.request("GET", probe, QByteArray()).status, 403);
        QCOMPARE(engine.request("GET", probe, "env-token-2").status, 403);
        QCOMPARE(engine.request("GET", probe, "env-token-").status, 403);
        QCOMPARE(engine.request("GET", probe, "env-token-1").status, 404);
        QCOMPARE(engine.upload("wrong", "RIFF", QStringLiteral("a.wav")).status, 403);
        QCOMPARE(engine.request("DELETE", QStringLiteral("/api/jobs/x"), "wrong").status, 403);
    }

    // The token is read from the request head: an upload without it is answered at once,
    // before (and without) its body, however large the body says it is.
    void refusesAnUploadWithoutItsTokenBeforeItsBody_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("no token") << QByteArray();
        QTest::newRow("a wrong token") << QByteArray("t0k3m");
    }
    void refusesAnUploadWithoutItsTokenBeforeItsBody()
    {
        QFETCH(QByteArray, token);
        Engine engine;
        QVERIFY(engine.start({}, "t0k3n"));
        // A raw socket is used so that the request can be left incomplete: the head announces
        // 805306368 bytes (768 MiB), but only about 64 KiB follow. An engine that waited for the
        // whole body would never answer.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(engine.base).port()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray head = "POST /api/split/start HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 805306368\r\n";
        if (!token.isNull())
            head += "X-App-Token: " + token + "\r\n";
        // The leading line break closes the head, after either the token header or the last fixed
        // header.
        socket.write(head + "\r\n--b\r\n" + QByteArray(64 * 1024, 'x'));
        QByteArray answer;
        // Ends at a complete response head or when the connection is no longer open; the check
        // below then decides on whatever was received.
        QVERIFY(QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        }, 15000));
        QVERIFY2(answer.startsWith("HTTP/1.1 403"), answer.left(200).constData());
    }

    // Upload, 202, poll until done, fetch the five stems: each a 16-bit WAV of the input's
    // length, and together the input again; then the job is dropped.
    void splitsAnUploadedFile_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::newRow("stereo 44.1 kHz") << 44100 << 2 << 30000;
        QTest::newRow("mono 48 kHz") << 48000 << 1 << 20000;
        QTest::newRow("shorter than one frame") << 48000 << 2 << 700;
    }
    void splitsAnUploadedFile()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        const QByteArray token = "t0k3n";
        Engine engine;
        QVERIFY(engine.start({}, token));
        const auto input = testSignal(frames, channels);
        // The file name has a space and non-ASCII letters, so the upload also covers names beyond
        // plain ASCII.
        const Answer started = engine.upload(token, wavBytes16(rate, channels, input), QStringLiteral("Трек 1.wav"));
        QCOMPARE(started.status, 202);
        const QString id = started.json().value(QStringLiteral("job_id")).toString();
        QVERIFY(!id.isEmpty());

        QString status;
        // Polls for at most 300 rounds with 100 ms between them, about 30 seconds plus the
        // requests. An "error" status also ends the loop, so a failed job is reported by the
        // comparison below without waiting out the limit.
        for (int i = 0; i < 300 && status != u"done" && status != u"error"; ++i) {
            const Answer a = engine.request("GET", QStringLiteral("/api/jobs/%1/status").arg(id), token);
            QCOMPARE(a.status, 200);
            status = a.json().value(QStringLiteral("status")).toString();
            if (status != u"done")
                QTest::qWait(100);
        }
        QCOMPARE(status, QStringLiteral("done"));

        const Answer listed = engine.request("GET", QStringLiteral("/api/jobs/%1/stems").arg(id), token);
        QCOMPARE(listed.status, 200);
        const QJsonObject map = listed.json().value(QStringLiteral("stems")).toObject();
        QCOMPARE(map.size(), 5);
        // Wider than the samples, because partial sums of five 16-bit stems may leave the 16-bit
        // range even where the full sum returns to it.
        std::vector<int> sum(input.size(), 0);
        for (const char *key : {"drums", "bass", "guitar", "piano", "other"}) {
            const QString path = map.value(QLatin1String(key)).toString();
            // The path is appended to base, which ends in the port number, so it must begin with a
            // slash to form a valid URL.
            QVERIFY2(path.startsWith(u'/'), key);
            QCOMPARE(engine.request("GET", path, "nope").status, 403);
            const Answer file = engine.request("GET", path, token);
            QCOMPARE(file.status, 200);
            // Bytes 20 and 34 hold the format tag and the bits per sample, both little-endian. The
            // length is passed explicitly because the second byte is zero and would otherwise end
            // the literal.
            QCOMPARE(file.body.mid(20, 2), QByteArray("\x01\x00", 2)); // integer PCM
            QCOMPARE(file.body.mid(34, 2), QByteArray("\x10\x00", 2)); // 16 bits
            const auto stem = readWav(file.body);
            QVERIFY(stem);
            // Rate, channels and length must equal the input's. The last two also keep the index
            // in the summing loop below within the stem's samples.
            QCOMPARE(stem->sampleRate, rate);
            QCOMPARE(stem->channels, channels);
            QCOMPARE(stem->frames(), std::int64_t(frames));
            for (size_t i = 0; i < input.size(); ++i)
                sum[i] += toInt16(stem->samples[i]);
        }
        // The match is exact, with no rounding tolerance: the first input sample is 0 + 7000, and
        // the five stems' first samples must add up to 7000 again.
        for (size_t i = 0; i < input.size(); ++i)
            QCOMPARE(sum[i], int(input[i]));

        QVERIFY(engine.request("DELETE", QStringLiteral("/api/jobs/%1").arg(id), token).status < 300);
        // The same id and token answered 200 before the delete, so a 404 now shows that the job
        // itself is gone.
        QCOMPARE(engine.request("GET", QStringLiteral("/api/jobs/%1/status").arg(id), token).status, 404);
    }

    void failsAJobItCannotDecode()
    {
        const QByteArray token = "t0k3n";
        Engine engine;
        QVERIFY(engine.start({}, token));
        // Without a multipart, request() sends a POST with no body, which must be refused at once
        // with a message and not become a job.
        const Answer noFile = engine.request("POST", QStringLiteral("/api/split/start"), token);
        QCOMPARE(noFile.status, 400);
        QVERIFY(!noFile.json().value(QStringLiteral("error")).toString().isEmpty());

        // The upload itself is accepted with 202 even though the bytes are not audio; the failure
        // shows up later, in the job's status.
        const Answer started = engine.upload(token, "this is not audio", QStringLiteral("x.mp3"));
        QCOMPARE(started.status, 202);
        const QString id = started.json().value(QStringLiteral("job_id")).toString();
        QJsonObject status;
        // Only "error" leaves the loop early. Any other status, "done" included, is polled for all
        // 200 rounds and then fails the comparison.
        for (int i = 0; i < 200; ++i) {
            status = engine.request("GET", QStringLiteral("/api/jobs/%1/status").arg(id), token).json();
            if (status.value(QStringLiteral("status")).toString() == u"error")
                break;
            QTest::qWait(100);
        }
        QCOMPARE(status.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(!status.value(QStringLiteral("error")).toString().isEmpty());
        // A failed job must not list stems; asking for them has to give an error message as well
        // as a status other than 200.
        const Answer stems = engine.request("GET", QStringLiteral("/api/jobs/%1/stems").arg(id), token);
        QVERIFY(stems.status != 200);
        QVERIFY(!stems.json().value(QStringLiteral("error")).toString().isEmpty());
    }
};

KV_TEST_GUILESS_MAIN(TestEngineContract)
#include "tst_engine_contract.moc"
