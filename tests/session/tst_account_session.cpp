// The account requests as the Service API sees them, and what the repository and RefreshToken
// make of the answers: the session check at start, the silent re-login, login and sign-up.

#include "await_task.h"
#include "core/error/exception.h"
#include "core/platform/remote_data_source.h"
#include "core/services/account.h"
#include "fake_http_server.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/domain/usecases/account/change_password.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"

#include <QTcpServer>
#include <QTest>
#include "test_main.h"
#include "session_keys.h"

namespace {
using Values = QHash<QString, QString>;

// Any ordinary data-source request, to see which cookie the next request carries.
class ProbeDataSource : public RemoteDataSource {
public:
    using RemoteDataSource::RemoteDataSource;
    // method and path are locals of the coroutine, whose frame lives until the awaited request
    // ends, so nothing dangles while it is suspended.
    QCoro::Task<HttpReply> get() {
        QByteArray method("GET");
        const QString path = QStringLiteral("probe");
        co_return co_await send(std::move(method), path);
    }
};

FakeHttpServer::Response loginAnswer(const QByteArray &setCookie) {
    auto response = FakeHttpServer::Response::json("{\"login\":\"anna\"}");
    response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray(setCookie)));
    return response;
}

// Port 0 lets the system pick a free port. The listener is destroyed on return, so a connection to
// that port is refused instead of reaching a server.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

// Makes the type known to Qt's type system, which lets the _data tables use it as a column.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(VoidOutcome)

class TestAccountSession : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;
    std::shared_ptr<GuardedHttpClient> m_client;
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::shared_ptr<AccountRepositoryImpl> m_repository;

    // The tests of an unreachable service call this after the client has been built and expect the
    // new address to count, so the base must be read when a request is made.
    void pointAt(const QUrl &base) { qputenv("KORVALUNE_API_BASE", base.toString().toUtf8()); }
    void pointAtClosedPort() {
        pointAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    }

