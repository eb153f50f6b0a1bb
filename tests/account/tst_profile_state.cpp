// The profile and password-change state holders over the real data path, against a scripted
// server: the requests they send, the states they publish, what they keep.

#include "await_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/platform/preference_store.h"
#include "core/services/account.h"
#include "core/services/profile.h"
#include "fake_http_server.h"
#include "signed_in_fake.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/datasourses/profile_remote_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/data/repositories/profile_repository_impl.h"
#include "feature/domain/usecases/account/change_password.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"
#include "feature/presentation/bloc/pass_change/pass_change_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include "l10n/app_localizations.h"
#include <QTest>
#include "test_main.h"

namespace {
// Loaded and error states carry their text into the string. The others are named by their index in
// the variant, with blanks at 1 and 2 for the two handled above, so the table has to follow the
// order of the alternatives.
QString describe(const ProfileState &state) {
    if (const auto *loaded = std::get_if<ProfileLoadedState>(&state))
        return QStringLiteral("Loaded ") + loaded->profile.firstName;
    if (const auto *error = std::get_if<ProfileErrorState>(&state))
        return QStringLiteral("Error ") + error->message;
    static const char *const names[] = {"Empty", "", "", "Update", "Updated"};
    return QString::fromLatin1(names[state.index()]);
}

// Here too the table follows the order of the variant's alternatives. The error is named without
// its message; the password test looks for that in the log instead.
QString describe(const PassChangeState &state) {
    static const char *const names[] = {"Initial", "Loading", "Success", "Error"};
    return QString::fromLatin1(names[state.index()]);
}

const QByteArray kProfileJson =
    R"({"name":"Анна","email":"anna@example.org","last_name":"Петрова","phone":"+79123456789"})";
} // namespace

