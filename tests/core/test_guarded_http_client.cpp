#include "core/error/exception.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/remote_data_source.h"
#include "core/services/account.h"
#include "fake_http_server.h"

#include <QCoroTask>
#include "await_task.h"
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

class TestGuardedHttpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_fake = std::make_unique<FakeHttpServer>();
        QVERIFY(m_fake->listen());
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
            QVERIFY(e.toString().startsWith(QStringLiteral("NetworkException: ")
                                            + NetworkException::userMessage() + QStringLiteral(" (cause: ")));
            QVERIFY(e.toString().endsWith(QLatin1Char(')')));
        }
    }

    void refusedPortIsNetworkException()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        GuardedHttpClient client;
        QVERIFY_THROWS_EXCEPTION(
            NetworkException,
            awaitTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    }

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
        QByteArray zeros(64 * 1024 * 1024, '\0');
        // qCompress prefixes four length bytes to a zlib stream, which is what deflate carries.
        QTest::newRow("deflate bomb") << QByteArray("deflate") << qCompress(zeros, 9).mid(4);
    }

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
        writeFile(path, "earlier");
        auto streamed = awaitTask(client.send({"POST", url}));
        QCOMPARE(streamed.statusCode(), 200);
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(streamed.saveBodyAs(path)));
        QCOMPARE(readFile(path), QByteArray("earlier"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"license_bundle.zip"});
    }

    void saveBodyAsStreamsInChunks()
    {
        QByteArray body;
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
        const qint64 saved = awaitTask(
            streamed.saveBodyAs(path, [&](qint64 received, std::optional<qint64> announced) {
                progress.append(received);
                total = announced;
            }));
        QCOMPARE(saved, body.size());
        QCOMPARE(readFile(path), body);
        QCOMPARE(total, std::optional<qint64>(body.size()));
        QVERIFY(progress.size() > 1);
        QCOMPARE(progress.constLast(), body.size());
        for (int i = 0; i < progress.size(); ++i)
            QVERIFY(progress[i] - (i ? progress[i - 1] : 0) <= StreamedResponse::kChunkBytes);
    }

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
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(streamed.saveBodyAs(path)));
        QCOMPARE(readFile(path), QByteArray("earlier"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.xlsx"});
    }

    // close() deletes the manager and with it every reply; a request still waiting must fail
    // cleanly instead of touching a reply that is gone.
    void closeWhileARequestRunsFails_data()
    {
        QTest::addColumn<bool>("headFirst");
        QTest::newRow("waiting for the head") << false;
        QTest::newRow("while the body streams") << true;
    }

    void closeWhileARequestRunsFails()
    {
        QFETCH(bool, headFirst);
        auto response = FakeHttpServer::Response::json(QByteArray(100000, 'x'));
        if (headFirst)
            response.holdAfterBytes = 1000;
        else
            response.delayMs = 10000;
        server().enqueue("GET", "/slow", response);
        auto client = std::make_unique<GuardedHttpClient>();
        auto running = client->get(server().baseUrl().resolved(QUrl("slow")));
        QVERIFY(server().waitForRequests(1));
        QTest::qWait(100);
        client->close();
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(std::move(running), 5000));
        // And nothing is left behind to fire later.
        client.reset();
        QTest::qWait(50);
        QVERIFY_THROWS_EXCEPTION(
            NetworkException, awaitTask(GuardedHttpClient().get(QUrl("http://127.0.0.1:1/")), 5000));
    }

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
        response.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        server().enqueue("GET", "/thing", response);
        GuardedHttpClient client;
        const HttpReply reply = awaitTask(client.get(server().baseUrl().resolved(QUrl("thing"))));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(server().requests().size(), 1);
    }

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
        QVERIFY(request.hasHeader("Cookie"));
        QCOMPARE(request.header("Cookie"), QByteArray());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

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

    void plainHttpOnlyForLoopback()
    {
        GuardedHttpClient client;
        QVERIFY_THROWS_EXCEPTION(
            NetworkException,
            awaitTask(client.get(QUrl(QStringLiteral("http://example.invalid/v1/lang")))));
    }

    void bodyDecodedByCharset()
    {
        HttpReply reply;
        reply.headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
        reply.body = QByteArray("\"M\xfcnchen\"");
        QCOMPARE(reply.text(), QStringLiteral("\"München\""));
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = QStringLiteral("\"München\"").toUtf8();
        QCOMPARE(reply.text(), QStringLiteral("\"München\""));
    }

private:
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FakeHttpServer &server() { return *m_fake; }
    std::unique_ptr<FakeHttpServer> m_fake;
};

KV_TEST_GUILESS_MAIN(TestGuardedHttpClient)
#include "test_guarded_http_client.moc"
