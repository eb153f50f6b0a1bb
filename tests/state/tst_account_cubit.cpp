/*
 * Drives AccountCubit against a local fake server and compares the states it publishes, turned
 * into short strings, with an expected list. Before each test init() points the service address at
 * a new server, resets the Account singleton and builds a StateGraph; watch() then records the
 * cubit's states in m_published. A test queues its answers before it starts the call that needs
 * them. Afterwards it also checks what a sign-in touches outside the cubit: Account, the
 * preference store, the event stream and the log.
 */
#include "await_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "fake_http_server.h"
#include "services/sse.h"
#include "state_support.h"

#include <QTcpServer>
#include <stdexcept>
#include "l10n/app_localizations.h"
#include <QTest>
#include "test_main.h"

using namespace state_support;

namespace {

// The case numbers are positions in the AccountState variant, so reordering its alternatives means
// updating this switch. For errors the message is appended and for a signed-in account the user,
// e.g. "Logined anna"; the other states carry just their label.
QString describe(const AccountState &state) {
    switch (state.index()) {
    case 0:
        return QStringLiteral("Empty");
    case 1:
        return QStringLiteral("Login");
    case 2:
        return QStringLiteral("LoginError ") + std::get<AccountLoginErrorState>(state).message;
    case 3:
        return QStringLiteral("Logined ") + std::get<AccountLoginedState>(state).account.user;
    case 4:
        return QStringLiteral("Logout");
    default:
        return QStringLiteral("SignUp");
    }
}

// Throws what no failure mapping expects, as a reply that breaks a reader would.
class ThrowingAccountRepository : public AccountRepository {
public:
    // Reports that nothing is cached, so a holder over this repository has no stored account to
    // start from.
    QCoro::Task<Outcome<AccountEntity>> init() override { co_return CacheFailure(); }
    QCoro::Task<Outcome<AccountEntity>> refreshSession(AccountEntity account) override {
        co_return account;
    }
    QCoro::Task<void> logout() override { co_return; }
    QCoro::Task<Outcome<AccountEntity>> login(QString, QString, bool) override {
        // The co_return below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and rethrown to whoever awaits it, instead of
        // escaping from the call itself.
        throw std::runtime_error("unexpected reply");
        co_return CacheFailure();
    }
    QCoro::Task<VoidOutcome> signup(QString, QString, QString, bool) override {
        throw std::runtime_error("unexpected reply");
        co_return Unit{};
    }
    QCoro::Task<VoidOutcome> changePassword(QString, QString) override { co_return Unit{}; }
};

// An empty argument leaves the header out altogether, which gives a successful status with no
// session in it.
FakeHttpServer::Response loginAnswer(const QByteArray &setCookie) {
    FakeHttpServer::Response answer = FakeHttpServer::Response::text("ok");
    if (!setCookie.isEmpty())
        answer.headers.append({"Set-Cookie", setCookie});
    return answer;
}

} // namespace

class TestAccountCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The server has to listen
    // before its URL goes into the environment, and the Account reset comes before the new cubit
    // so that no earlier sign-in shows through.
    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        Account::resetForTests();
        m_lines.clear();
        // The sink captures this object, so cleanup() has to remove it again.
        logger().setSink([this](const QString &line) { m_lines.append(line); });
        m_graph = std::make_unique<StateGraph>();
        m_cubit = watch(m_graph->account());
    }

    // Runs after failed tests too, so an event stream may or may not be open. It is closed while
    // the server still exists. The cubit goes before the graph it was built from, and m_published
    // is cleared once the cubit can no longer append to it.
    void cleanup() {
        if (Sse *sse = Sse::instance())
            sse->close();
        logger().setSink({});
        m_cubit.reset();
        m_graph.reset();
        m_server.reset();
        m_published.clear();
    }

    void twoQuickLoginsSendOneRequest() {
        m_server->enqueue("POST", "/0/user/login", loginAnswer("sid=abc; Path=/; Secure"));
        // QCoro tasks start running when they are created, so the first login is already under way
        // when the second is called. Awaiting the second one first shows that it also finishes and
        // does not hang on the one before it.
        auto first = m_cubit->login(QStringLiteral("anna"), QStringLiteral("pw"), true);
        auto second = m_cubit->login(QStringLiteral("anna"), QStringLiteral("pw"), true);
        QVERIFY(awaitTask(std::move(second)));
        QVERIFY(awaitTask(std::move(first)));

        QCOMPARE(requestsTo("/0/user/login"), 1);
        // A second "Login" entry would mean that the repeated call had got past the check for a
        // running request.
        QCOMPARE(m_published, (QList<QString>{"Login", "Logined anna"}));
        // The session keeps the cookie's name and value and drops its attributes: "sid=abc;
        // Path=/; Secure" becomes "sid=abc".
        QCOMPARE(Account::instance().session(), QStringLiteral("sid=abc"));
        QCOMPARE(Account::instance().pass(), QStringLiteral("pw"));
        QVERIFY(Sse::instance());
        QCOMPARE(Sse::instance()->login(), QStringLiteral("anna"));
    }

    void everyLoginReopensTheEventStreamWithItsSession() {
        // The stream of the first session is refused (as an expired one would be); logging in
        // again as the same user must open it again with the new session.
        m_server->enqueue("POST", "/0/user/login", loginAnswer("sid=old"));
        m_server->enqueue("GET", "/sse", FakeHttpServer::Response::withStatus(403));
        m_server->enqueue("POST", "/0/user/login", loginAnswer("sid=new"));
        awaitTask(m_cubit->login(QStringLiteral("anna"), QStringLiteral("pw"), true));
        // Two requests are the login and the stream it opens. Without this wait the second login
        // could start before the stream with the old session had reached the server.
        QVERIFY(m_server->waitForRequests(2));
        awaitTask(m_cubit->login(QStringLiteral("anna"), QStringLiteral("pw"), true));
        // Four in total: two logins and two streams. The stream is opened in the background, so
        // awaiting the login alone does not guarantee that its request has arrived.
        QVERIFY(m_server->waitForRequests(4));

        QList<QByteArray> streams;
        for (const auto &request : m_server->requests())
            if (request.path == "/sse")
                streams.append(request.header("Cookie"));
        // The order matters as well as the values: the first stream carries the old cookie and the
        // reopened one the new cookie.
        QCOMPARE(streams, (QList<QByteArray>{"sid=old", "sid=new"}));
        QVERIFY(Sse::instance());
    }

    void unexpectedErrorEndsTheRequestWithAnError_data() {
        QTest::addColumn<bool>("signup");
        QTest::newRow("login") << false;
        QTest::newRow("signup") << true;
    }

    void unexpectedErrorEndsTheRequestWithAnError() {
        QFETCH(bool, signup);
        auto repository = std::make_shared<ThrowingAccountRepository>();
        auto cubit = watch(std::make_unique<AccountCubit>(
            std::make_shared<InitAccount>(repository), std::make_shared<LoginAccount>(repository),
            std::make_shared<LogoutAccount>(repository), std::make_shared<RefreshToken>(repository),
            std::make_shared<SignupAccount>(repository)));
        if (signup)
            awaitTask(cubit->signup("anna", "a@b.c", "pw", true));
        else
            awaitTask(cubit->login("anna", "pw", true));
        // The state must not stay at "Login" when an exception comes through. The user sees the
        // general server failure text, while the exception's own text is looked for in the log
        // below.
        QCOMPARE(m_published, (QList<QString>{"Login", QStringLiteral("LoginError ") + l10n(L10n::failureServer)}));
        QVERIFY(!cubit->isSignedIn());
        QVERIFY(std::any_of(m_lines.cbegin(), m_lines.cend(), [](const QString &line) {
            return line.contains(QStringLiteral("unexpected reply"));
        }));
    }

    void refusedLoginIsAnErrorState_data() {
        QTest::addColumn<FakeHttpServer::Response>("answer");
        QTest::addColumn<QString>("text");
        // A 200 is not enough to sign in: without a cookie there is no session, so it ends like a
        // refusal.
        QTest::newRow("200 without set-cookie") << loginAnswer({}) << l10n(L10n::failureServer);
        // The body "wrong" is not shown; the expected text is the general failure. Compare the 409
        // in the signup test, whose body becomes the message.
        QTest::newRow("401") << FakeHttpServer::Response::text("wrong", 401) << l10n(L10n::failureServer);
    }

    void refusedLoginIsAnErrorState() {
        QFETCH(FakeHttpServer::Response, answer);
        QFETCH(QString, text);
        m_server->enqueue("POST", "/0/user/login", answer);
        QVERIFY(awaitTask(m_cubit->login(QStringLiteral("anna"), QStringLiteral("pw"), false)));
        QCOMPARE(m_published, (QList<QString>{"Login", "LoginError " + text}));
        // The failure is logged with the same text that the state carries, as the last line of the
        // attempt.
        QVERIFY(m_lines.constLast().endsWith(text));
        QVERIFY(Account::instance().session().isEmpty());
        QVERIFY(!Sse::instance());
        // A refused login must leave nothing in the store, so the next start finds no account.
        QVERIFY(m_graph->store->values().isEmpty());
    }

    void logoutOnlyWhileSignedIn() {
        // The cubit is still in its Empty state here, and logging out from it publishes nothing.
        awaitTask(m_cubit->logout());
        QVERIFY(m_published.isEmpty());
        // With an empty store init() settles on "Logout". The logout that follows must not publish
        // the same state again.
        awaitTask(m_cubit->init());
        QCOMPARE(m_published, QList<QString>{"Logout"});
        awaitTask(m_cubit->logout());
        QCOMPARE(m_published, QList<QString>{"Logout"});

        m_server->enqueue("POST", "/0/user/login", loginAnswer("sid=abc"));
        awaitTask(m_cubit->login(QStringLiteral("anna"), QStringLiteral("pw"), true));
        // This login passes true for its last argument, so the session is saved. That makes the
        // later check for an empty value meaningful, since logout then has something to erase.
        QVERIFY(!m_graph->store->getString("CACHED_ACCOUNT_SESSION").isEmpty());
        awaitTask(m_cubit->logout());
        QCOMPARE(m_published.constLast(), QStringLiteral("Logout"));
        QVERIFY(Account::instance().user().isEmpty());
        QVERIFY(Account::instance().session().isEmpty());
        QVERIFY(m_graph->store->getString("CACHED_ACCOUNT_SESSION").isEmpty());
        QVERIFY(!Sse::instance());
    }

    void storedAccountSignsInAndChecksTheSessionOnce_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("dialogTrigger");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QString>("logLine");
        // A 401 asks for the dialog once and does not count as a completed check. A 500 does count
        // as one, because it says nothing against the session.
        QTest::newRow("401 right after start") << 401 << 1 << false << QString();
        QTest::newRow("500 keeps the session") << 500 << 0 << true << QString();
        // No status at all: the service cannot be reached.
        QTest::newRow("unreachable")
            << 0 << 0 << false << QStringLiteral("Session refresh skipped: ");
    }

    void storedAccountSignsInAndChecksTheSessionOnce() {
        QFETCH(int, status);
        QFETCH(int, dialogTrigger);
        QFETCH(bool, refreshed);
        QFETCH(QString, logLine);
        // The values have to be in the store before init() reads them. They stand for an account
        // remembered in an earlier run.
        m_graph->store->setString("CACHED_ACCOUNT_USER", "anna");
        m_graph->store->setString("CACHED_ACCOUNT_SESSION", "sid=stored");
        m_graph->store->setString("CACHED_ACCOUNT_REMEMBER", "1");
        QTcpServer closed;
        if (status == 0) {
            // Listening on port 0 lets the system pick a free port. Closing it at once leaves an
            // address where nothing answers, so the request fails without any HTTP status.
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            qputenv("KORVALUNE_API_BASE",
                    QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());
        } else {
            m_server->enqueue("GET", "/v1/lang", FakeHttpServer::Response::withStatus(status));
        }

        awaitTask(m_cubit->init());
        // The stored account is published as signed in whatever the check returns, even for a 401;
        // the outcome shows in dialogTrigger and refreshed() instead.
        QCOMPARE(m_published, QList<QString>{"Logined anna"});
        QCOMPARE(Account::instance().session(), QStringLiteral("sid=stored"));
        QCOMPARE(Account::instance().dialogTrigger(), dialogTrigger);
        QCOMPARE(m_graph->refreshToken->refreshed(), refreshed);
        if (status != 0) {
            QCOMPARE(requestsTo("/v1/lang"), 1);
            QCOMPARE(firstTo("/v1/lang").header("Cookie"), QByteArray("sid=stored"));
        }
        if (!logLine.isEmpty())
            QVERIFY(std::any_of(m_lines.cbegin(), m_lines.cend(),
                                [&](const QString &line) { return line.startsWith(logLine); }));

        // init does nothing once the state has left Empty.
        awaitTask(m_cubit->init());
        QCOMPARE(m_published.size(), 1);
        // A second holder in the same run checks again only when no check succeeded yet.
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        // Counted after the address is put back, since the unreachable row had moved it away from
        // this server. After a 500 the count stays at 1, after a 401 it goes from 1 to 2, and in
        // the unreachable row from 0 to 1.
        const int checksBefore = requestsTo("/v1/lang");
        // Comes from the same graph, so it shares refreshToken with m_cubit. It also writes to
        // m_published, which is why the size is compared before this point.
        auto other = watch(m_graph->account());
        m_server->enqueue("GET", "/v1/lang", FakeHttpServer::Response::withStatus(200));
        awaitTask(other->init());
        QCOMPARE(requestsTo("/v1/lang"), checksBefore + (refreshed ? 0 : 1));
    }

    void signupLeavesTheUserSignedOut() {
        // The two answers are used in the order they were queued: the first signup succeeds, the
        // second is refused with the server's own text. Success ends in "SignUp" and not
        // "Logined", so no event stream is opened.
        m_server->enqueue("POST", "/0/user/signup", FakeHttpServer::Response::text("ok"));
        m_server->enqueue("POST", "/0/user/signup",
                          FakeHttpServer::Response::text("Такой логин уже есть", 409));
        awaitTask(m_cubit->signup("anna", "a@b.c", "pw", true));
        awaitTask(m_cubit->signup("anna", "a@b.c", "pw", true));
        QCOMPARE(m_published,
                 (QList<QString>{"Login", "SignUp", "Login", "LoginError Такой логин уже есть"}));
        QVERIFY(!Sse::instance());
    }

