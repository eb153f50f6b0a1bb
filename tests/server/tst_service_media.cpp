// The reference service's audio: the soundtrack description, signed stream addresses,
// byte ranges on "/stream" and "/load", a client leaving mid-stream, and the signed engine
// download.

#include "service_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QCryptographicHash>
#include <QTest>

#include <openssl/evp.h>
#include "test_main.h"

// Checks served audio against the bytes on disk. initTestCase starts one service, logs in and
// reads track 1 straight from the media directory; Qt Test runs it before the other slots, which
// then share the cookie and those bytes and do not depend on each other. The track is fetched in
// two ways, with the cookie on "/load" and through a signed address from streamPath.
// engineDownload starts a second service of its own, because it needs a directory and a key given
// at start.
class TestServiceMedia : public QObject {
    Q_OBJECT

private:
    // The address comes back relative, without a leading slash, so it can go to send() as it is.
    // If the answer holds no "url", the result is an empty string and the caller's own checks
    // fail.
    QString streamPath(int id) {
        const auto r = m_service.send("GET", QStringLiteral("v1/soundtrack/%1/stream-url").arg(id),
                                      {}, {{"Cookie", m_cookie}});
        return jsonOf(r).object().value(QStringLiteral("url")).toString();
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_cookie = m_service.login();
        QVERIFY(!m_cookie.isEmpty());
        // Read from disk and not through the service, so the expected bytes do not depend on the
        // code under test.
        QFile stored(QDir(m_service.mediaDir()).filePath(QStringLiteral("tracks/1.wav")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        m_file = stored.readAll();
        // The byteRanges row "bytes=1000-" needs at least one byte at offset 1000; a shorter file
        // would turn its 206 into a 416.
        QVERIFY(m_file.size() > 1000);
    }

    void descriptionHoldsPeaks() {
        const auto r =
            m_service.send("GET", QStringLiteral("v1/soundtrack/1"), {}, jsonHeaders(m_cookie));
        QCOMPARE(r.status, 200);
        const QJsonObject o = jsonOf(r).object();
        QCOMPARE(o.value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("ext")).toString(), QStringLiteral("wav"));
        const QJsonArray peaks =
            o.value(QStringLiteral("waveform")).toObject().value(QStringLiteral("data")).toArray();
        // std::all_of is true for an empty array, so the size has to be checked as well.
        QVERIFY(peaks.size() >= 20);
        // toInt() gives 0 for anything that is not a number, which would pass the >= 0 test;
        // isDouble() rules that out.
        QVERIFY(std::all_of(peaks.begin(), peaks.end(),
                            [](const QJsonValue &v) { return v.isDouble() && v.toInt() >= 0; }));
        const auto missing =
            m_service.send("GET", QStringLiteral("v1/soundtrack/99999"), {}, jsonHeaders(m_cookie));
        QCOMPARE(missing.status, 404);
        // An unknown id still gets a JSON body, the literal null.
        QCOMPARE(missing.body, QByteArray("null"));
    }

    void signedStreamNeedsNoCookie() {
        const QString path = streamPath(1);
        // The replacements below rely on this form: replace() changes nothing when its text is not
        // found, and the request would then succeed.
        QVERIFY(path.startsWith(QStringLiteral("v1/soundtrack/1/stream?")));
        const auto r = m_service.send("GET", path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, m_file);
        QCOMPARE(r.header("accept-ranges"), QByteArray("bytes"));
        // The extra "x" lands in front of the signature value and spoils it. replace() works in
        // place, hence the copy of path.
        QCOMPARE(
            m_service
                .send("GET", QString(path).replace(QStringLiteral("sig="), QStringLiteral("sig=x")))
                .status,
            403);
        // A signature is bound to its track.
        QCOMPARE(m_service
                     .send("GET", QString(path).replace(QStringLiteral("soundtrack/1/"),
                                                        QStringLiteral("soundtrack/2/")))
                     .status,
                 403);
        // With neither a cookie nor a signature, "/load" refuses the track.
        QCOMPARE(m_service.send("GET", QStringLiteral("v1/soundtrack/1/load")).status, 403);
    }

    // A negative "from" counts back from the end of the file. Rows with status 416 leave "from"
    // and "length" at 0, since no body is compared for them.
    void byteRanges_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("length"); // -1: to the end
        QTest::newRow("first ten bytes") << QByteArray("bytes=0-9") << 206 << 0ll << 10ll;
        QTest::newRow("open end") << QByteArray("bytes=1000-") << 206 << 1000ll << -1ll;
        QTest::newRow("suffix") << QByteArray("bytes=-16") << 206 << -16ll << 16ll;
        QTest::newRow("end past the file")
            << QByteArray("bytes=10-99999999") << 206 << 10ll << -1ll;
        QTest::newRow("start past the file") << QByteArray("bytes=99999999-") << 416 << 0ll << 0ll;
        QTest::newRow("reversed") << QByteArray("bytes=20-10") << 416 << 0ll << 0ll;
        // Positions too long for any integer still mean "past the end".
        QTest::newRow("end beyond any integer")
            << QByteArray("bytes=10-99999999999999999999999") << 206 << 10ll << -1ll;
        QTest::newRow("start beyond any integer")
            << QByteArray("bytes=99999999999999999999999-") << 416 << 0ll << 0ll;
        // A suffix longer than the file means the whole file, yet the answer stays a 206 with a
        // Content-Range.
        QTest::newRow("suffix longer than the file") << QByteArray("bytes=-99999999") << 206
                                                     << 0ll << -1ll;
        QTest::newRow("suffix beyond any integer")
            << QByteArray("bytes=-99999999999999999999999") << 206 << 0ll << -1ll;
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << 0ll << 0ll;
        QTest::newRow("last byte") << QByteArray("bytes=-1") << 206 << -1ll << 1ll;
        // A list of ranges gets the whole file with 200, not a multipart answer.
        QTest::newRow("several ranges are ignored")
            << QByteArray("bytes=0-1,5-6") << 200 << 0ll << -1ll;
        // An empty value makes the test leave the Range header out altogether.
        QTest::newRow("no range") << QByteArray() << 200 << 0ll << -1ll;
    }
    void byteRanges() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        const qint64 size = m_file.size();
        // For a file of 5000 bytes, "bytes=-16" gives start 4984 and the expected Content-Range
        // "bytes 4984-4999/5000".
        const qint64 start = from < 0 ? size + from : from;
        const QByteArray expected = length < 0 ? m_file.mid(start) : m_file.mid(start, length);
        // Both routes must treat ranges alike, so each row runs against the two of them.
        for (const QString &path : {QStringLiteral("v1/soundtrack/1/load"), streamPath(1)}) {
            QList<QPair<QByteArray, QByteArray>> headers{{"Cookie", m_cookie}};
            if (!range.isEmpty())
                headers.append({"Range", range});
            const auto r = m_service.send("GET", path, {}, headers);
            QCOMPARE(r.status, status);
            if (status == 416) {
                // A refused range names no positions, only the size, so that the client can ask
                // again within it.
                QCOMPARE(r.header("content-range"), "bytes */" + QByteArray::number(size));
                continue;
            }
            QCOMPARE(r.body, expected);
            // The last position is inclusive: 10 bytes from 0 end at 0 + 10 - 1 = 9. Taking the
            // length from the expected bytes also covers open and overlong ends, which stop at
            // size - 1.
            if (status == 206)
                QCOMPARE(r.header("content-range"),
                         "bytes " + QByteArray::number(start) + '-' +
                             QByteArray::number(start + expected.size() - 1) + '/' +
                             QByteArray::number(size));
        }
    }

    void clientLeavingMidStreamCostsNothing() {
        for (int i = 0; i < 20; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_service.baseUrl().port()));
            QVERIFY(socket.waitForConnected(5000));
            // The address is relative, so the slash of the request line is added here.
            socket.write("GET /" + streamPath(1).toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
            // Waiting for the first bytes makes sure the answer has begun before abort() drops the
            // connection without reading the rest.
            QVERIFY(socket.waitForReadyRead(5000));
            socket.abort();
        }
        // After twenty broken streams the service must still deliver the whole file.
        const auto r = m_service.send("GET", QStringLiteral("v1/soundtrack/1/load"), {},
                                      {{"Cookie", m_cookie}});
        QCOMPARE(r.body, m_file);
    }

    void engineDownload() {
        // This test gives the shared service no engine directory, so even a well-formed platform
        // is not found.
        QCOMPARE(m_service
                     .send("GET", QStringLiteral("v1/stems/engine?platform=windows-x64"), {},
                           {{"Cookie", m_cookie}})
                     .status,
                 404);
        // Declared before the service, so it is destroyed after it and the directory outlives the
        // process reading from it.
        QTemporaryDir engines;
        QVERIFY(QDir(engines.path()).mkpath(QStringLiteral("windows-x64")));
        QFile exe(engines.filePath(QStringLiteral("windows-x64/korvalune-audio-engine-stems.exe")));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        const QByteArray content = QByteArray("MZ") + QByteArray(300000, 'e');
        exe.write(content);
        // Closing flushes the buffered bytes; the service has to find the whole file.
        exe.close();
        // The test only names this path and writes no key there itself.
        const QString key = engines.filePath(QStringLiteral("signing.pem"));
        ReferenceService::Options options;
        options.extraServeArguments = {QStringLiteral("--engine-dir"), engines.path(),
                                       QStringLiteral("--engine-key"), key};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QByteArray publicKeyText;
        // The command gets the same key path as the running service, so the public key it prints
        // must match the signatures served below.
        QCOMPARE(
            service.runCommand({QStringLiteral("engine-key"), QStringLiteral("--engine-key"), key},
                               &publicKeyText),
            0);
        const QByteArray publicKey = QByteArray::fromBase64(publicKeyText.trimmed());
        // Also guards the call below, which reads exactly 32 bytes from this buffer.
        QCOMPARE(publicKey.size(), 32);
        const QByteArray cookie = service.login();
        // The cookie is from this second service's own login; m_cookie belongs to the other one.
        const auto r = service.send("GET", QStringLiteral("v1/stems/engine?platform=windows-x64"),
                                    {}, {{"Cookie", cookie}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, content);
        const QByteArray signature = QByteArray::fromBase64(r.header("x-engine-signature"));
        // Signed is the file's SHA-512 digest, which the client computes as the bytes arrive.
        QCOMPARE(r.header("x-engine-signature-algorithm"), QByteArray("ed25519-sha512"));
        const QByteArray digest = QCryptographicHash::hash(r.body, QCryptographicHash::Sha512);
        EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(publicKey.constData()), 32);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing and takes the message in one call, so no digest type is
        // passed and the 64 byte SHA-512 value is itself the message. The && keeps the
        // verification from running on a context that failed to initialise.
        const bool verified =
            EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                             size_t(signature.size()),
                             reinterpret_cast<const unsigned char *>(digest.constData()),
                             size_t(digest.size())) == 1;
        // Freed before QVERIFY, which returns from the function on failure and would skip these
        // calls.
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(pkey);
        QVERIFY(verified);
        // Well formed, but only a windows-x64 directory was made above.
        QCOMPARE(service
                     .send("GET", QStringLiteral("v1/stems/engine?platform=linux-x64"), {},
                           {{"Cookie", cookie}})
                     .status,
                 404);
        // A platform holding path parts is refused as malformed with 400, not looked up and
        // reported as 404.
        QCOMPARE(service
                     .send("GET", QStringLiteral("v1/stems/engine?platform=../windows-x64"), {},
                           {{"Cookie", cookie}})
                     .status,
                 400);
    }

private:
    ReferenceService m_service;
    QByteArray m_cookie;
    QByteArray m_file;
};

KV_TEST_GUILESS_MAIN(TestServiceMedia)
#include "tst_service_media.moc"