// Each test queues answers by method and path, runs one holder and compares the strings in
// m_published with the expected sequence. The server is new for each test, so its request list
// starts empty and first() is the test's own first request.
class TestProfileState : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ProfileCubit> m_profile;
    std::unique_ptr<PassChangeCubit> m_passChange;
    // Both holders append here in the order they publish, so one comparison checks the states and
    // their sequence together.
    QStringList m_published;
    QStringList m_lines;

    // The whole path must match, whatever the method, so a count for /v1/profile leaves out
    // /v1/profile/update.
    int requestsTo(const QByteArray &path) const {
        int count = 0;
        for (const auto &request : m_server->requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void init() {
        // This also provides the session sid=abc, which the tests expect in the Cookie header.
        // Without a server there is nothing to test against, so the check stops the setup.
        m_server = startSignedInFake();
        QVERIFY(m_server);
        Profile::resetForTests();
        m_lines.clear();
        m_published.clear();
        logger().setSink([this](const QString &line) { m_lines.append(line); });

        auto client = std::make_shared<GuardedHttpClient>();
        m_store = std::make_shared<MemoryPreferenceStore>();
        auto profileRepository = std::make_shared<ProfileRepositoryImpl>(
            std::make_shared<ProfileLocalDataSourceImpl>(m_store),
            std::make_shared<ProfileRemoteDataSourceImpl>(client));
        auto accountRepository = std::make_shared<AccountRepositoryImpl>(
            std::make_shared<AccountLocalDataSourceImpl>(m_store),
            std::make_shared<AccountRemoteDataSourceImpl>(client));
        m_profile =
            std::make_unique<ProfileCubit>(std::make_shared<GetProfile>(profileRepository),
                                           std::make_shared<UpdateProfile>(profileRepository));
        m_passChange =
            std::make_unique<PassChangeCubit>(std::make_shared<ChangePassword>(accountRepository));
        // Connected after construction, the list holds only what a test causes and not the state
        // the holder starts in.
        connect(m_profile.get(), &ProfileCubit::stateChanged, this,
                [this](const ProfileState &state) { m_published.append(describe(state)); });
        connect(m_passChange.get(), &PassChangeCubit::stateChanged, this,
                [this](const PassChangeState &state) { m_published.append(describe(state)); });
    }

    void cleanup() {
        logger().setSink({});
        // The holders go before the server, so none of them is left without the server it talks
        // to.
        m_profile.reset();
        m_passChange.reset();
        m_server.reset();
    }

    void loadKeepsTheProfileEverywhere() {
        m_server->enqueue("GET", "/v1/profile", FakeHttpServer::Response::json(kProfileJson));
        const ProfileState state = awaitTask(m_profile->profileGet());
        QCOMPARE(describe(state), QStringLiteral("Loaded Анна"));
        // A load has no loading state of its own: it publishes Empty first and then the result.
        QCOMPARE(m_published, (QStringList{"Empty", "Loaded Анна"}));
        // The answer is a copy: the holder keeps its state.
        QCOMPARE(describe(m_profile->state()), QStringLiteral("Loaded Анна"));

        const auto &request = m_server->requests().first();
        QCOMPARE(request.header("Cookie"), QByteArray("sid=abc"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

        QCOMPARE(Profile::instance().lastName(), QStringLiteral("Петрова"));
        QCOMPARE(Profile::instance().phone(), QStringLiteral("+79123456789"));
        // The cache may be written after the load has finished, so the first key is waited for.
        // The last name is then read at once and has to be there by that time.
        QTRY_COMPARE(m_store->getString(QStringLiteral("CACHED_PROFILE_EMAIL")),
                     QStringLiteral("anna@example.org"));
        QCOMPARE(m_store->getString(QStringLiteral("CACHED_PROFILE_LAST_NAME")),
                 QStringLiteral("Петрова"));
    }

    // Only the 403 raises the login dialog. A 302 counts as a server error on a load, while
    // refusedSaveStaysWithoutLoginDialog() expects an access error for the same status on a save.
    void loadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("dialogRaises");
        QTest::newRow("refused session") << 403 << QStringLiteral("Error ") + l10n(L10n::failureAccess) << 1;
        QTest::newRow("server error") << 500 << QStringLiteral("Error ") + l10n(L10n::failureServer) << 0;
        QTest::newRow("moved") << 302 << QStringLiteral("Error ") + l10n(L10n::failureServer) << 0;
    }
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(int, dialogRaises);
        // An older profile is put in place first, to show that a failed load leaves it untouched.
        Profile::instance().put(ProfileEntity{"Old", "old@example.org", "Name", ""});
        m_server->enqueue("GET", "/v1/profile", FakeHttpServer::Response::withStatus(status));
        QCOMPARE(describe(awaitTask(m_profile->profileGet())), expected);
        QCOMPARE(m_published, (QStringList{"Empty", expected}));
        QCOMPARE(Account::instance().dialogTrigger(), dialogRaises);
        QCOMPARE(Profile::instance().firstName(), QStringLiteral("Old"));
        // "Error " is six characters long, so mid(6) leaves just the message. The log line has no
        // space after its colon.
        QVERIFY(m_lines.contains(QStringLiteral("Profile get error:") + expected.mid(6)));
        // A failed load must not write to the cache, and neither may the put() above, since the
        // store started out empty.
        QVERIFY(m_store->values().isEmpty());
    }

    void saveSendsTheFieldsThenLoadsAgain() {
        // Two answers are needed because a successful save loads the profile again by itself,
        // which gives the four states checked below.
        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::text("success"));
        m_server->enqueue("GET", "/v1/profile", FakeHttpServer::Response::json(kProfileJson));
        awaitTask(m_profile->profileUpdate(QStringLiteral("Анна"), QStringLiteral("Петрова"),
                                           QStringLiteral("anna@example.org"), QString()));
        QCOMPARE(m_published, (QStringList{"Update", "Updated", "Empty", "Loaded Анна"}));
        const auto &save = m_server->requests().first();
        QCOMPARE(save.method, QByteArray("PUT"));
        // The body is compared byte for byte, so key order, compact form and unescaped Cyrillic
        // all count. An empty phone is sent as an empty string and not left out.
        QCOMPARE(save.body, QByteArray(R"({"name":"Анна","last_name":"Петрова",)"
                                       R"("email":"anna@example.org","phone":""})"));
        QCOMPARE(save.header("Cookie"), QByteArray("sid=abc"));
        QCOMPARE(requestsTo("/v1/profile"), 1);
    }

    // A redirect on a save is reported as an access failure, but it neither asks for a login nor
    // loads the profile again.
    void refusedSaveStaysWithoutLoginDialog() {
        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::withStatus(302));
        awaitTask(m_profile->profileUpdate("a", "b", "c@d.ef", ""));
        QCOMPARE(m_published, (QStringList{"Update", QStringLiteral("Error ") + l10n(L10n::failureAccess)}));
        QCOMPARE(Account::instance().dialogTrigger(), 0);
        QCOMPARE(requestsTo("/v1/profile"), 0);
    }

    // The service answers an e-mail change from an older session as an expired session: the
    // login dialog is asked for, and once the user has signed in the same save goes again with
    // the new session.
    void saveRefusedForTheSessionIsMadeAgainAfterLogin() {
        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::withStatus(403));
        awaitTask(m_profile->profileUpdate("a", "b", "new@d.ef", ""));
        QCOMPARE(m_published, (QStringList{"Update", QStringLiteral("Error ") + l10n(L10n::failureAccess)}));
        QCOMPARE(Account::instance().dialogTrigger(), 1);
        QCOMPARE(requestsTo("/v1/profile/update"), 1);

        // Both answers have to be queued before setSession(), because the new session is what sets
        // off the repeated save.
        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::text("success"));
        m_server->enqueue("GET", "/v1/profile", FakeHttpServer::Response::json(kProfileJson));
        Account::instance().setSession(QStringLiteral("sid=fresh"));
        // The repeat gives the test no task to await, so it counts states: two from the refused
        // save plus four from the repeated save and its reload make six.
        QVERIFY(QTest::qWaitFor([&] { return m_published.size() == 6; }, 10000));
        QCOMPARE(m_published.mid(2), (QStringList{"Update", "Updated", "Empty", "Loaded Анна"}));
        // Only the saves are kept, so index 0 is the refused request and index 1 the repeat,
        // without the profile load that follows. The size check comes before the indexing, as a
        // missing repeat would put it out of range.
        const auto saves = [&] {
            QList<FakeHttpServer::Request> out;
            for (const auto &r : m_server->requests())
                if (r.path == "/v1/profile/update")
                    out.append(r);
            return out;
        }();
        QCOMPARE(saves.size(), 2);
        QCOMPARE(saves[1].header("Cookie"), QByteArray("sid=fresh"));
        QCOMPARE(saves[1].body, saves[0].body);
    }

    // Signing out instead forgets the refused save.
    void refusedSaveIsForgottenOnLogout() {
        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::withStatus(403));
        awaitTask(m_profile->profileUpdate("a", "b", "new@d.ef", ""));
        // An empty session means signing out. The refused save has to be dropped at this point, or
        // the next session would send one user's data under another's login.
        Account::instance().setSession(QString());
        Account::instance().setSession(QStringLiteral("sid=other"));
        // A save starts by publishing "Update" at once.
        QCOMPARE(m_published, (QStringList{"Update", QStringLiteral("Error ") + l10n(L10n::failureAccess)}));
    }

    void secondSaveWhileOneRunsIsIgnored() {
        FakeHttpServer::Response slow = FakeHttpServer::Response::text("success");
        // The delay keeps the first save running when the second is started.
        slow.delayMs = 200;
        m_server->enqueue("PUT", "/v1/profile/update", slow);
        m_server->enqueue("GET", "/v1/profile", FakeHttpServer::Response::json(kProfileJson));
        auto first = m_profile->profileUpdate("a", "b", "c@d.ef", "");
        auto second = m_profile->profileUpdate("x", "y", "z@d.ef", "");
        // The second task has to finish by itself although it sends nothing. The single queued
        // load belongs to the first save.
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(requestsTo("/v1/profile/update"), 1);
    }

    // Old and new passwords travel joined by ":" as they are, and the feedback goes back to
    // the initial state on its own after the answer.
    void passwordChangeFeedback_data() {
        // In contrast to a refused load or save, a 403 here must not raise the login dialog; that
        // is checked for both rows.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::newRow("accepted") << 200 << "Success";
        QTest::newRow("refused") << 403 << "Error";
    }
    void passwordChangeFeedback() {
        QFETCH(int, status);
        QFETCH(QString, answer);
        // Both rows send the same refusal text, so the status alone decides: with 200 the result
        // is Success whatever the body says.
        FakeHttpServer::Response reply = FakeHttpServer::Response::text("Неверный старый пароль");
        reply.status = status;
        m_server->enqueue("POST", "/0/user/password", reply);

        QElapsedTimer sinceAnswer;
        // This second listener starts the timer on Success or Error, the two states left once
        // Loading and Initial are excluded. It is connected before the request so that it cannot
        // miss the answer.
        connect(m_passChange.get(), &PassChangeCubit::stateChanged, this,
                [&](const PassChangeState &state) {
                    if (!std::holds_alternative<PassChangeLoading>(state) &&
                        !std::holds_alternative<PassChangeInitial>(state))
                        sinceAnswer.start();
                });
        awaitTask(
            m_passChange->passwordChange(QStringLiteral("old:1pass"), QStringLiteral("new:2pass")));
        // Initial is already in the list when the task ends, so passwordChange() finishes only
        // after the feedback time and not with the answer.
        QCOMPARE(m_published, (QStringList{"Loading", answer, "Initial"}));
        // The 50 ms of slack allow for a timer that fires slightly early.
        QVERIFY2(sinceAnswer.elapsed() >= PassChangeCubit::kFeedbackMs - 50,
                 qPrintable(QString::number(sinceAnswer.elapsed())));

        const auto &request = m_server->requests().first();
        // The body is base64 of the joined text. Each password contains a colon itself, so the
        // decoded text has three, which shows that none is escaped.
        QCOMPARE(QByteArray::fromBase64(request.body), QByteArray("old:1pass:new:2pass"));
        QCOMPARE(request.header("Cookie"), QByteArray("sid=abc"));
        QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(Account::instance().dialogTrigger(), 0);
        // Searching for the tail of each password also catches a line that holds only the part
        // after its colon.
        for (const QString &line : std::as_const(m_lines))
            QVERIFY2(!line.contains(QStringLiteral("1pass")) &&
                         !line.contains(QStringLiteral("2pass")),
                     qPrintable(line));
        // Just the refusal logs the service's text, so the accepted row has nothing to look for.
        if (status != 200)
            QVERIFY(
                m_lines.contains(QStringLiteral("Password change failed: Неверный старый пароль")));
    }
};

// No widgets are created here, so the tests run without a GUI application.
KV_TEST_GUILESS_MAIN(TestProfileState)
#include "tst_profile_state.moc"
