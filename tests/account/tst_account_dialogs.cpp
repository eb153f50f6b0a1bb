// The account dialogs and the profile page on screen (offscreen), against a scripted server:
// what each one sends, which step it is in, what it lets the user do.

#include "await_task.h"
#include "account_graph.h"
#include "common/focus_ring.h"
#include "common/navigation_service.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/platform/preference_store.h"
#include "core/services/account.h"
#include "core/services/profile.h"
#include "fake_http_server.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/datasourses/profile_remote_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"
#include "feature/data/repositories/profile_repository_impl.h"
#include "feature/domain/usecases/account/change_password.h"
#include "feature/domain/usecases/account/init_account.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/logout_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/pass_change/pass_change_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/pages/user_profile.h"
#include "feature/presentation/widgets/admin_alert.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "feature/presentation/widgets/appbar/panel_bar.h"
#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"
#include "feature/presentation/widgets/user_profile/folder_picker_dialog.h"
#include "feature/presentation/widgets/user_profile/license_alert.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"
#include "feature/presentation/widgets/user_profile/profile_rounded_btn.h"
#include "feature/presentation/widgets/user_profile/recovery_password_alert.h"
#include "feature/presentation/widgets/user_profile/sign_up_alert.h"
#include "feature/presentation/widgets/user_profile/user_input_profile.h"
#include "l10n/app_localizations.h"
#include "scoped_language.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include "test_main.h"

namespace {
// Only visible top-level widgets count: a dialog that is closed but not yet deleted is skipped,
// and so is one embedded in another window as a plain child. The search covers the whole
// application, so a dialog left over from an earlier case would be counted too.
template <typename T> QList<T *> openDialogs() {
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    }
    return found;
}

// Matches by base class, so it finds dialogs of every kind, those a test did not expect included.
QList<QDialog *> visibleDialogs() {
    return openDialogs<QDialog>();
}
} // namespace