private Q_SLOTS:
    // Runs before each test row, so the request list and the store start empty and the exact
    // counts below hold.
    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        pointAt(m_server->baseUrl());
        Account::resetForTests();
        m_client = std::make_shared<GuardedHttpClient>();
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_repository = std::make_shared<AccountRepositoryImpl>(
            std::make_shared<AccountLocalDataSourceImpl>(m_store),
            std::make_shared<AccountRemoteDataSourceImpl>(m_client));
    }

    void cleanup() {
        // The repository shares the client, so both have to let go of it before the server is
        // taken down.
        m_repository.reset();
        m_client.reset();
        m_server.reset();
    }

    // Right after start the password is not in memory, so a refused session cannot be renewed.
    void refusedSessionWithoutPasswordFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("remember");
        QTest::newRow("401 right after start") << 401 << QString() << true;
        QTest::newRow("403 right after start") << 403 << QString() << true;
        // The password alone is not enough: renewal also needs the remember flag.
        QTest::newRow("403 with password but remember off") << 403 << QStringLiteral("pw") << false;
    }

    void refusedSessionWithoutPasswordFails() {
        QFETCH(int, status);
        QFETCH(QString, pass);
        QFETCH(bool, remember);
        Account::instance().put(AccountEntity{"anna", pass, "sid=old", remember});
        // Just one answer is queued; a re-login attempt would show up as a second request, which
        // the count below rules out.
        m_server->enqueue("GET", "/v1/lang",
                          FakeHttpServer::Response::text("Session expired", status));

        RefreshToken refresh(m_repository);
        const Outcome<AccountEntity> outcome = awaitTask(refresh.call());

        QCOMPARE(outcome, Outcome<AccountEntity>(ServerFailure()));
        QVERIFY(!refresh.refreshed());
        // Raising the login dialog is left to whoever asked for the refresh: exactly one raise.
        QCOMPARE(Account::instance().dialogTrigger(), 0);
        QCOMPARE(m_server->requests().size(), 1);
        const auto &check = m_server->requests().first();
        QCOMPARE(check.header("Cookie"), QByteArray("sid=old"));
        QCOMPARE(check.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(m_store->values().isEmpty());
    }

    void refusedSessionAfterLoginRenewsSilently() {
        // The colon and the umlaut in the password exercise the separator and the UTF-8 encoding
        // of the login body.
        Account::instance().put(AccountEntity{"anna", "pä:ss", "sid=old", true});
        m_server->enqueue("GET", "/v1/lang",
                          FakeHttpServer::Response::text("Session not accepted", 403));
        m_server->enqueue("POST", "/0/user/login", loginAnswer("sid=new; Path=/; HttpOnly"));
        m_server->enqueue("GET", "/probe", FakeHttpServer::Response::json("[]"));

        RefreshToken refresh(m_repository);
        const Outcome<AccountEntity> outcome = awaitTask(refresh.call());

        QVERIFY(!outcome.isFailure());
        QCOMPARE(outcome.value(), (AccountEntity{"anna", "pä:ss", "sid=new", true}));
        QVERIFY(refresh.refreshed());
        // The remember flag is stored as "1". The password is not among the values, which is why a
        // renewal works just within the run that made the login.
        QCOMPARE(m_store->values(),
                 (Values{{kUser, "anna"}, {kSession, "sid=new"}, {kRemember, "1"}}));
        const auto &relogin = m_server->requests().at(1);
        // Request 0 is the session check, request 1 the login: the Base64 of login and password
        // joined by a colon.
        QCOMPARE(relogin.body, QStringLiteral("anna:pä:ss").toUtf8().toBase64());

        // What the caller does with a refreshed account; the next request carries the new cookie.
        Account::instance().put(outcome.value());
        ProbeDataSource probe(m_client, QString());
        awaitTask(probe.get());
        QCOMPARE(m_server->requests().size(), 3);
        QCOMPARE(m_server->requests().at(2).header("Cookie"), QByteArray("sid=new"));
        QCOMPARE(Account::instance().dialogTrigger(), 0);
    }

    // Unlike the 401 and 403 above, these statuses are no refusal. A 500 or a redirect says
    // nothing about the session, so the user stays signed in.
    void otherAnswersLeaveTheSessionStanding_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
        QTest::newRow("302") << 302;
    }

    void otherAnswersLeaveTheSessionStanding() {
        QFETCH(int, status);
        // With no password and remember off no renewal is possible, so a success here means that
        // the old session was kept.
        const AccountEntity account{"anna", QString(), "sid=old", false};
        Account::instance().put(account);
        m_server->enqueue("GET", "/v1/lang", FakeHttpServer::Response::text("[]", status));

        RefreshToken refresh(m_repository);
        const Outcome<AccountEntity> outcome = awaitTask(refresh.call());

        QCOMPARE(outcome, Outcome<AccountEntity>(account));
        QVERIFY(refresh.refreshed());
        // Even an unchanged account is written to the store; remember off becomes "0".
        QCOMPARE(m_store->values(),
                 (Values{{kUser, "anna"}, {kSession, "sid=old"}, {kRemember, "0"}}));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(Account::instance().dialogTrigger(), 0);
    }

    void unreachableServiceIsNetworkFailure() {
        // With password and remember flag set a renewal would be possible, so the failure here
        // stems from the connection and not from missing credentials.
        Account::instance().put(AccountEntity{"anna", "pw", "sid=old", true});
        // A single key is seeded, so the comparison at the end notices both a cleared store and
        // one filled with the account.
        m_store->setString(kSession, QStringLiteral("sid=old"));
        pointAtClosedPort();

        RefreshToken refresh(m_repository);
        const Outcome<AccountEntity> outcome = awaitTask(refresh.call());

        QCOMPARE(outcome, Outcome<AccountEntity>(NetworkFailure(NetworkException::userMessage())));
        QVERIFY(!refresh.refreshed());
        QCOMPARE(m_store->values(), (Values{{kSession, "sid=old"}}));
    }

    void refreshedIsSetBeforeTheAnswer() {
        Account::instance().put(AccountEntity{"anna", QString(), "sid=old", false});
        m_server->enqueue("GET", "/v1/lang", FakeHttpServer::Response::json("[]"));
        RefreshToken refresh(m_repository);
        // QCoro starts a task right away and runs it to its first suspension, so the flag can be
        // read before the event loop delivers the answer. The tests of failures above show that it
        // is false again after a failed call.
        auto running = refresh.call();
        QVERIFY(refresh.refreshed());
        // A Task can be moved but not copied. Waiting for it here also keeps the request from
        // outliving refresh.
        QVERIFY(!awaitTask(std::move(running)).isFailure());
    }

    void loginTakesTheSessionFromSetCookie_data() {
        QTest::addColumn<QList<QByteArray>>("setCookies");
        QTest::addColumn<QString>("session");
        // The session is the part before the first semicolon: "sid=abc; Path=/; Secure" gives
        // "sid=abc".
        QTest::newRow("attributes dropped")
            << QList<QByteArray>{"sid=abc; Path=/; Secure"} << QStringLiteral("sid=abc");
        QTest::newRow("no attributes") << QList<QByteArray>{"sid=abc"} << QStringLiteral("sid=abc");
        // Two separate headers arrive; the first supplies the session and theme=dark is ignored.
        QTest::newRow("first of two cookies")
            << QList<QByteArray>{"sid=abc; Path=/", "theme=dark"} << QStringLiteral("sid=abc");
    }

    void loginTakesTheSessionFromSetCookie() {
        QFETCH(QList<QByteArray>, setCookies);
        QFETCH(QString, session);
        auto answer = FakeHttpServer::Response::json("{\"login\":\"anna\"}");
        for (const QByteArray &cookie : setCookies)
            answer.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray(cookie)));
        m_server->enqueue("POST", "/0/user/login", answer);
        // A stale session of an earlier sign-in must not travel with a login.
        Account::instance().setSession(QStringLiteral("sid=stale"));

        LoginAccount login(m_repository);
        const auto outcome = awaitTask(login.call({"anna", "pä:ss", true}));

        QVERIFY(!outcome.isFailure());
        // The password stays in the returned account, where a later renewal finds it, but is
        // absent from the stored values below.
        QCOMPARE(outcome.value(), (AccountEntity{"anna", "pä:ss", session, true}));
        QCOMPARE(m_store->values(),
                 (Values{{kUser, "anna"}, {kSession, session}, {kRemember, "1"}}));
        const auto &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/0/user/login"));
        // The expected body is a literal, not computed with toBase64() as elsewhere, so it pins
        // the exact characters sent.
        QCOMPARE(request.body, QByteArray("YW5uYTpww6Q6c3M="));
        QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
        QVERIFY(!request.hasHeader("Cookie"));
    }

    void loginFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withCookie");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<Failure>("failure");
        // A 200 alone does not sign the user in: without the cookie there is no session to keep.
        QTest::newRow("200 without set-cookie") << 200 << false << true << Failure(ServerFailure());
        // The status decides before the cookie does: the answer brings a usable sid, and the login
        // still fails.
        QTest::newRow("refused: the body is not shown")
            << 401 << true << true << Failure(ServerFailure());
        // Login reports the network text as a ServerFailure, where the session check gives a
        // NetworkFailure. Status 0 is a filler, since no answer is read.
        QTest::newRow("unreachable: the network text is shown")
            << 0 << false << false << Failure(ServerFailure(NetworkException::userMessage()));
    }

    void loginFailures() {
        QFETCH(int, status);
        QFETCH(bool, withCookie);
        QFETCH(bool, reachable);
        QFETCH(Failure, failure);
        auto answer = FakeHttpServer::Response::text("Неверный логин или пароль", status);
        if (withCookie)
            answer.headers.append(
                qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc; Path=/")));
        m_server->enqueue("POST", "/0/user/login", answer);
        if (!reachable)
            pointAtClosedPort();

        LoginAccount login(m_repository);
        const auto outcome = awaitTask(login.call({"anna", "wrong", true}));

        QCOMPARE(outcome, Outcome<AccountEntity>(failure));
        QVERIFY(m_store->values().isEmpty());
    }

    void signup_data() {
        QTest::addColumn<bool>("letters");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("plainBody");
        QTest::addColumn<VoidOutcome>("expected");
        // The last field of the body is the letters flag, 1 when on and 0 when off.
        QTest::newRow("letters on")
            << true << 200 << QByteArray("anna:anna@example.org:secret12:1") << VoidOutcome(Unit{});
        QTest::newRow("letters off")
            << false << 200 << QByteArray("anna:anna@example.org:secret12:0")
            << VoidOutcome(Unit{});
        // Unlike a refused login, a refused sign-up passes the service's body on as the message.
        QTest::newRow("refused: the service's text reaches the user")
            << false << 409 << QByteArray("anna:anna@example.org:secret12:0")
            << VoidOutcome(ServerFailure(QStringLiteral("Логин уже занят")));
    }

    void signup() {
        QFETCH(bool, letters);
        QFETCH(int, status);
        QFETCH(QByteArray, plainBody);
        QFETCH(VoidOutcome, expected);
        m_server->enqueue(
            "POST", "/0/user/signup",
            FakeHttpServer::Response::text(status == 200 ? "success" : "Логин уже занят", status));
        // A session left from earlier must not go along with a sign-up; the cookie check below
        // depends on this line.
        Account::instance().setSession(QStringLiteral("sid=stale"));

        SignupAccount signup(m_repository);
        QCOMPARE(awaitTask(signup.call({"anna", "anna@example.org", "secret12", letters})),
                 expected);

        const auto &request = m_server->requests().first();
        QCOMPARE(QByteArray::fromBase64(request.body), plainBody);
        QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
        QVERIFY(!request.hasHeader("Cookie"));
        // Signing up does not sign in, so nothing is stored even after a success.
        QVERIFY(m_store->values().isEmpty());
    }

    void changePasswordSendsTheSession() {
        Account::instance().setSession(QStringLiteral("sid=live"));
        // Two answers wait for the same path and are handed out in order: the success for the
        // first change, the 400 for the second.
        m_server->enqueue("POST", "/0/user/password", FakeHttpServer::Response::text("success"));
        m_server->enqueue("POST", "/0/user/password",
                          FakeHttpServer::Response::text("Неверный пароль", 400));

        ChangePassword change(m_repository);
        QCOMPARE(awaitTask(change.call({"old:pw", "new:pw1"})), VoidOutcome(Unit{}));
        QCOMPARE(awaitTask(change.call({"old", "new"})),
                 VoidOutcome(ServerFailure(QStringLiteral("Неверный пароль"))));

        const auto &request = m_server->requests().first();
        // The passwords are joined with a colon and no escaping: old:pw and new:pw1 become
        // old:pw:new:pw1.
        QCOMPARE(QByteArray::fromBase64(request.body), QByteArray("old:pw:new:pw1"));
        QCOMPARE(request.header("Cookie"), QByteArray("sid=live"));
        QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(Account::instance().dialogTrigger(), 0);
    }

    // Works on the remote data source directly, below the repository, so a refusal arrives as an
    // exception and not as an Outcome. The token from the first answer becomes part of the path of
    // the later requests.
    void recoveryRequests() {
        m_server->enqueue("POST", "/0/user/recovery",
                          FakeHttpServer::Response::json("{\"token\":\"t0k\"}"));
        m_server->enqueue("POST", "/0/user/recovery/t0k",
                          FakeHttpServer::Response::text("success"));
        m_server->enqueue("PUT", "/0/user/recovery/t0k", FakeHttpServer::Response::text("success"));
        m_server->enqueue("PUT", "/0/user/recovery/t0k",
                          FakeHttpServer::Response::text("Код недействителен", 404));
        Account::instance().setSession(QStringLiteral("sid=stale"));
        AccountRemoteDataSourceImpl remote(m_client);

        const TokenModel token = awaitTask(remote.sendEmailForRecovery("anna@example.org"));
        QCOMPARE(token.token, QStringLiteral("t0k"));
        awaitTask(remote.validateRecoveryCode("123456", token.token));
        awaitTask(remote.recoverPassword("nëw:secret1", token.token));
        try {
            awaitTask(remote.recoverPassword("again", token.token));
            // QFAIL does not raise a ServerException, so the handler below cannot swallow the
            // failure.
            QFAIL("a refusal must throw");
        } catch (const ServerException &e) {
            QCOMPARE(e.message(), std::optional<QString>(QStringLiteral("Код недействителен")));
        }

        const auto &requests = m_server->requests();
        QCOMPARE(requests.at(0).body, QByteArray("anna@example.org"));
        QCOMPARE(requests.at(1).body, QByteArray("123456"));
        // The new password is sent as Base64, while the email and the code go as plain text.
        QCOMPARE(requests.at(2).body, QStringLiteral("nëw:secret1").toUtf8().toBase64());
        // Holds for the refused request too: somebody recovering a password has no session, so the
        // stale one must not be sent.
        for (const auto &request : requests) {
            QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
            QVERIFY(!request.hasHeader("Cookie"));
        }
    }
};

KV_TEST_GUILESS_MAIN(TestAccountSession)
#include "tst_account_session.moc"
