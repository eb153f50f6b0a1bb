/*
 * Drives the HTTP client against a scripted server on a real local socket and checks which answers
 * arrive as replies and which end in NetworkException. A typical test queues an answer by method
 * and path, then sends a request through a client of its own. The get, post and del calls give a
 * whole HttpReply, while send returns once the head is in and leaves the body to readAll or
 * saveBodyAs, so several tests run one faulty body through both ways. QtTest calls init() before
 * each test and each data row, so queued answers and recorded requests do not carry over.
 */
#include "core/error/exception.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/json_reader.h"
#include "core/platform/remote_data_source.h"
#include "core/services/account.h"
#include "fake_http_server.h"

#include <QCoroTask>
#include "await_task.h"
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

#include <zlib.h>

class TestGuardedHttpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_fake = std::make_unique<FakeHttpServer>();
        QVERIFY(m_fake->listen());
        // Account state is not held by this object and would outlast a test;
        // signedOutRequestCarriesEmptyCookie relies on starting signed out.
        Account::resetForTests();
    }

    void unknownHostIsNetworkException()
    {
        GuardedHttpClient client;
        try {
            // .invalid never resolves; plain https keeps the transport check out of the way.
            awaitTask(client.get(QUrl(QStringLiteral("https://no-such-host.invalid/v1/lang"))));
            QFAIL("expected NetworkException");
        } catch (const NetworkException &e) {
            // The cause comes from the network layer and its wording can vary, so only the frame
            // around it is checked: the fixed beginning here and the closing bracket below.
            QVERIFY(e.toString().startsWith(QStringLiteral("NetworkException: ")
                                            + NetworkException::userMessage() + QStringLiteral(" (cause: ")));
            QVERIFY(e.toString().endsWith(QLatin1Char(')')));
        }
    }

    void refusedPortIsNetworkException()
    {
        // Listening on port 0 makes the system pick a free port; closing the probe leaves a port
        // where nothing listens, so the connection is refused at once. The address is loopback, so
        // plain http gets past the transport check.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        GuardedHttpClient client;
        QVERIFY_THROWS_EXCEPTION(
            NetworkException,
            awaitTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    }

    // The head announces 4000 bytes and the connection ends after 100. send() still succeeds with
    // status 200, so a good status says nothing about the body; the loss shows only when the body
    // is read.
    void bodyCutOffFailsWhileReadingNotOnSend()
    {
        FakeHttpServer::Response cut = FakeHttpServer::Response::json(QByteArray(4000, 'x'));
        cut.cutAfterBytes = 100;
        server().enqueue("GET", "/big", cut);
        GuardedHttpClient client;
        auto response = awaitTask(client.send({"GET", server().baseUrl().resolved(QUrl("big"))}));
        QCOMPARE(response.statusCode(), 200);
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(response.readAll()));
    }

    // The cap is inclusive: 1000 bytes pass and 1001 fail. The unannounced rows carry no length,
    // so the excess can be found only by counting bytes as they arrive.
    void bodyOverTheCapFails_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("fails");
        QTest::newRow("exactly the cap") << 1000 << true << false;
        QTest::newRow("announced over the cap") << 1001 << true << true;
        QTest::newRow("unannounced over the cap") << 50000 << false << true;
        QTest::newRow("unannounced under the cap") << 999 << false << false;
    }

    void bodyOverTheCapFails()
    {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(bool, fails);
        qputenv("KORVALUNE_MAX_REPLY_BYTES", "1000");
        // The variable belongs to the whole process. The guard removes it even when a check ends
        // the test early; otherwise later tests with larger bodies would run under a cap of 1000
        // bytes.
        const auto restore = qScopeGuard([] { qunsetenv("KORVALUNE_MAX_REPLY_BYTES"); });
        auto response = FakeHttpServer::Response::json(QByteArray(size, 'x'));
        response.omitLength = !announced;
        server().enqueue("GET", "/genres", response);
        GuardedHttpClient client;
        const QUrl url = server().baseUrl().resolved(QUrl("genres"));
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(client.get(url)));
        } else {
            QCOMPARE(awaitTask(client.get(url)).body.size(), size);
        }
    }

    // Qt ends a reply whose decompression failed, or hit its safety limit, with an error that
    // is not a transport one (299); the body is cut short and must never pass for whole.
    void failedDecompressionFails_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("garbage announced as gzip") << QByteArray("gzip") << QByteArray(4096, 'x');
        // Deflate shrinks data by about 1030 to 1 at best, so these 64 MiB of zeros travel as
        // roughly 65 KB. Both sizes are below kCeiling, so in saveBodyAs the ceiling is not what
        // refuses this body.
        QByteArray zeros(64 * 1024 * 1024, '\0');
        // qCompress prefixes four length bytes to a zlib stream, which is what deflate carries.
        QTest::newRow("deflate bomb") << QByteArray("deflate") << qCompress(zeros, 9).mid(4);
    }

    // The same answer is queued for GET and POST, so that the whole-reply path and the streaming
    // path each meet the bad body once.
    void failedDecompressionFails()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        auto response = FakeHttpServer::Response::withStatus(200);
        response.headers = {{"Content-Type", "application/zip"}, {"Content-Encoding", encoding}};
        response.body = body;
        server().enqueue("GET", "/bundle", response);
        server().enqueue("POST", "/bundle", response);
        GuardedHttpClient client;
        const QUrl url = server().baseUrl().resolved(QUrl("bundle"));
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(client.get(url)));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("license_bundle.zip"));
        // The target exists beforehand, so the checks at the end can tell an untouched file from
        // one that was replaced, emptied or removed.
        writeFile(path, "earlier");
        auto streamed = awaitTask(client.send({"POST", url}));
        // The head is in order, so send() succeeds; the failure belongs to the body and has to
        // come from saveBodyAs.
        QCOMPARE(streamed.statusCode(), 200);
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(streamed.saveBodyAs(path, kCeiling)));
        QCOMPARE(readFile(path), QByteArray("earlier"));
        // The listing also shows that the failed save left no partial file beside the earlier one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"license_bundle.zip"});
    }

    void saveBodyAsStreamsInChunks()
    {
        QByteArray body;
        // The pattern repeats every 251 bytes (0, 7, 14 and so on, with 252 wrapping to 1 at i =
        // 36). 251 is prime and does not line up with chunk sizes that are powers of two, so a
        // lost, repeated or swapped chunk would show in the comparison.
        for (int i = 0; i < 3 * 1024 * 1024; ++i)
            body.append(char(i * 7 % 251));
        auto response = FakeHttpServer::Response::withStatus(200);
        response.body = body;
        server().enqueue("GET", "/file", response);
        GuardedHttpClient client;
        auto streamed = awaitTask(client.send({"GET", server().baseUrl().resolved(QUrl("file"))}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.wav"));
        QList<qint64> progress;
        std::optional<qint64> total;
        // The callback gets the running total, not the size of the piece, together with the
        // announced length if there is one.
        const qint64 saved = awaitTask(
            streamed.saveBodyAs(path, kCeiling, [&](qint64 received, std::optional<qint64> announced) {
                progress.append(received);
                total = announced;
            }));
        QCOMPARE(saved, body.size());
        QCOMPARE(readFile(path), body);
        QCOMPARE(total, std::optional<qint64>(body.size()));
        QVERIFY(progress.size() > 1);
        QCOMPARE(progress.constLast(), body.size());
        // The difference between neighbouring totals is the size of one piece; the first is
        // measured from 0. No piece may exceed kChunkBytes, which shows that the body was not
        // gathered whole before being written.
        for (int i = 0; i < progress.size(); ++i)
            QVERIFY(progress[i] - (i ? progress[i - 1] : 0) <= StreamedResponse::kChunkBytes);
    }

    // The head announces 400000 bytes and 300000 arrive, so a good part of the body has been
    // received when the failure comes. The earlier file must keep its content, and no second file
    // may remain.
    void cutOffDownloadLeavesTheEarlierFile()
    {
        FakeHttpServer::Response cut = FakeHttpServer::Response::withStatus(200);
        cut.body = QByteArray(400000, 'n');
        cut.cutAfterBytes = 300000;
        server().enqueue("GET", "/file", cut);
        GuardedHttpClient client;
        auto streamed = awaitTask(client.send({"GET", server().baseUrl().resolved(QUrl("file"))}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.xlsx"));
        writeFile(path, "earlier");
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(streamed.saveBodyAs(path, kCeiling)));
        QCOMPARE(readFile(path), QByteArray("earlier"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.xlsx"});
    }

    // Qt raises no error on a compressed stream cut short, so the body is decoded here and is
    // whole only when its decoder reached the end of the stream.
    void compressedBodyIsWholeOnlyAtItsEnd_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("whole"); // empty when the body must fail
        QByteArray licence;
        // The varying number keeps the lines from being identical, so the compressed stream is
        // long enough to be cut in its middle.
        for (int i = 0; i < 3000; ++i)
            licence += "PK licence line " + QByteArray::number(i * 7919 % 1000) + '\n';
        const QByteArray gzip = compress(licence, 15 + 16);
        QTest::newRow("gzip whole") << QByteArray("gzip") << gzip << licence;
        QTest::newRow("gzip cut at two thirds") << QByteArray("gzip") << gzip.left(gzip.size() * 2 / 3) << QByteArray();
        // A gzip member ends with a four-byte checksum and a four-byte length. Dropping the last
        // four bytes leaves the text complete but the stream unfinished, and that must fail too.
        QTest::newRow("gzip without its trailer") << QByteArray("gzip") << gzip.chopped(4) << QByteArray();
        // Gzip allows members to follow one another, and the result is their contents joined. A
        // decoder that stopped at the first end of stream would lose "tail".
        QTest::newRow("two gzip members") << QByteArray("gzip") << gzip + compress("tail", 15 + 16) << licence + "tail";
        QTest::newRow("deflate with the zlib wrapper") << QByteArray("deflate") << compress(licence, 15) << licence;
        // The standard meaning of "deflate" includes the zlib wrapper, but bare streams are sent
        // under that name as well; this row and the one before require both to work.
        QTest::newRow("raw deflate") << QByteArray("deflate") << compress(licence, -15) << licence;
        QTest::newRow("deflate cut") << QByteArray("deflate") << compress(licence, 15).chopped(40) << QByteArray();
        QTest::newRow("an encoding nobody asked for") << QByteArray("br") << QByteArray("\x0b\x02\x80hello\x03") << QByteArray();
    }

    void compressedBodyIsWholeOnlyAtItsEnd()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, whole);
        auto response = FakeHttpServer::Response::withStatus(200);
        response.headers = {{"Content-Type", "application/zip"}, {"Content-Encoding", encoding}};
        response.body = wire;
        server().enqueue("GET", "/bundle", response);
        server().enqueue("POST", "/bundle", response);
        GuardedHttpClient client;
        const QUrl url = server().baseUrl().resolved(QUrl("bundle"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("license_bundle.zip"));
        writeFile(path, "earlier");
        // An empty expected body marks a row that must fail. GET and POST are tried in both
        // branches, so get() and saveBodyAs are held to the same rule.
        if (whole.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(client.get(url)));
            auto streamed = awaitTask(client.send({"POST", url}));
            QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(streamed.saveBodyAs(path, kCeiling)));
            QCOMPARE(readFile(path), QByteArray("earlier"));
        } else {
            QCOMPARE(awaitTask(client.get(url)).body, whole);
            auto streamed = awaitTask(client.send({"POST", url}));
            // The returned count is the decoded size, not the number of bytes on the wire.
            QCOMPARE(awaitTask(streamed.saveBodyAs(path, kCeiling)), qint64(whole.size()));
            QCOMPARE(readFile(path), whole);
        }
        // The client asks for the encodings it decodes itself, so Qt leaves bodies alone.
        QCOMPARE(server().requests().constLast().header("Accept-Encoding"), QByteArray("gzip, deflate"));
    }

    // Qt frames a chunked body by its chunks even when a length is announced as well.
    void bodyLongerThanAnnouncedFails()
    {
        auto response = FakeHttpServer::Response::withStatus(200);
        // Keeps the server from adding a length of its own, so that the two contradicting headers
        // below go out as written.
        response.omitLength = true;
        response.headers = {{"Content-Length", "10"}, {"Transfer-Encoding", "chunked"}};
        // Three chunks of five bytes make 15 against the 10 announced. After "world" the count is
        // exactly 10, so it is the third chunk that breaks the limit.
        response.body = "5\r\nhello\r\n5\r\nworld\r\n5\r\nagain\r\n0\r\n\r\n";
        server().enqueue("GET", "/file", response);
        GuardedHttpClient client;
        auto streamed = awaitTask(client.send({"GET", server().baseUrl().resolved(QUrl("file"))}));
        try {
            awaitTask(streamed.readAll());
            QFAIL("expected NetworkException");
        } catch (const NetworkException &e) {
            QVERIFY2(e.cause().contains(QStringLiteral("longer than its announced 10 bytes")), qPrintable(e.cause()));
        }
    }

    // An endless body, or one announced past the ceiling of its kind, stops there; the server
    // is not read much further (the reply holds at most its read buffer).
    void downloadStopsAtItsCeiling_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("endless chunked body") << false;
        QTest::newRow("announced over the ceiling") << true;
    }

    void downloadStopsAtItsCeiling()
    {
        QFETCH(bool, announced);
        // Far smaller than kCeiling, so the limit is reached after a few dozen pieces of 64 KiB.
        constexpr qint64 kSmallCeiling = 3 * 1024 * 1024;
        qint64 produced = 0;
        auto response = FakeHttpServer::Response::withStatus(200);
        response.headers = {{"Transfer-Encoding", "chunked"}};
        // Announces 2 GiB, far past the ceiling, so the length alone is reason enough to refuse.
        // The chunked row announces nothing and has to be stopped by counting.
        if (announced)
            response.headers = {{"Content-Length", QByteArray::number(qint64(2) << 30)}};
        const QByteArray piece(64 * 1024, 'a');
        // Supplies the body piece by piece and counts what the server was asked for. The chunked
        // form puts the size in hexadecimal before the data: 65536 bytes become "10000".
        response.produce = [&produced, piece, announced] {
            produced += piece.size();
            return announced ? piece : QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        };
        server().enqueue("GET", "/track", response);
        GuardedHttpClient client;
        auto streamed = awaitTask(client.send({"GET", server().baseUrl().resolved(QUrl("track"))}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.wav"));
        try {
            awaitTask(streamed.saveBodyAs(path, kSmallCeiling));
            QFAIL("expected NetworkException");
        } catch (const NetworkException &e) {
            QVERIFY2(e.cause().contains(QStringLiteral("ceiling of %1 bytes").arg(kSmallCeiling)), qPrintable(e.cause()));
        }
        // There was no earlier file here, so the final name must not appear at all.
        QVERIFY(!QFile::exists(path));
        // The bound is loose on purpose: beyond the 3 MiB ceiling, the socket and read buffers may
        // take in more before the server notices the stop. An endless body read without limit
        // would pass 64 MiB.
        QVERIFY2(produced < 64 * 1024 * 1024, QByteArray::number(produced));
    }

    // Qt 6.4 keeps a chunked answer to itself, piling it up without end, when the request
    // carried a body (even an empty one) and a read buffer was set before the head came in.
    void chunkedAnswerArrivesWhateverTheRequest_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST with a body") << QByteArray("POST") << QByteArray(R"({"ids":[1,2]})");
        QTest::newRow("POST without a body") << QByteArray("POST") << QByteArray();
    }
    void chunkedAnswerArrivesWhateverTheRequest()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        // 48 pieces of 64 KiB make a body of 3 MiB, or 3,145,728 bytes.
        constexpr int kPieces = 48;
        int produced = 0;
        auto response = FakeHttpServer::Response::withStatus(200);
        response.headers = {{"Transfer-Encoding", "chunked"}};
        const QByteArray piece(64 * 1024, 'c');
        // Counts its calls: the first 48 give a data chunk, the 49th gives the zero-length chunk
        // that ends a chunked body, and later ones give nothing, so the server has no more to
        // send.
        response.produce = [&produced, piece]() -> QByteArray {
            ++produced;
            if (produced > kPieces + 1)
                return QByteArray();
            if (produced == kPieces + 1)
                return QByteArray("0\r\n\r\n");
            return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        };
        server().enqueue(method, "/stream", response);
        GuardedHttpClient client;
        HttpRequest request{method, server().baseUrl().resolved(QUrl("stream")), {}, body};
        auto streamed = awaitTask(client.send(std::move(request)));
        // The exact size proves that the pieces arrived without their chunk framing and that the
        // end was recognised.
        QCOMPARE(awaitTask(streamed.readAll(), 20000).size(), kPieces * piece.size());
    }

    // A large answer is parsed on a worker thread while the reply is fetched; the strict
    // readers still name what is wrong.
    void largeJsonIsParsedAhead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QByteArray list = "[";
        for (int i = 0; i < 200000; ++i)
            list += (i ? ",{\"id\":" : "{\"id\":") + QByteArray::number(i) + '}';
        list += ']';
        QTest::newRow("a list of 200,000 records") << list << true;
        // Only the closing bracket is missing, so a parser has to go through the whole text before
        // it can tell that it is invalid.
        QTest::newRow("the same list cut short") << list.chopped(1) << false;
    }

    void largeJsonIsParsedAhead()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        // Guards the test itself: a body at or below this size might not be parsed in the
        // background, and the rows would no longer exercise that path.
        QVERIFY(body.size() > HttpReply::kParseInBackgroundBytes);
        server().enqueue("GET", "/list", FakeHttpServer::Response::json(body));
        GuardedHttpClient client;
        const HttpReply reply = awaitTask(client.get(server().baseUrl().resolved(QUrl("list"))));
        // Holds for the invalid body too. get() does not throw on bad JSON; the error comes out
        // only when a reader asks for the array.
        QVERIFY(reply.parsed);
        if (valid) {
            const QJsonArray array = JsonReader::parseArray(reply);
            QCOMPARE(array.size(), 200000);
            // Reading the last record shows that the list is complete and in order, not merely of
            // the right length.
            QCOMPARE(JsonReader(JsonReader::objectAt(array, 199999)).integer(QStringLiteral("id")), 199999);
        } else {
            try {
                JsonReader::parseArray(reply);
                QFAIL("expected JsonFormatError");
            } catch (const JsonFormatError &e) {
                // The text as a whole is at fault, so the error names the body instead of a key.
                QCOMPARE(e.toString(), QStringLiteral("`body`: not a JSON text"));
            }
        }
    }

    // close() deletes the manager and with it every reply; a request still waiting must fail
    // cleanly instead of touching a reply that is gone.
    void closeWhileARequestRunsFails_data()
    {
        QTest::addColumn<bool>("headFirst");
        QTest::newRow("waiting for the head") << false;
        QTest::newRow("while the body streams") << true;
    }

    // Closes the client while a get() is pending, at one of two points: before the head has come,
    // or after part of the body has been sent.
    void closeWhileARequestRunsFails()
    {
        QFETCH(bool, headFirst);
        // With headFirst the server stops after 1000 bytes of this answer. Otherwise it waits 10
        // seconds, longer than the 5000 ms limit on the await below, so the failure has to come
        // from close() and not from a late answer.
        auto response = FakeHttpServer::Response::json(QByteArray(100000, 'x'));
        if (headFirst)
            response.holdAfterBytes = 1000;
        else
            response.delayMs = 10000;
        server().enqueue("GET", "/slow", response);
        auto client = std::make_unique<GuardedHttpClient>();
        auto running = client->get(server().baseUrl().resolved(QUrl("slow")));
        // Closing any earlier could hit a request that had not yet gone out. The wait after it
        // runs the event loop, so that the first bytes can reach the client in the row that sends
        // them.
        QVERIFY(server().waitForRequests(1));
        QTest::qWait(100);
        client->close();
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(std::move(running), 5000));
        // And nothing is left behind to fire later.
        client.reset();
        // Runs the event loop once more after the client is destroyed, so a callback still queued
        // for it would run now and show up in this test.
        QTest::qWait(50);
        // The temporary client lives until the end of the full expression, and so for the whole
        // await. A new client must still report an ordinary connection failure after another one
        // was closed.
        QVERIFY_THROWS_EXCEPTION(
            NetworkException, awaitTask(GuardedHttpClient().get(QUrl("http://127.0.0.1:1/")), 5000));
    }

    // An HTTP error status is not an exception here: get() returns the status and body as they
    // came, and judging them is left to the caller.
    void statusesPassThrough_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500 with body") << 500 << QByteArray("boom");
        QTest::newRow("404 with body") << 404 << QByteArray("{\"e\":1}");
        QTest::newRow("302 is not followed") << 302 << QByteArray();
        QTest::newRow("401") << 401 << QByteArray("expired");
        QTest::newRow("400") << 400 << QByteArray("bad");
        QTest::newRow("409") << 409 << QByteArray("taken");
        QTest::newRow("422 maps to Qt's catch-all content error") << 422 << QByteArray("no");
        QTest::newRow("502") << 502 << QByteArray("gateway");
        QTest::newRow("503") << 503 << QByteArray("busy");
    }

    void statusesPassThrough()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        auto response = FakeHttpServer::Response::text(body, status);
        // Each row carries this header, so the 302 row does name a target. The single recorded
        // request at the end proves that it was not followed.
        response.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        server().enqueue("GET", "/thing", response);
        GuardedHttpClient client;
        const HttpReply reply = awaitTask(client.get(server().baseUrl().resolved(QUrl("thing"))));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(server().requests().size(), 1);
    }

    // A 204 answer has no body, so the client has to finish on the head alone and return an empty
    // body instead of waiting for data.
    void statusWithoutBody()
    {
        auto response = FakeHttpServer::Response::withStatus(204);
        response.noBody = true;
        server().enqueue("DELETE", "/x", response);
        GuardedHttpClient client;
        const HttpReply reply = awaitTask(client.del(server().baseUrl().resolved(QUrl("x"))));
        QCOMPARE(reply.status, 204);
        QVERIFY(reply.body.isEmpty());
    }

    void signedOutRequestCarriesEmptyCookie()
    {
        server().enqueue("GET", "/v1/lang", FakeHttpServer::Response::json("{}"));
        GuardedHttpClient client;
        awaitTask(client.get(server().baseUrl().resolved(QUrl("v1/lang")),
                                  RemoteDataSource::jsonHeaders()));
        const auto &request = server().requests().at(0);
        // Presence is checked separately because comparing with an empty value might not tell an
        // empty header from a missing one.
        QVERIFY(request.hasHeader("Cookie"));
        QCOMPARE(request.header("Cookie"), QByteArray());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    // The reply hands Set-Cookie to the caller, but the client must not store it. Path=/ would
    // make the cookie apply to /next, so a cookie jar at work would send it with the second
    // request of the same client.
    void serviceCookiesAreNotKept()
    {
        auto login = FakeHttpServer::Response::text("ok");
        login.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc; Path=/; HttpOnly")));
        server().enqueue("POST", "/login", login);
        server().enqueue("GET", "/next", FakeHttpServer::Response::text("ok"));
        GuardedHttpClient client;
        const HttpReply first = awaitTask(client.post(server().baseUrl().resolved(QUrl("login"))));
        QCOMPARE(first.header("set-cookie"), QByteArray("sid=abc; Path=/; HttpOnly"));
        awaitTask(client.get(server().baseUrl().resolved(QUrl("next"))));
        QVERIFY(!server().requests().at(1).hasHeader("Cookie"));
    }

    // Through a proxy that answers everything, a plain address elsewhere could be fetched,
    // whatever its name resolves to; the client refuses it before anything is sent.
    void plainHttpOnlyForLoopback()
    {
        // The application proxy is a setting of the whole process, so the guard puts the earlier
        // one back even when a check fails midway.
        const QNetworkProxy previous = QNetworkProxy::applicationProxy();
        const auto restore = qScopeGuard([previous] { QNetworkProxy::setApplicationProxy(previous); });
        // The fake server plays the proxy. If the client let the address through, the request
        // would land there, so the empty request list at the end proves that nothing was sent.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy,
                                                         QStringLiteral("127.0.0.1"),
                                                         quint16(server().baseUrl().port())));
        GuardedHttpClient client;
        try {
            awaitTask(client.get(QUrl(QStringLiteral("http://korvalune.example/v1/lang"))));
            QFAIL("a plain address on another host was fetched");
        } catch (const NetworkException &e) {
            QVERIFY2(e.cause().startsWith(QStringLiteral("refusing unencrypted connection")),
                     qPrintable(e.cause()));
        }
        QVERIFY(server().requests().isEmpty());
    }

    // Builds replies by hand, with no server involved, to check how text() picks its decoding.
    void bodyDecodedByCharset()
    {
        HttpReply reply;
        reply.headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
        // The single byte 0xFC is ü in ISO-8859-1 but is not valid UTF-8, so this text comes out
        // right only if the charset in the header is obeyed.
        reply.body = QByteArray("\"M\xfcnchen\"");
        QCOMPARE(reply.text(), QStringLiteral("\"München\""));
        // With no charset named, the body has to be read as UTF-8, where ü takes two bytes.
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = QStringLiteral("\"München\"").toUtf8();
        QCOMPARE(reply.text(), QStringLiteral("\"München\""));
    }