// Each case drives real widgets and cubits over real repositories; only the HTTP server and the
// preference store are stand-alone test versions. init() builds the whole graph anew and cleanup()
// takes it down, so cases may run in any order. Answers are queued on the server before the step
// that asks for them. Checks that follow network work poll with the QTRY macros or wait through
// awaitTask, while plain checks straight after a click assert that the effect is immediate.
class TestAccountDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;
    // Shared by both repositories, so the account and the profile of one case see the same saved
    // preferences.
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::shared_ptr<AccountRepositoryImpl> m_accountRepository;
    std::shared_ptr<ProfileRepositoryImpl> m_profileRepository;
    // Widgets receive raw pointers to the cubits, which is why these have to outlive every dialog
    // and page of a case.
    std::unique_ptr<AccountCubit> m_account;
    std::unique_ptr<ProfileCubit> m_profile;
    std::unique_ptr<PassChangeCubit> m_passChange;
    // What the logger wrote during the current case; the recovery test searches it for secrets.
    QStringList m_lines;

    int requestsTo(const QByteArray &path) const {
        int count = 0;
        for (const auto &request : m_server->requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    void closeAllDialogs() {
        // The listed pointers stay good through the loop, because a dialog with WA_DeleteOnClose
        // is deleted later and not inside reject().
        for (QDialog *dialog : visibleDialogs())
            dialog->reject();
        // Carries out those pending deletions now. Otherwise a closed dialog could still exist
        // when the cubits it points to are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private Q_SLOTS:
    // The cases compare against Russian texts, so the language must not depend on the machine's
    // locale.
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("ru")); }

    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        // The address is known once the server listens, and it is put into the environment before
        // the client and the data sources are created. Keep this order when adding objects to the
        // graph.
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        // These singletons live as long as the process, so without a reset the session, profile or
        // page stack of one case would show up in the next.
        Account::resetForTests();
        Profile::resetForTests();
        NavigationService::resetForTests();
        m_lines.clear();
        // The sink captures this object and appends to its list, so cleanup() has to take it out
        // again.
        logger().setSink([this](const QString &line) { m_lines.append(line); });
        auto client = std::make_shared<GuardedHttpClient>();
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_accountRepository = account_graph::accountRepository(client, m_store);
        m_profileRepository = account_graph::profileRepository(client, m_store);
        m_account = account_graph::accountCubit(m_accountRepository);
        m_profile = account_graph::profileCubit(m_profileRepository);
        m_passChange = std::make_unique<PassChangeCubit>(
            std::make_shared<ChangePassword>(m_accountRepository));
    }

    void cleanup() {
        // Dialogs go first, while the cubits they point to still exist; the server goes last,
        // after the cubits that may talk to it.
        closeAllDialogs();
        logger().setSink({});
        m_passChange.reset();
        m_profile.reset();
        m_account.reset();
        m_server.reset();
    }

    // ---- licence policy

    void licenseAcceptsOnlyOnceReadToTheEnd() {
        LicenseAlert license;
        license.show();
        QVERIFY(license.isLoaded());
        QScrollBar *bar = license.view()->verticalScrollBar();
        // Before the text is laid out the maximum is 0, which looks like a text that fits without
        // scrolling. Clicking that early would test the other case.
        QTRY_VERIFY(bar->maximum() > 0);

        license.acceptButton()->click();
        QVERIFY(license.isVisible());
        // Halfway is not enough: the button may be clicked, but the dialog has to stay open until
        // the bar reaches its maximum.
        bar->setValue(bar->maximum() / 2);
        license.acceptButton()->click();
        QVERIFY(license.isVisible());

        bar->setValue(bar->maximum());
        license.acceptButton()->click();
        QVERIFY(!license.isVisible());
        QCOMPARE(license.result(), LicenseAlert::kAccepted);
    }

    // On a tall screen the whole text fits: nothing to scroll, and the consent still works.
    void licenseFittingWithoutScrollingAccepts() {
        QWidget screen;
        // The parent is never shown; it only supplies a height. By the rule checked in
        // licenceTakesTheMainWindowHeight the text view becomes 1950 - 200 = 1750 pixels high.
        screen.resize(1600, 1950);
        LicenseAlert license(&screen);
        license.show();
        QVERIFY(QTest::qWaitForWindowExposed(&license));
        QVERIFY(license.isLoaded());
        QScrollBar *bar = license.view()->verticalScrollBar();
        // Guards the premise of the case: if the text grows past the view, this says so, instead
        // of the accept step failing for an unclear reason.
        QVERIFY2(bar->maximum() == 0, "the licence text no longer fits a 1950-pixel screen");
        license.acceptButton()->click();
        QVERIFY(!license.isVisible());
        QCOMPARE(license.result(), LicenseAlert::kAccepted);
    }

    // The policy is shown in the interface language: the Russian original in Russian, a full
    // translation (every heading and paragraph, nothing left in Cyrillic) in English and German.
    void licenseSpeaksTheInterfaceLanguage_data() {
        // The heading must be the first line of the text shown for that language, so each row also
        // proves that the right document was loaded.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heading");
        QTest::newRow("ru") << QStringLiteral("ru")
                            << QStringLiteral("Лицензионная политика Korvalune");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Korvalune Licence Policy");
        QTest::newRow("de") << QStringLiteral("de")
                            << QStringLiteral("Lizenzrichtlinie von Korvalune");
    }

    void licenseSpeaksTheInterfaceLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, heading);
        // Loaded for every row: the Russian text is compared in full for "ru" and serves as the
        // measure of completeness for the translations.
        QFile russianFile(QStringLiteral(":/assets/license.htm"));
        QVERIFY(russianFile.open(QIODevice::ReadOnly));
        QTextDocument russian;
        russian.setHtml(QString::fromUtf8(russianFile.readAll()));

        // Must stand before the dialog is created, as the text is read from it right afterwards.
        // The previous language returns when the scope ends.
        ScopedLanguage scoped(language);
        LicenseAlert license;
        QVERIFY(license.isLoaded());
        const QString shown = license.view()->toPlainText();
        QCOMPARE(shown.section(u'\n', 0, 0), heading);
        if (language == QLatin1String("ru")) {
            QCOMPARE(shown, russian.toPlainText());
            return;
        }
        // A single letter from the Cyrillic block is enough to fail, and the matched text goes
        // into the failure message.
        static const QRegularExpression cyrillic(QStringLiteral("\\w*[\\x{0400}-\\x{04FF}]\\w*"));
        const QRegularExpressionMatch match = cyrillic.match(shown);
        QVERIFY2(!match.hasMatch(),
                 qPrintable(QStringLiteral("Cyrillic left: ") + match.captured()));
        // Headings and paragraphs are separate text blocks, so a translation that drops, joins or
        // splits one has a different count even if its wording looks complete.
        QCOMPARE(license.view()->document()->blockCount(), russian.blockCount());
    }

    // Declining needs no reading: the button works at once, with the text still at its top.
    void licenseDeclines() {
        LicenseAlert license;
        license.show();
        license.declineButton()->click();
        QCOMPARE(license.result(), LicenseAlert::kDeclined);
    }

    // ---- sign-up

    void consentFollowsTheLicenceAnswer() {
        SignUpAlert alert(m_account.get());
        // A new dialog starts without consent, so the button is off until the licence has been
        // accepted.
        QVERIFY(!alert.signUpButton()->isEnabled());
        alert.applyLicenseAnswer(LicenseAlert::kAccepted);
        QVERIFY(alert.consent());
        QVERIFY(alert.consentBox()->isChecked());
        QVERIFY(alert.signUpButton()->isEnabled());
        // Closed without an answer: the consent stays.
        alert.applyLicenseAnswer(QDialog::Rejected);
        QVERIFY(alert.signUpButton()->isEnabled());
        // An explicit refusal takes the consent back, while closing the licence above left it
        // alone. The two result codes must therefore stay different; if kDeclined equalled
        // QDialog::Rejected, one of these checks would fail.
        alert.applyLicenseAnswer(LicenseAlert::kDeclined);
        QVERIFY(!alert.consent());
        QVERIFY(!alert.signUpButton()->isEnabled());
    }

    // Each field says what it wants by its icon, the e-mail field too.
    void everySignUpFieldLeadsWithAnIcon() {
        SignUpAlert alert(m_account.get());
        for (QLineEdit *field : {alert.userField(), alert.emailField(), alert.passwordField(),
                                 alert.confirmField()}) {
            const QList<QAction *> actions = field->actions();
            // One action with a non-empty icon is enough, so fields may carry further actions. The
            // object name in the message tells which of the four failed.
            QVERIFY2(std::any_of(actions.cbegin(), actions.cend(),
                                 [](QAction *a) { return !a->icon().isNull(); }),
                     qPrintable(field->objectName()));
        }
    }

    void signUpRefusedThenAccepted() {
        SignUpAlert alert(m_account.get());
        alert.show();
        alert.applyLicenseAnswer(LicenseAlert::kAccepted);
        QTest::keyClicks(alert.userField(), QStringLiteral("newbie"));
        // Typed key by key because the colon has to be dropped on entry. The request joins its
        // fields with colons, so one inside the address would shift everything after it.
        QTest::keyClicks(alert.emailField(), QStringLiteral("new:bie@example.org"));
        QCOMPARE(alert.emailField()->text(), QStringLiteral("newbie@example.org"));
        // Digits only, and different from the repetition: both problems must be reported by one
        // click, each at its own field, and nothing may be sent.
        alert.passwordField()->setText(QStringLiteral("12345678"));
        alert.confirmField()->setText(QStringLiteral("12345679"));
        alert.signUpButton()->click();
        QCOMPARE(alert.problemOf(alert.passwordField())->text(),
                 QStringLiteral("Пароль должен содержать латинские символы и цифры"));
        QCOMPARE(alert.problemOf(alert.confirmField())->text(),
                 QStringLiteral("Пароли не совпадают"));
        QCOMPARE(m_server->requests().size(), 0);

        alert.passwordField()->setText(QStringLiteral("first1pass"));
        alert.confirmField()->setText(QStringLiteral("first1pass"));
        // Seen again as the final 0 in the request body checked below.
        alert.lettersBox()->setChecked(false);
        // The text of a 409 answer reaches the user word for word, so the error line is compared
        // with the very string queued here.
        FakeHttpServer::Response taken =
            FakeHttpServer::Response::text("Пользователь с таким логином уже существует");
        taken.status = 409;
        m_server->enqueue("POST", "/0/user/signup", taken);
        alert.signUpButton()->click();
        QTRY_COMPARE(alert.errorLine()->text(),
                     QStringLiteral("Пользователь с таким логином уже существует"));
        QVERIFY(alert.isVisible());
        QCOMPARE(alert.userField()->text(), QStringLiteral("newbie"));
        // The body is base64 over login, address, password and the letters flag, joined by colons
        // in that order.
        QCOMPARE(QByteArray::fromBase64(m_server->requests().first().body),
                 QByteArray("newbie:newbie@example.org:first1pass:0"));

        m_server->enqueue("POST", "/0/user/signup", FakeHttpServer::Response::text("success"));
        // Pressed again without touching a field: a refusal must leave the form filled in and
        // ready for another try.
        alert.signUpButton()->click();
        QTRY_VERIFY(!alert.isVisible());
        QVERIFY(std::holds_alternative<AccountSignUpState>(m_account->state()));
    }

    void loginDialogOffersSignUpAndRecovery() {
        // On the heap because WA_DeleteOnClose deletes it. The case never closes it itself;
        // cleanup() does, together with the two dialogs opened from it.
        auto *login = new LoginAlert(m_account.get(), nullptr);
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
        QCOMPARE(login->signUpButton()->text(), QStringLiteral("Зарегистрироваться"));
        QCOMPARE(login->forgotButton()->text(), QStringLiteral("Забыли пароль?"));
        // From the keyboard too: Enter on a focused link opens it.
        QTest::keyClick(login->signUpButton(), Qt::Key_Return);
        QTRY_COMPARE(openDialogs<SignUpAlert>().size(), 1);
        // The sign-up dialog is still open here. Both links must open their dialogs without a
        // nested exec(), or the click would not return and the test would hang.
        login->forgotButton()->click();
        QTRY_COMPARE(openDialogs<RecoveryPasswordAlert>().size(), 1);
    }

    // ---- recovery

    void recoveryStepsKeepTheirStepOnFailure() {
        RecoveryPasswordAlert alert;
        alert.show();
        using Step = RecoveryPasswordAlert::DialogState;

        // submit() returns a task, and waiting for it means that the step and the problems can be
        // checked right after, without polling.
        awaitTask(alert.submit());
        QCOMPARE(alert.problemOf(alert.emailField())->text(),
                 QStringLiteral("Поле не может быть пустым"));
        QCOMPARE(m_server->requests().size(), 0);

        alert.emailField()->setText(QStringLiteral("nobody@example.org"));
        FakeHttpServer::Response unknown = FakeHttpServer::Response::text("not found");
        unknown.status = 404;
        m_server->enqueue("POST", "/0/user/recovery", unknown);
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), Step::email);
        QVERIFY(alert.errorLine()->isVisible());
        // The error line hides by itself after kErrorMs; the extra second is slack for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!alert.errorLine()->isVisible(),
                                 RecoveryPasswordAlert::kErrorMs + 1000);

        // The token holds a slash and a space on purpose. It has to appear in later paths as
        // t%2Fk%201, since a bare slash would split it into two path segments.
        m_server->enqueue("POST", "/0/user/recovery",
                          FakeHttpServer::Response::json(R"({"token":"t/k 1"})"));
        alert.emailField()->setText(QStringLiteral("anna@example.org"));
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), Step::code);
        QCOMPARE(m_server->requests().last().body, QByteArray("anna@example.org"));
        // Recovery is for someone who cannot sign in, so its request must go out without a session
        // cookie.
        QVERIFY(!m_server->requests().last().hasHeader("Cookie"));

        FakeHttpServer::Response wrong = FakeHttpServer::Response::text("Неверный код");
        wrong.status = 400;
        m_server->enqueue("POST", "/0/user/recovery/t%2Fk%201", wrong);
        // The trailing space is part of the check: the request body further down must still
        // contain it.
        alert.codeField()->setText(QStringLiteral("00000000 "));
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), Step::code);
        QVERIFY(alert.hasError());

        // The same code is sent a second time without editing the field, so a failed attempt must
        // keep both the step and the input.
        m_server->enqueue("POST", "/0/user/recovery/t%2Fk%201",
                          FakeHttpServer::Response::text("success"));
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), Step::password);
        // The code goes as typed.
        QCOMPARE(m_server->requests().last().body, QByteArray("00000000 "));

        // A colon is allowed here, as this request carries the password alone and has nothing to
        // separate.
        alert.passwordField()->setText(QStringLiteral("new:1pass"));
        alert.confirmField()->setText(QStringLiteral("new:2pass"));
        // Earlier steps have already sent requests, so the check is that the count does not grow,
        // not that it is zero.
        const int sent = m_server->requests().size();
        awaitTask(alert.submit());
        QCOMPARE(alert.problemOf(alert.confirmField())->text(),
                 QStringLiteral("Пароли не совпадают!"));
        QCOMPARE(m_server->requests().size(), sent);

        alert.confirmField()->setText(QStringLiteral("new:1pass"));
        // The same path serves two steps: POST checks the code, PUT sets the new password.
        m_server->enqueue("PUT", "/0/user/recovery/t%2Fk%201",
                          FakeHttpServer::Response::text("success"));
        awaitTask(alert.submit());
        QCOMPARE(alert.step(), Step::success);
        QCOMPARE(m_server->requests().last().method, QByteArray("PUT"));
        QCOMPARE(QByteArray::fromBase64(m_server->requests().last().body), QByteArray("new:1pass"));
        QVERIFY(!alert.confirmButton()->isVisible());
        // The success step has no button left to press, so the dialog must close on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), RecoveryPasswordAlert::kAutoCloseMs + 1000);

        // The fragment "1pass" finds the new password whether a line holds it whole or cut at the
        // colon. Neither it nor the code may appear in any logged line of the case.
        for (const QString &line : std::as_const(m_lines))
            QVERIFY2(!line.contains(QStringLiteral("1pass")) &&
                         !line.contains(QStringLiteral("00000000")),
                     qPrintable(line));
    }

    // ---- profile page

    UserProfileHolders holders() {
        // Holders not set here keep their default; a case that needs the download manager adds it
        // to the returned value.
        UserProfileHolders h;
        h.account = m_account.get();
        h.profile = m_profile.get();
        h.passChange = m_passChange.get();
        return h;
    }

    // Signed in, the account button opens the profile page; its logout signs out and leaves it.
    void accountButtonOpensTheProfileAndLogoutLeavesIt() {
        QStackedWidget navigator;
        // The first page of the stack. The service's count leaves it out, so 0 below means that no
        // page has been opened on top of it.
        navigator.addWidget(new QWidget(&navigator));
        NavigationService::instance().attach(&navigator);
        PanelBar bar(nullptr, m_account.get(), &navigator);
        navigator.show();
        // The lambda is called on the spot, because the answer needs a header added before it is
        // queued. The cookie in it is what gives the account a session.
        m_server->enqueue("POST", "/0/user/login", [] {
            auto answer = FakeHttpServer::Response::text("ok");
            answer.headers.append(
                qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc; Path=/")));
            return answer;
        }());
        awaitTask(m_account->login(QStringLiteral("anna"), QStringLiteral("pw1pass"), false));
        QVERIFY(m_account->isSignedIn());

        bar.accountButton()->click();
        QTRY_COMPARE(NavigationService::instance().count(), 1);
        auto *page = qobject_cast<UserProfile *>(navigator.currentWidget());
        QVERIFY(page);
        QCOMPARE(page->userName()->text(), QStringLiteral("anna"));
        // The avatar shows the first letter of the login in upper case: "anna" gives "A".
        QCOMPARE(page->avatar()->text(), QStringLiteral("A"));

        page->logoutButton()->click();
        QTRY_VERIFY(std::holds_alternative<AccountLogoutState>(m_account->state()));
        // Checked without waiting: by the time the cubit reports the logout, the page has to be
        // gone from the stack, and the stored session with it.
        QCOMPARE(NavigationService::instance().count(), 0);
        QVERIFY(Account::instance().session().isEmpty());
    }

    void emptyCacheAsksNothing() {
        // Counts how often the page calls each operation. Both counters are declared before the
        // page, so the references captured below outlive it.
        int measured = 0;
        int cleared = 0;
        ProfileCacheOps ops;
        ops.cacheSize = [&measured]() -> QCoro::Task<qint64> {
            ++measured;
            co_return 0;
        };
        ops.clearCache = [&cleared]() -> QCoro::Task<qint64> {
            ++cleared;
            co_return 0;
        };
        ops.formatBytes = [](qint64 bytes) -> QString {
            return QString::number(bytes) + QStringLiteral(" Б");
        };
        UserProfile page(holders(), ops);
        page.show();
        // The size is an optional that stays empty until the first measurement ends, so this waits
        // for a measured 0 and not for a default.
        QTRY_COMPARE(page.cacheSize(), std::optional<qint64>(0));
        QCOMPARE(page.cacheButton()->text(), QStringLiteral("Кэш пуст"));
        QCOMPARE(measured, 1);

        page.cacheButton()->click();
        // A click measures again before deciding, as the cache may have grown since the page
        // opened. With 0 found again, there is no question and nothing is cleared.
        QTRY_COMPARE(measured, 2);
        QCOMPARE(cleared, 0);
        QVERIFY(visibleDialogs().isEmpty());
    }

    void cacheIsClearedAfterAYes() {
        // 3 * 1024 * 1024 is 3145728 bytes, which the formatter below divides by 1048576 to show
        // 3.
        qint64 size = 3 * 1024 * 1024;
        ProfileCacheOps ops;
        ops.cacheSize = [&size]() -> QCoro::Task<qint64> { co_return size; };
        ops.clearCache = [&size]() -> QCoro::Task<qint64> {
            // Kept before the size is set to 0, as the freed amount is what the final message
            // reports.
            const qint64 freed = size;
            size = 0;
            co_return freed;
        };
        ops.formatBytes = [](qint64 bytes) -> QString {
            return QString::number(bytes / 1048576) + " МБ";
        };
        // Two clips dragged into an editing program would go: the question says so first.
        ops.handedOutCount = []() -> QCoro::Task<int> { co_return 2; };
        UserProfile page(holders(), ops);
        page.show();
        QTRY_COMPARE(page.cacheButton()->text(), QStringLiteral("Очистить кэш · 3 МБ"));

        page.cacheButton()->click();
        QDialog *question = nullptr;
        // The question may be a child of the page's window or a window of its own; either is
        // accepted. The assignment inside the macro is repeated on each poll, so the pointer is
        // the one last found.
        QTRY_VERIFY((question = page.window()->findChild<QDialog *>("cacheQuestion")) ||
                    !visibleDialogs().isEmpty());
        if (!question)
            question = visibleDialogs().first();
        QVERIFY(question->findChild<QLabel *>()->text().startsWith(
            QStringLiteral("Удалить загруженные треки и вырезанные фрагменты (3 МБ)?")));
        // The 2 comes from handedOutCount above and must stand in the question, before anything is
        // deleted.
        QVERIFY(question->findChild<QLabel *>()->text().endsWith(
            QStringLiteral("Файлов, перетащенных в программы монтажа: 2. Проекты, где они уже "
                           "стоят, не смогут их открыть.")));
        question->findChild<QPushButton *>("cacheYes")->click();
        QTRY_COMPARE(openDialogs<AdminAlert>().size(), 1);
        QCOMPARE(openDialogs<AdminAlert>().first()->message(), QStringLiteral("Освобождено 3 МБ"));
        // The button must show the new state without a further click, and the fake size proves
        // that the clearing really ran.
        QCOMPARE(page.cacheButton()->text(), QStringLiteral("Кэш пуст"));
        QCOMPARE(size, 0);
    }

    void versionIsCopied() {
        UserProfile page(holders(), ProfileCacheOps::standard());
        // The label is a version followed by something in brackets; the check leaves the number
        // open so that it holds for each release.
        QVERIFY(page.versionButton()->text().contains(QStringLiteral(" (")));
        page.pressVersion();
        QCOMPARE(QGuiApplication::clipboard()->text(), page.versionButton()->text());
        QTRY_COMPARE(openDialogs<AdminAlert>().size(), 1);
        QCOMPARE(openDialogs<AdminAlert>().first()->message(),
                 QStringLiteral("Версия скопирована"));
    }

    void unconfirmedPhoneSavesEmpty() {
        // Put in place before the section is built, because the fields are checked straight
        // afterwards. The order is first name, address, last name, phone; the empty phone is what
        // this case is about.
        Profile::instance().put(ProfileEntity{"Анна", "anna@example.org", "Петрова", ""});
        UserInputProfile personal(UserInputProfile::Kind::personal,
                                  {m_account.get(), nullptr, m_profile.get(), nullptr});
        // Without a phone number the section offers a button to confirm one in place of the field.
        QVERIFY(personal.verificationButton());
        QVERIFY(!personal.field(QStringLiteral("Телефон")));
        QCOMPARE(personal.field(QStringLiteral("Фамилия"))->text(), QStringLiteral("Петрова"));

        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::text("success"));
        // A successful save is followed by reading the profile back, so both answers are queued.
        // The loaded state is reached from this second one.
        m_server->enqueue(
            "GET", "/v1/profile",
            FakeHttpServer::Response::json(
                R"({"name":"Аня","email":"anna@example.org","last_name":"Петрова","phone":""})"));
        personal.field(QStringLiteral("Имя"))->setText(QStringLiteral("Аня"));
        personal.refreshButton()->click();
        QTRY_VERIFY(std::holds_alternative<ProfileLoadedState>(m_profile->state()));
        // The first request is the save. It is compared byte for byte, so the order of the keys
        // matters, and the missing phone goes out as an empty text instead of being left out.
        QCOMPARE(
            m_server->requests().first().body,
            QByteArray(
                R"({"name":"Аня","last_name":"Петрова","email":"anna@example.org","phone":""})"));
        // The section shows what was saved.
        QTRY_COMPARE(personal.field(QStringLiteral("Имя"))->text(), QStringLiteral("Аня"));
    }

    void differentNewPasswordsSendNothing() {
        UserInputProfile section(UserInputProfile::Kind::password,
                                 {m_account.get(), nullptr, nullptr, m_passChange.get()});
        section.show();
        section.field(QStringLiteral("Старый пароль"))->setText(QStringLiteral("old1pass"));
        section.field(QStringLiteral("Новый пароль"))->setText(QStringLiteral("new1pass"));
        section.field(QStringLiteral("Повторите пароль"))->setText(QStringLiteral("new2pass"));
        section.refreshButton()->click();
        // There is no event to wait for when nothing should happen; the pause gives a request sent
        // by mistake the time to arrive.
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(section.field(QStringLiteral("Новый пароль"))->text(), QStringLiteral("new1pass"));

        // Now the two match, so only the rule on letters and digits can object.
        section.field(QStringLiteral("Новый пароль"))->setText(QStringLiteral("12345678"));
        section.field(QStringLiteral("Повторите пароль"))->setText(QStringLiteral("12345678"));
        section.refreshButton()->click();
        QCOMPARE(section.problemOf(section.field(QStringLiteral("Новый пароль")))->text(),
                 QStringLiteral("Пароль должен содержать латинские символы и цифры"));

        m_server->enqueue("POST", "/0/user/password", FakeHttpServer::Response::text("success"));
        section.field(QStringLiteral("Новый пароль"))->setText(QStringLiteral("new1pass"));
        section.field(QStringLiteral("Повторите пароль"))->setText(QStringLiteral("new1pass"));
        section.refreshButton()->click();
        // Checked without waiting: the fields are emptied at the click and not when the answer
        // arrives.
        QVERIFY(section.field(QStringLiteral("Старый пароль"))->text().isEmpty());
        QTRY_VERIFY(section.feedback()->isVisible());
        QCOMPARE(section.feedback()->text(), QStringLiteral("✔ Пароль успешно изменен"));
        // Also said along the bottom of the window, where it is seen wherever one looks.
        auto *snack = section.window()->findChild<SnackBar *>();
        QVERIFY(snack);
        QCOMPARE(snack->text(), QStringLiteral("Пароль успешно изменен"));
        // The first request is also the first one sent by this case, which shows that neither
        // rejected attempt got out. Old and new password are joined by a colon.
        QCOMPARE(QByteArray::fromBase64(m_server->requests().first().body),
                 QByteArray("old1pass:new1pass"));
    }

    // A failed save's error stays until the next save succeeds, then goes.
    void profileErrorClearsOnTheNextSuccess() {
        Profile::instance().put(ProfileEntity{"Анна", "anna@example.org", "Петрова", "+7900"});
        UserInputProfile personal(UserInputProfile::Kind::personal,
                                  {m_account.get(), nullptr, m_profile.get(), nullptr});
        personal.show();
        // Only the save is queued, as a failed one is not followed by reading the profile back.
        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::withStatus(500));
        personal.refreshButton()->click();
        QTRY_VERIFY(std::holds_alternative<ProfileErrorState>(m_profile->state()));
        QTRY_VERIFY(personal.errorLine()->isVisible());
        // The answer has a status but no useful text, so the general server failure message is
        // expected.
        QCOMPARE(personal.errorLine()->text(), l10n(L10n::failureServer));

        m_server->enqueue("PUT", "/v1/profile/update", FakeHttpServer::Response::text("success"));
        m_server->enqueue(
            "GET", "/v1/profile",
            FakeHttpServer::Response::json(
                R"({"name":"Анна","email":"anna@example.org","last_name":"Петрова","phone":"+7900"})"));
        personal.refreshButton()->click();
        QTRY_VERIFY(std::holds_alternative<ProfileLoadedState>(m_profile->state()));
        // The line must be hidden as soon as the loaded state is reached, so this does not poll.
        QVERIFY(!personal.errorLine()->isVisible());
    }
    // ---- keyboard

    // Enter presses the button that has the focus, and only that one: Enter in a field that
    // moves the focus on to a button does not press it as well.
    void enterPressesOnlyTheFocusedButton() {
        SignUpAlert alert(m_account.get());
        alert.show();
        // Focus works only in an active window; without this wait the focus checks below could
        // fail by chance.
        QVERIFY(QTest::qWaitForWindowActive(&alert));
        alert.applyLicenseAnswer(LicenseAlert::kAccepted);
        alert.userField()->setText(QStringLiteral("newbie"));
        alert.emailField()->setText(QStringLiteral("newbie@example.org"));
        alert.passwordField()->setText(QStringLiteral("first1pass"));
        alert.confirmField()->setText(QStringLiteral("first1pass"));
        m_server->enqueue("POST", "/0/user/signup", FakeHttpServer::Response::text("success"));
        alert.confirmField()->setFocus();
        QTest::keyClick(alert.confirmField(), Qt::Key_Return);
        QCOMPARE(alert.focusWidget(), alert.signUpButton());
        // Time for a second effect of the same key press to show. If Enter had also pressed the
        // button, the sign-up request would have arrived by now.
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 0);
        QTest::keyClick(alert.signUpButton(), Qt::Key_Return);
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_VERIFY(!alert.isVisible());

        LicenseAlert license;
        license.show();
        QScrollBar *bar = license.view()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // The keypad's Enter is a different key from Return, so it is tried on its own, on another
        // dialog.
        QTest::keyClick(license.acceptButton(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(license.result(), LicenseAlert::kAccepted);
    }

    // Tab stops at "Remember me" (which Space toggles) both ways: forwards from the password
    // on to the login button, and back from the login button on to the password.
    void rememberIsReachableBothWays() {
        LoginAlert login(m_account.get(), nullptr);
        login.show();
        QVERIFY(QTest::qWaitForWindowActive(&login));
        login.passwordField()->setFocus();
        QTest::keyClick(login.passwordField(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), login.rememberButton());
        QTest::keyClick(login.rememberButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), login.loginButton());

        // Shift+Tab arrives as Key_Backtab with the Shift modifier, so it is sent that way here.
        QTest::keyClick(login.loginButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), login.rememberButton());
        // Read first and compared with its opposite, so the case does not depend on whether the
        // option starts on or off.
        const bool remembered = login.rememberPass();
        QTest::keyClick(login.rememberButton(), Qt::Key_Space);
        QCOMPARE(login.rememberPass(), !remembered);
        QTest::keyClick(login.rememberButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), login.passwordField());
    }

    // A failure or a sign-up from before a dialog was opened is not shown or acted on by it.
    void earlierOutcomesStayWithEarlierDialogs() {
        FakeHttpServer::Response refused = FakeHttpServer::Response::text("no");
        refused.status = 401;
        m_server->enqueue("POST", "/0/user/login", refused);
        // Run on the cubit before any dialog exists, which leaves it in the error state. A dialog
        // that showed the cubit's current state on opening would display this old refusal.
        awaitTask(m_account->login(QStringLiteral("anna"), QStringLiteral("wrong1pass"), false));
        QVERIFY(std::holds_alternative<AccountLoginErrorState>(m_account->state()));

        LoginAlert login(m_account.get(), nullptr);
        login.show();
        QVERIFY(!login.userError()->isVisible());
        QVERIFY(!login.passwordError()->isVisible());
        SignUpAlert signUp(m_account.get(), &login);
        signUp.show();
        QVERIFY(!signUp.errorLine()->isVisible());

        m_server->enqueue("POST", "/0/user/signup", FakeHttpServer::Response::text("success"));
        awaitTask(m_account->signup(QStringLiteral("newbie"), QStringLiteral("n@example.org"),
                                    QStringLiteral("first1pass"), false));
        // This dialog was open when the sign-up happened, so it closes, although its own button
        // was not the one pressed.
        QVERIFY(!signUp.isVisible());
        QVERIFY(std::holds_alternative<AccountSignUpState>(m_account->state()));
        // Created while the cubit still holds the signed-up state. It has to wait for a change and
        // not take the present state as its own success.
        SignUpAlert again(m_account.get(), &login);
        again.show();
        // Lets a delayed close happen, if there is one, before the dialog is checked.
        QTest::qWait(50);
        QVERIFY(again.isVisible());
    }

    // Opened over the login and sign-up dialogs, the licence is as high as the main window
    // less 200, not as the small dialog below it.
    void licenceTakesTheMainWindowHeight() {
        QWidget main;
        main.resize(1280, 800);
        QDialog over(&main);
        over.resize(360, 430);
        LicenseAlert license(&over);
        // 800 - 200 gives 600. Measured from the dialog in between it would be 430 - 200 = 230, so
        // the number shows which window was used.
        QCOMPARE(license.view()->height(), 600);
    }

    // ---- profile page, download folder

    void pickedFolderBecomesTheDownloadFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temporary directory can lie behind a symbolic link. Resolving it first keeps the
        // string comparisons below from failing on two spellings of one folder.
        const QString start = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir(start).mkdir(QStringLiteral("Треки")));
        const QString picked = start + QStringLiteral("/Треки");
        // Needs no use cases, as only its download path takes part here. It is declared before the
        // page, which holds a pointer to it.
        ManagerCubit manager{ManagerUseCases{}};
        manager.setDownloadPath(start);
        UserProfileHolders h = holders();
        h.manager = &manager;
        UserProfile page(h, ProfileCacheOps::standard());
        page.show();

        page.folderButton()->click();
        QList<FolderPickerDialog *> pickers;
        // The picker opens after the click has returned, so the list is fetched again on each
        // poll.
        QTRY_VERIFY(!(pickers = openDialogs<FolderPickerDialog>()).isEmpty());
        auto *tree = pickers.first()->findChild<QTreeView *>(QStringLiteral("folderTree"));
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        // The file system model reads folders in the background; until the row is there, the index
        // asked for next could be invalid.
        QTRY_COMPARE(model->rowCount(tree->rootIndex()), 1);
        // Highlighted (as the view does on focus) but not selected, then Enter.
        tree->selectionModel()->setCurrentIndex(model->index(picked),
                                                QItemSelectionModel::NoUpdate);
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_VERIFY(openDialogs<FolderPickerDialog>().isEmpty());

        QTRY_COMPARE(manager.state().downloadDirectory, std::optional<QString>(picked));
        // The tooltip carries the full path, so it can be compared whatever the visible text looks
        // like.
        QCOMPARE(page.folderText()->toolTip(), picked);
    }

    // The application's ring marks the focused button; the button itself paints the same with
    // or without the focus, so no second ring shows inside the first.
    void roundedButtonsShowOneFocusRing() {
        FocusRing::install();
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // A plain button comes first so that the focus can rest outside the two buttons under test
        // when the first picture is taken.
        auto *first = new QPushButton(QStringLiteral("first"), &window);
        auto *rounded = new ProfileRoundedBtn(QStringLiteral("Refresh"), [] {}, &window);
        auto *primary = AccountDialogParts::primaryButton(QStringLiteral("Sign up"), &window,
                                                          QStringLiteral("primary"));
        for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(rounded),
                           static_cast<QWidget *>(primary)})
            column->addWidget(w);
        window.show();
        // Tab and the focus ring need an active window, and showing one does not ensure that on
        // every platform.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::OtherFocusReason);
        for (QPushButton *button : {static_cast<QPushButton *>(rounded), primary}) {
            // Taken before Tab moves on. In the second round the focus is on the rounded button,
            // so the primary one is still unfocused here.
            const QImage unfocused = button->grab().toImage();
            // Sent to whichever widget has the focus. The tab order follows creation: first,
            // rounded, primary.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), button);
            // The ring has to have reached the button before the second picture, so that its
            // arrival cannot change the comparison.
            QTRY_COMPARE(FocusRing::instance()->target(), button);
            QCOMPARE(button->grab().toImage(), unfocused);
        }
    }

    // The picker opens on the download folder but is not shut in it: the folder above is one
    // press away, and a folder there can be chosen.
    void folderPickerLeavesItsStartFolder() {
        QTemporaryDir root;
        // Gives the root two entries, "music" and "video", with the start folder one level deeper.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("music/inbox")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("video")));
        const QString start = root.filePath(QStringLiteral("music/inbox"));
        FolderPickerDialog picker(start, QStringLiteral("Select folder"));
        picker.show();
        QCOMPARE(picker.selectedPath(), start);

        // Two steps up: from music/inbox to music, then to the root, which lies above the folder
        // the picker was opened on.
        picker.upButton()->click();
        picker.upButton()->click();
        QCOMPARE(picker.shownFolder(), QDir(root.path()).absolutePath());
        // A path under the home folder may be shown shortened with "~", so either form passes.
        QVERIFY(picker.rootText().contains(QDir(root.path()).absolutePath()) ||
                picker.rootText().contains(QStringLiteral("~")));
        // With no row selected, the folder being shown is the one that would be chosen.
        QCOMPARE(picker.selectedPath(), QDir(root.path()).absolutePath());
        QFileSystemModel *model = picker.model();
        QTreeView *tree = picker.tree();
        QTRY_COMPARE(model->rowCount(tree->rootIndex()), 2);
        const QString video = QDir(root.path()).absoluteFilePath(QStringLiteral("video"));
        // Replaces any earlier selection and takes the whole row, as a click would; the chosen
        // path then changes from the shown folder to this one.
        tree->selectionModel()->select(model->index(video), QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        QCOMPARE(picker.selectedPath(), video);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it, at the end.
KV_TEST_MAIN(TestAccountDialogs)
#include "tst_account_dialogs.moc"
