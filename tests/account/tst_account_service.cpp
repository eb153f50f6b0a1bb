// The account dialogs and holders against the reference service: the phone confirmation over
// its websocket, recovery with the code the service mailed, and a profile saved and read back.

#include "await_task.h"
#include "account_graph.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/platform/preference_store.h"
#include "core/services/account.h"
#include "core/services/profile.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/datasourses/profile_remote_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/data/repositories/profile_repository_impl.h"
#include "feature/domain/usecases/account/init_account.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/logout_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"
#include "feature/presentation/widgets/user_profile/recovery_password_alert.h"
#include "feature/presentation/widgets/user_profile/verification_phone_alert.h"
#include "l10n/app_localizations.h"
#include "reference_service.h"
#include "services/sse.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include "test_main.h"

using Step = VerificationPhoneAlert::PageStates;

// The tests share one ReferenceService, started in initTestCase(), while init() gives each of them
// new holders and a clean local state. What a test changes at the service, such as a confirmed
// phone or a new user, is therefore not undone by init(). Dialogs are driven through their buttons
// and fields, and the results are read from the step, the Account and Profile singletons and the
// captured log.
class TestAccountService : public QObject {
    Q_OBJECT

    ReferenceService m_service;
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::shared_ptr<AccountRepositoryImpl> m_accountRepository;
    std::unique_ptr<AccountCubit> m_account;
    std::unique_ptr<ProfileCubit> m_profile;
    std::unique_ptr<ManagerCubit> m_manager;
    QStringList m_lines;

    QUrl phoneEndpoint() const {
        return QUrl(m_service.webSocketUrl().toString() + QStringLiteral("0/user/phone-confirm"));
    }

    // The last code the service sent for `purpose`.
    QString lastCode(const QString &purpose) const {
        QString code;
        // The loop does not stop at the first match, because the outbox can still hold codes from
        // earlier tests; a later entry overwrites an earlier one. With no match the result is an
        // empty string.
        for (const QJsonValue &entry : m_service.outbox()) {
            if (entry[QStringLiteral("purpose")].toString() == purpose)
                code = entry[QStringLiteral("code")].toString();
        }
        return code;
    }

    void signIn(const QString &user, const QString &password) {
        awaitTask(m_account->login(user, password, false));
        // QVERIFY returns from this helper only. After a failed sign-in the calling test is marked
        // as failed but still runs on.
        QVERIFY(m_account->isSignedIn());
    }