private:
    // Connects before handing the cubit back, so states are recorded from the first change on; the
    // initial Empty state is not a change and does not appear. Cubits watched in one test append
    // to the same list.
    std::unique_ptr<AccountCubit> watch(std::unique_ptr<AccountCubit> cubit) {
        connect(cubit.get(), &AccountCubit::stateChanged, this,
                [this](const AccountState &state) { m_published.append(describe(state)); });
        return cubit;
    }

    // Counts by path alone, whatever the method, over everything the server has received since
    // init().
    int requestsTo(const QByteArray &path) const {
        return int(std::count_if(m_server->requests().cbegin(), m_server->requests().cend(),
                                 [&](const auto &request) { return request.path == path; }));
    }

    // Gives a default-constructed request when nothing matches, so callers check requestsTo()
    // first to tell a missing request from one without the header.
    FakeHttpServer::Request firstTo(const QByteArray &path) const {
        for (const auto &request : m_server->requests())
            if (request.path == path)
                return request;
        return {};
    }

    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<StateGraph> m_graph;
    std::unique_ptr<AccountCubit> m_cubit;
    // States in the order they were published, as describe() writes them.
    QList<QString> m_published;
    QList<QString> m_lines;
};

KV_TEST_GUILESS_MAIN(TestAccountCubit)
#include "tst_account_cubit.moc"