private:
    // Set well above each body saved with it, the largest being the 64 MiB bomb once decoded, so a
    // refusal in those tests has another cause than the ceiling.
    static constexpr qint64 kCeiling = 256 * 1024 * 1024;

    // zlib's windowBits: 15 the zlib wrapper, 15 + 16 gzip, -15 raw deflate.
    static QByteArray compress(const QByteArray &plain, int windowBits)
    {
        // Zeroing the struct leaves the allocator pointers null, which makes zlib use its own
        // defaults.
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst-case size for this stream, so the single deflate call with
        // Z_FINISH can write everything, including the trailer, without a loop.
        QByteArray out(int(deflateBound(&z, uLong(plain.size()))) + 64, '\0');
        // The cast only satisfies zlib's non-const pointer; deflate reads its input and does not
        // change it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
        z.avail_in = uInt(plain.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        // Cuts the buffer to what was written. Left in place, the zero padding would follow the
        // end of the stream and spoil the rows that need an exact wire body.
        out.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    }

    // The file object closes at the end of the function, so the bytes are written out before the
    // client touches the path.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty, so comparing with "earlier" also fails when the
    // file is gone.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FakeHttpServer &server() { return *m_fake; }
    // Replaced by init() before each run. Clients are locals of the tests, so they are gone before
    // their server is.
    std::unique_ptr<FakeHttpServer> m_fake;
};

// The .moc file has to be included here because the Q_OBJECT class is defined in this source file
// and not in a header.
KV_TEST_GUILESS_MAIN(TestGuardedHttpClient)
#include "test_guarded_http_client.moc"