    // A dialog past its phone step, with the service holding a code for it.
    void reachCodeStep(VerificationPhoneAlert &alert, const QString &phone) {
        alert.startButton()->click();
        QCOMPARE(alert.step(), Step::phone);
        alert.phoneField()->setText(phone);
        alert.verifyButton()->click();
        // No event loop runs between the click and this check, so the dialog has to enter the
        // loading step, and store the phone in the manager, inside the click itself. The code step
        // depends on the service's answer and is therefore waited for.
        QCOMPARE(alert.step(), Step::loading);
        QCOMPARE(m_manager->state().tempUserPhone, phone);
        QTRY_COMPARE(alert.step(), Step::code);
    }

private Q_SLOTS:
    void initTestCase() {
        AppLocalizations::setCurrent(QStringLiteral("en"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        // The address is known only once the service has started, and it has to be in the
        // environment before init() builds the first client.
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
    }

    void init() {
        // Both singletons live as long as the process, so a session or profile left by one test
        // would otherwise be seen by the next.
        Account::resetForTests();
        Profile::resetForTests();
        m_lines.clear();
        logger().setSink([this](const QString &line) { m_lines.append(line); });
        // One client and one store serve both repositories, and the store is kept in memory, so no
        // cached value outlives the test.
        auto client = std::make_shared<GuardedHttpClient>();
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_accountRepository = account_graph::accountRepository(client, m_store);
        m_profile = account_graph::profileCubit(account_graph::profileRepository(client, m_store));
        m_account = account_graph::accountCubit(m_accountRepository);
        m_manager = std::make_unique<ManagerCubit>(ManagerUseCases{});
    }

    void cleanup() {
        // There may be no event stream at all, hence the null check. An open one is closed before
        // the holders go.
        if (Sse *sse = Sse::instance())
            sse->close();
        logger().setSink({});
        // The dialogs keep raw pointers to these holders. They are locals of the test functions,
        // so they are already destroyed when the holders are reset here.
        m_manager.reset();
        m_profile.reset();
        m_account.reset();
    }

    void phoneIsConfirmed() {
        signIn(m_service.user(), m_service.password());
        // The starting value is kept so that the check below can demand exactly one more trigger,
        // whatever the sign-in did to the counter.
        const int profileSignals = Profile::instance().dialogTrigger();
        VerificationPhoneAlert alert(m_account.get(), m_manager.get(), m_profile.get(),
                                     phoneEndpoint());
        alert.show();
        // The phone dialog has to count as an open login dialog while it is shown.
        QVERIFY(LoginAlert::isOpen());
        reachCodeStep(alert, QStringLiteral("+79123456789"));

        // Two trailing spaces are added on purpose: the code must still be accepted, so they have
        // to be dropped on the way.
        alert.codeField()->setText(lastCode(QStringLiteral("phone-confirm")) +
                                   QStringLiteral("  "));
        // Started before the click, the timer also covers the round trip to the service. The
        // dialog must stay open for at least kAutoCloseMs, and the wait below limits it to about
        // two seconds more.
        QElapsedTimer sinceSend;
        sinceSend.start();
        alert.sendButton()->click();
        QCOMPARE(alert.step(), Step::loading);
        QTRY_COMPARE(alert.step(), Step::success);
        QTRY_COMPARE(Profile::instance().dialogTrigger(), profileSignals + 1);
        QCOMPARE(Profile::instance().phone(), QStringLiteral("+79123456789"));
        QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), VerificationPhoneAlert::kAutoCloseMs + 2000);
        QVERIFY(sinceSend.elapsed() >= VerificationPhoneAlert::kAutoCloseMs);

        // The code must not reach the log. An empty code would be found in every line, so a
        // missing code cannot make this check pass.
        for (const QString &line : std::as_const(m_lines))
            QVERIFY2(!line.contains(lastCode(QStringLiteral("phone-confirm"))), qPrintable(line));
    }

