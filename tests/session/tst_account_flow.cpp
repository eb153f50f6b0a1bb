// The account requests against the reference service: the forms the client sends are the
// forms the service accepts, from login through the session check and its renewal.

#include "await_task.h"
#include "core/services/account.h"
#include "core/services/client_error_reporter.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/domain/usecases/account/change_password.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"
#include "reference_service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

class TestAccountFlow : public QObject {
    Q_OBJECT

    ReferenceService m_service;
    QTemporaryDir m_temp;
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::shared_ptr<AccountRepositoryImpl> m_repository;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        // The address is known once the service has started, so this must follow start() and
        // precede the first request.
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        qputenv("TMPDIR", m_temp.path().toUtf8());
        Account::resetForTests();
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_repository = std::make_shared<AccountRepositoryImpl>(
            std::make_shared<AccountLocalDataSourceImpl>(m_store),
            std::make_shared<AccountRemoteDataSourceImpl>(std::make_shared<GuardedHttpClient>()));
    }

    // One run through the life of a session: login, a check that leaves it standing, expiry with a
    // renewal, and expiry without a password. The steps build on each other and cannot be
    // reordered.
    void loginThenSessionCheckAndRenewal() {
        LoginAccount login(m_repository);
        const auto signedIn = awaitTask(login.call({m_service.user(), m_service.password(), true}));
        QVERIFY(!signedIn.isFailure());
        const QString firstSession = signedIn.value().session;
        // The session is kept as a bare name=value pair, ready to go out as a Cookie header; the
        // cookie's attributes are already cut off.
        QVERIFY(firstSession.contains(u'='));
        QVERIFY(!firstSession.contains(u';'));
        // The login returns the account, while RefreshToken takes none in call() and works on the
        // shared one, so the test puts it there as the caller would.
        Account::instance().put(signedIn.value());

        // The session stands.
        RefreshToken refresh(m_repository);
        const auto checked = awaitTask(refresh.call());
        QCOMPARE(checked, Outcome<AccountEntity>(signedIn.value()));

        // Expired: renewed with the password of this run, and the new session is accepted.
        QVERIFY(m_service.expireSessions(m_service.user()));
        RefreshToken again(m_repository);
        const auto renewed = awaitTask(again.call());
        QVERIFY(!renewed.isFailure());
        QVERIFY(renewed.value().session != firstSession);
        // The renewed session must also reach the store, or the next start would read the expired
        // one.
        QCOMPARE(m_store->getString(QStringLiteral("CACHED_ACCOUNT_SESSION")),
                 renewed.value().session);
        // Asks the service directly, so that the verdict on the new session does not come from the
        // client code.
        const auto reply = m_service.send(
            "GET", QStringLiteral("v1/lang"), {},
            {{"Content-Type", "application/json"}, {"Cookie", renewed.value().session.toUtf8()}});
        QCOMPARE(reply.status, 200);

        // Expired again right after a start: no password in memory, so it fails.
        QVERIFY(m_service.expireSessions(m_service.user()));
        // Mimics the account as it stands after a restart: session and remember flag are there,
        // but the password is empty.
        Account::instance().put(
            AccountEntity{m_service.user(), QString(), renewed.value().session, true});
        RefreshToken afterStart(m_repository);
        QCOMPARE(awaitTask(afterStart.call()), Outcome<AccountEntity>(ServerFailure()));

        const auto refused =
            awaitTask(login.call({m_service.user(), QStringLiteral("wrong1pass"), true}));
        QCOMPARE(refused, Outcome<AccountEntity>(ServerFailure()));
    }

    void signupAndPasswordChange() {
        SignupAccount signup(m_repository);
        const SignupAccountParams params{"newbie", "newbie@example.org", "first1pass", true};
        QCOMPARE(awaitTask(signup.call(params)), VoidOutcome(Unit{}));
        // The same sign-up again: its refusal must carry a text that can be shown to the user,
        // unlike the refused login above, which is compared with a ServerFailure without a
        // message.
        const VoidOutcome duplicate = awaitTask(signup.call(params));
        QVERIFY(duplicate.isFailure());
        QVERIFY(!duplicate.failure().message().value_or(QString()).isEmpty());

        LoginAccount login(m_repository);
        const auto signedIn = awaitTask(login.call({"newbie", "first1pass", false}));
        QVERIFY(!signedIn.isFailure());
        // change.call() gets the two passwords and no session; without this line the account left
        // by the previous slot would be used.
        Account::instance().put(signedIn.value());

        ChangePassword change(m_repository);
        // The colon matters because the requests join their fields with colons: a login as
        // newbie:second:2pass must be split at the first one.
        QCOMPARE(awaitTask(change.call({"first1pass", "second:2pass"})), VoidOutcome(Unit{}));
        QVERIFY(!awaitTask(login.call({"newbie", "second:2pass", false})).isFailure());
    }

    void reportIsAccepted() {
        awaitTask(ClientErrorReporter::report(QStringLiteral("Seek failed: test"),
                                              QStringLiteral("#0 here"), true));
        QVERIFY(!QFile::exists(ClientErrorReporter::localLogFile()));
        const auto reply = m_service.send("GET", QStringLiteral("__test/client-errors"));
        const QJsonArray stored = QJsonDocument::fromJson(reply.body).array();
        // One entry shows that the report was sent once and that the earlier slots reported
        // nothing.
        QCOMPARE(stored.size(), 1);
        const QJsonObject report = stored.first().toObject();
        QCOMPARE(report.value(QStringLiteral("message")).toString(),
                 QStringLiteral("Seek failed: test"));
        QCOMPARE(report.value(QStringLiteral("stack_trace")).toString(), QStringLiteral("#0 here"));
        QCOMPARE(report.value(QStringLiteral("fatal")).toBool(), true);
    }
};

KV_TEST_GUILESS_MAIN(TestAccountFlow)
#include "tst_account_flow.moc"
