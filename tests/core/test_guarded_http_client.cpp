#include "core/error/exception.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/remote_data_source.h"
#include "core/services/account.h"
#include "fake_http_server.h"

#include <QCoroTask>
#include "await_task.h"
#include <QTcpServer>
#include <QTest>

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
                                            + NetworkException::kMessage + QStringLiteral(" (cause: ")));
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

    void statusesPassThrough_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500 with body") << 500 << QByteArray("boom");
        QTest::newRow("404 with body") << 404 << QByteArray("{\"e\":1}");
        QTest::newRow("302 is not followed") << 302 << QByteArray();
        QTest::newRow("401") << 401 << QByteArray("expired");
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
    FakeHttpServer &server() { return *m_fake; }
    std::unique_ptr<FakeHttpServer> m_fake;
};

QTEST_GUILESS_MAIN(TestGuardedHttpClient)
#include "test_guarded_http_client.moc"