    void refusedCodeShowsTheErrorAndCloses() {
        signIn(m_service.user(), m_service.password());
        VerificationPhoneAlert alert(m_account.get(), m_manager.get(), m_profile.get(),
                                     phoneEndpoint());
        alert.show();
        reachCodeStep(alert, QStringLiteral("79001112233"));
        const int pin = lastCode(QStringLiteral("phone-confirm")).toInt();
        // The next number, wrapped and padded to four digits, is well formed but wrong: 0041 gives
        // 0042, and 9999 wraps to 0000.
        alert.codeField()->setText(QString::number((pin + 1) % 10000).rightJustified(4, u'0'));
        alert.sendButton()->click();
        QTRY_COMPARE(alert.step(), Step::error);
        QVERIFY(std::any_of(m_lines.begin(), m_lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("\"success\":false"));
        }));
        QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), VerificationPhoneAlert::kAutoCloseMs + 2000);
    }

    // Without the session cookie in the handshake the service does not know who asks.
    void anotherSessionCannotConfirm() {
        signIn(m_service.user(), m_service.password());
        // The sign-in comes first so that the account holder is signed in; the cookie is then
        // replaced before the dialog is built, so the handshake carries the forged value.
        Account::instance().setSession(QStringLiteral("kv_session=forged"));
        VerificationPhoneAlert alert(m_account.get(), m_manager.get(), m_profile.get(),
                                     phoneEndpoint());
        alert.show();
        alert.startButton()->click();
        alert.phoneField()->setText(QStringLiteral("+79123456780"));
        alert.verifyButton()->click();
        QTRY_COMPARE(alert.step(), Step::error);
    }

    // This server reports success as soon as a client connects, before a phone was entered. The
    // dialog must ignore it and stay on its first step.
    void successBeforeAnyPhoneChangesNothing() {
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        // Port 0 lets the system pick a free port, which serverPort() then supplies for the URL.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QByteArray cookie;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket *socket = server.nextPendingConnection();
            cookie = socket->request().rawHeader("Cookie");
            socket->sendTextMessage(QStringLiteral(R"({"success":true,"message":null})"));
        });
        Account::instance().setSession(QStringLiteral("kv_session=abc"));
        VerificationPhoneAlert alert(
            m_account.get(), m_manager.get(), m_profile.get(),
            QUrl(
                QStringLiteral("ws://127.0.0.1:%1/0/user/phone-confirm").arg(server.serverPort())));
        alert.show();
        QTRY_VERIFY(alert.isConnected());
        // An ignored message leaves nothing to wait for, so a fixed pause gives it time to arrive
        // before the step is checked.
        QTest::qWait(200);
        QCOMPARE(alert.step(), Step::info);
        QCOMPARE(cookie, QByteArray("kv_session=abc"));
    }

    // Through a proxy, a plain websocket to another host could be opened whatever its name
    // resolves to; the alert refuses the address itself and never connects.
    void plainWebsocketToAnotherHostIsRefused() {
        signIn(m_service.user(), m_service.password());
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        const QNetworkProxy previous = QNetworkProxy::applicationProxy();
        // A failed check returns from the test early; the guard puts the application-wide proxy
        // back even then.
        const auto restore =
            qScopeGuard([previous] { QNetworkProxy::setApplicationProxy(previous); });
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
        VerificationPhoneAlert alert(
            m_account.get(), m_manager.get(), m_profile.get(),
            QUrl(QStringLiteral("ws://confirm.example.org/0/user/phone-confirm")));
        alert.show();
        QVERIFY(!alert.isConnected());
        alert.startButton()->click();
        alert.phoneField()->setText(QStringLiteral("+79123456789"));
        alert.verifyButton()->click();
        QTRY_COMPARE(alert.step(), Step::error);
        // The refusal is logged once in the whole run, although the dialog is both shown and asked
        // to verify a phone.
        QVERIFY2(m_lines.filter(QStringLiteral("refusing the endpoint")).size() == 1,
                 qPrintable(m_lines.join(u'\n')));
        // The listener accepts connections in place of a real proxy, so a pending one would mean
        // that the dialog had tried to connect.
        QVERIFY(!proxy.hasPendingConnections());
    }

    // A new user: signs up, signs in, saves the profile and reads it back, forgets the
    // password and recovers it with the mailed code, and signs in with the new one.
    void newUserProfileAndRecovery() {
        awaitTask(m_account->signup(QStringLiteral("fresh.user"),
                                    QStringLiteral("fresh@example.org"),
                                    QStringLiteral("first1pass"), false));
        QVERIFY(std::holds_alternative<AccountSignUpState>(m_account->state()));
        signIn(QStringLiteral("fresh.user"), QStringLiteral("first1pass"));

        awaitTask(m_profile->profileUpdate(QStringLiteral("Анна"), QStringLiteral("Петрова"),
                                           QStringLiteral("fresh@example.org"), QString()));
        QVERIFY(std::holds_alternative<ProfileLoadedState>(m_profile->state()));
        // The order differs from the call above: profileUpdate() takes first name, last name,
        // e-mail, phone, while ProfileEntity holds first name, e-mail, last name, phone. All are
        // strings, so a swap would still compile.
        const ProfileEntity saved{QStringLiteral("Анна"), QStringLiteral("fresh@example.org"),
                                  QStringLiteral("Петрова"), QString()};
        QCOMPARE(std::get<ProfileLoadedState>(m_profile->state()).profile, saved);
        QCOMPARE(Profile::instance().firstName(), QStringLiteral("Анна"));
        awaitTask(m_profile->profileGet());
        QCOMPARE(std::get<ProfileLoadedState>(m_profile->state()).profile, saved);

        RecoveryPasswordAlert alert;
        alert.show();
        alert.emailField()->setText(QStringLiteral("fresh@example.org"));
        // The same submit() serves every step and acts on the current one, moving from e-mail to
        // code, to password, to success. The code can be read from the outbox only after the first
        // call has finished.
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), RecoveryPasswordAlert::DialogState::code);
        alert.codeField()->setText(lastCode(QStringLiteral("password-recovery")));
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), RecoveryPasswordAlert::DialogState::password);
        alert.passwordField()->setText(QStringLiteral("second2pass"));
        alert.confirmField()->setText(QStringLiteral("second2pass"));
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), RecoveryPasswordAlert::DialogState::success);

        // Without the logout, the old session could satisfy the isSignedIn() check in signIn()
        // even if the new password were refused.
        awaitTask(m_account->logout());
        signIn(QStringLiteral("fresh.user"), QStringLiteral("second2pass"));
    }
};

// The tests show widgets, which need a full QApplication, so the guiless main would not do.
KV_TEST_MAIN(TestAccountService)
#include "tst_account_service.moc"
