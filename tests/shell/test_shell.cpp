/*
 * Starts the application once in a real window and then drives that running shell with key
 * presses, clicks and dialogs, checking page navigation, error reports and closing behaviour.
 * runShellTest prepares the environment, creates the HostApplication and runs TestShell, whose
 * initTestCase calls the application's entry point and installs the sinks that fill m_logs and
 * m_reports. The tests share one window and one NavigationService, so init() goes back to the home
 * page and empties both lists before each row. The rules for language, DPI scaling and window
 * state are checked by direct calls with tables of values.
 */
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/platform/service_locator.h"
#include "feature/presentation/pages/main_page.h"
#include "feature/presentation/widgets/admin_alert.h"
#include "l10n/app_localizations.h"
#include "main/app_entry.h"
#include "main/error_hooks.h"
#include "main/my_app.h"

#include "host_application.h"
#include "window_geometry.h"

#include <QComboBox>
#include <QLabel>
#include <QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <optional>
#include <stdexcept>
#include "test_main.h"

Q_DECLARE_METATYPE(Qt::WindowStates)

namespace {
// One call of the report sink, kept as it came in; stackTrace has no value when the report was
// made without one.
struct Report {
    QString message;
    std::optional<QString> stackTrace;
    bool fatal = false;
};

// Has no content because only the identity of its instances matters in
// rootProvidesOneHolderPerProcess.
struct Probe {};

// The sleep suspends the coroutine first, so the exception is thrown later from the event loop,
// when the caller has already gone on and cannot catch it.
QCoro::Task<void> failAfterATurn() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("coroutine nobody awaited failed");
}

// Turns the end of a task into something a test can poll: the result stays empty until the task
// has finished. The pointer must remain valid until then. The task is taken by value so that the
// coroutine itself keeps it alive.
QCoro::Task<void> keepResult(QCoro::Task<int> task, std::optional<int> *result) {
    *result = co_await std::move(task);
}

// A pushed page whose text field takes the focus, so keys arrive at a widget deep inside it.
QWidget *pageWithField() {
    // The page is returned without a parent, for navigateTo() to take in. Its focus proxy passes
    // any focus the page receives on to the text field.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *field = new QLineEdit(page);
    layout->addWidget(field);
    page->setFocusProxy(field);
    return page;
}

// Sends keys where the keyboard would send them, and to the window itself if no widget has the
// focus.
QWidget *focusTarget(QWidget *window) {
    QWidget *focused = QApplication::focusWidget();
    return focused ? focused : window;
}

// processEvents() does not by itself carry out a deleteLater() made at the same loop level, so
// these deletions are delivered explicitly first. Checks that a closed page is gone depend on it.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

class TestShell : public QObject {
    Q_OBJECT
    QWidget *m_window = nullptr;
    // Found in initTestCase as a child of m_window, so it is destroyed together with the window.
    MyApp *m_root = nullptr;
    QStringList m_logs;
    QList<Report> m_reports;

    NavigationService &navigation() { return NavigationService::instance(); }

    // Reports of one error only: the main page may report its own troubles meanwhile.
    QList<Report> reportsOf(const QString &message) const {
        // Returns copies in the order of arrival. The text must match exactly, so the size of the
        // result tells how often that one error was reported.
        QList<Report> found;
        for (const Report &report : m_reports) {
            if (report.message == message)
                found.append(report);
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        logger().setSink([this](const QString &line) { m_logs.append(line); });
        // Both sinks are set before the entry point is called, so what start-up logs or reports is
        // caught as well.
        ErrorHooks::setReportSink(
            [this](const QString &message, const std::optional<QString> &stack, bool fatal) {
                m_reports.append({message, stack, fatal});
            });

        // The host hands over a window in whatever state it has; start-up makes it normal.
        m_window = new QWidget;
        m_window->setWindowState(Qt::WindowMaximized);
        KorvaluneHostContext context;
        context.window = m_window;
        // A return of 0 does not yet mean the root widget exists; that is waited for further down.
        QCOMPARE(korvalune_app_main(&context), 0);
        QVERIFY(context.uncaughtException);
        // The entry point fills in the handler and the test, acting as the host, passes it to the
        // application. exceptionInAButtonHandlerIsReportedAndTheWindowGoesOn relies on this. The
        // cast holds because runShellTest creates a HostApplication.
        static_cast<HostApplication *>(qApp)->setExceptionHandler(context.uncaughtException);

        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The root comes once the registry is filled (opening the encrypted store waits).
        QTRY_VERIFY((m_root = m_window->findChild<MyApp *>()));
    }

    void cleanupTestCase() { delete m_window; }

    // Pages are closed and deleted before the lists are emptied, so anything logged while they
    // close is not counted against the next test. The window is activated again because keys go to
    // the focused widget, and a dialog or popup may have taken the focus.
    void init() {
        while (navigation().count() > 0)
            navigation().goBack();
        settle();
        m_logs.clear();
        m_reports.clear();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void startUpPreparesTheWindow() {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Korvalune"));
        QCOMPARE(m_window->size(), QSize(1280, 800));
        QCOMPARE(m_window->minimumSize(), QSize(1280, 800));
        // Only these two flags are tested, since the window may rightly carry others such as the
        // active one.
        QVERIFY(!(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
        // LANGUAGE is "fr:ru" for this process (see main): French is not offered, Russian is.
        QCOMPARE(AppLocalizations::current().localeName(), QStringLiteral("ru"));
        QCOMPARE(m_root->navigator()->currentWidget(), m_root->homePage());
        QCOMPARE(navigation().count(), 0);
    }

    void rootProvidesOneHolderPerProcess() {
        // The factory makes a new object at each call, which the next line confirms. When
        // provided() gives the same object twice further down, it is therefore the root that keeps
        // it.
        sl().registerFactory<Probe>([] { return std::make_shared<Probe>(); });
        QVERIFY(sl().get<Probe>() != sl().get<Probe>());
        // A widget below the home page has to find the root by way of its parents.
        auto *deep = new QWidget(m_root->homePage());
        QCOMPARE(MyApp::of(deep), m_root);
        QCOMPARE(MyApp::of(deep)->provided<Probe>(), m_root->provided<Probe>());
        delete deep;
    }

    void escapeClosesPushedPages_data() {
        QTest::addColumn<int>("pushed");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("left");
        QTest::newRow("nothing pushed") << 0 << 1 << 0;
        QTest::newRow("one pushed") << 1 << 1 << 0;
        QTest::newRow("two pushed, one press") << 2 << 1 << 1;
        QTest::newRow("two pushed, third press does nothing") << 2 << 3 << 0;
    }

    // Pushes the given number of pages, presses Escape the given number of times and compares what
    // is left. With two pushed and three presses the last press meets an empty stack and must do
    // no harm.
    void escapeClosesPushedPages() {
        QFETCH(int, pushed);
        QFETCH(int, presses);
        QFETCH(int, left);
        // QPointer turns null when its widget is deleted, which is how the last loop sees that the
        // closed pages are gone.
        QList<QPointer<QWidget>> pages;
        for (int i = 0; i < pushed; ++i) {
            pages.append(pageWithField());
            navigation().navigateTo(pages.last());
        }
        QCOMPARE(navigation().count(), pushed);
        // The target is looked up again for each press, because closing a page moves the focus to
        // another widget.
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(focusTarget(m_window), Qt::Key_Escape);
        settle();

        QCOMPARE(navigation().count(), left);
        // The navigator also holds the home page, hence one more than the pages left. After two
        // pushes and one press, left is 1, the navigator holds 2 and the page on top is
        // pages.at(0).
        QCOMPARE(m_root->navigator()->count(), left + 1);
        QWidget *expectedTop = left == 0 ? m_root->homePage() : pages.at(left - 1).data();
        QCOMPARE(m_root->navigator()->currentWidget(), expectedTop);
        for (int i = left; i < pushed; ++i)
            QVERIFY2(pages.at(i).isNull(), "a closed page is deleted");
    }

    void onlyAnEscapePressGoesBack_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("releaseOnly");
        QTest::newRow("escape released") << int(Qt::Key_Escape) << true;
        QTest::newRow("enter") << int(Qt::Key_Return) << false;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << false;
        QTest::newRow("letter") << int(Qt::Key_Q) << false;
    }

    // The page under test is pushed first, so a key wrongly taken as "back" would bring the count
    // from 1 to 0.
    void onlyAnEscapePressGoesBack() {
        QFETCH(int, key);
        QFETCH(bool, releaseOnly);
        navigation().navigateTo(pageWithField());
        if (releaseOnly)
            QTest::keyRelease(focusTarget(m_window), Qt::Key(key));
        else
            QTest::keyClick(focusTarget(m_window), Qt::Key(key));
        settle();
        QCOMPARE(navigation().count(), 1);
    }

    // Escape on an open list closes the list only; the page stays.
    void escapeClosesAnOpenListFirst() {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *box = new QComboBox(page);
        box->addItems({QStringLiteral("Q 1"), QStringLiteral("Q 2")});
        layout->addWidget(box);
        page->setFocusProxy(box);
        navigation().navigateTo(page);
        settle();
        box->showPopup();
        // The popup has to be the active one before the key is sent; otherwise the press would go
        // to the page and close it.
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(focusTarget(m_window), Qt::Key_Escape);
        settle();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // If the same press had also reached the page, the count would be 0 here.
        QCOMPARE(navigation().count(), 1);
        // The press is over: a later Escape is the page's again (escapeClosesPushedPages).
    }

    void exceptionInAButtonHandlerIsReportedAndTheWindowGoesOn() {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *failing = new QPushButton(QStringLiteral("fail"), page);
        auto *working = new QPushButton(QStringLiteral("work"), page);
        layout->addWidget(failing);
        layout->addWidget(working);
        int worked = 0;
        connect(failing, &QPushButton::clicked, this,
                [] { throw std::runtime_error("button handler failed"); });
        connect(working, &QPushButton::clicked, this, [&worked] { ++worked; });
        navigation().navigateTo(page);
        settle();

        // The exception has to be stopped inside the event delivery. If it left this call, the
        // test would end here and the checks below would not run.
        QTest::mouseClick(failing, Qt::LeftButton);

        const QList<Report> reports = reportsOf(QStringLiteral("button handler failed"));
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().fatal);
        // The trace has to mention the class of the widget that was clicked, so the report tells
        // where the error came up.
        QVERIFY(reports.first().stackTrace.value_or(QString()).contains("QPushButton"));
        QCOMPARE(m_logs.filter(QStringLiteral("button handler failed")).size(), 1);

        // Still answering: another button works, and Escape still closes the page.
        QTest::mouseClick(working, Qt::LeftButton);
        QCOMPARE(worked, 1);
        QTest::keyClick(focusTarget(m_window), Qt::Key_Escape);
        // The count must fall at once with the key press, without waiting for the event loop; the
        // widget itself may be deleted later.
        QCOMPARE(navigation().count(), 0);
        // Going on working must not report the first error a second time.
        QCOMPARE(reportsOf(QStringLiteral("button handler failed")).size(), 1);
    }

    void errorOfAnUnawaitedCoroutineIsReported() {
        fireAndForget(failAfterATurn());
        const QString message = QStringLiteral("coroutine nobody awaited failed");
        // The failure comes at least a millisecond after fireAndForget() has returned, so the
        // event loop has to run until the report arrives.
        QTRY_COMPARE(reportsOf(message).size(), 1);
        QVERIFY(reportsOf(message).first().fatal);
        QCOMPARE(m_logs.filter(QStringLiteral("coroutine nobody awaited failed")).size(), 1);
    }

    // Only the alert's own button accepts. Escape and a close from the program both count as
    // rejected.
    void adminAlertClosesWithoutTouchingPages_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("its button") << "button" << int(QDialog::Accepted);
        QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
        QTest::newRow("closeDialog") << "closeDialog" << int(QDialog::Rejected);
    }

    void adminAlertClosesWithoutTouchingPages() {
        QFETCH(QString, how);
        QFETCH(int, result);
        // This page lies under the dialog and must still be there, as the current one, after each
        // way of closing.
        QWidget *page = pageWithField();
        navigation().navigateTo(page);

        // Text from the service is shown as it is, never as markup.
        const QString text = QStringLiteral("Файл <b>загружен</b> <a href=\"x\">x</a>");
        QPointer<AdminAlert> alert = new AdminAlert(text);
        const QList<QLabel *> labels = alert->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first()->textFormat(), Qt::PlainText);
        QCOMPARE(alert->message(), text);
        // Declared before "watching", so it is destroyed after it; the coroutine writes its result
        // here.
        std::optional<int> closedWith;
        auto watching = keepResult(navigation().showDialogWindow(alert), &closedWith);
        // A dialog's window counts as active while its parent still is; wait for the real thing.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(alert.data()));
        QVERIFY(alert->isModal());
        // With the focus on the button the keyboard alone can answer the alert.
        QCOMPARE(QApplication::focusWidget(), alert->okButton());
        QCOMPARE(alert->okButton()->text(), QStringLiteral("Ок"));

        if (how == "button")
            QTest::mouseClick(alert->okButton(), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(alert->okButton(), Qt::Key_Escape);
        else
            navigation().closeDialog();

        // The result arrives through the event loop, and the deletion of the alert may follow
        // later still, so both are waited for.
        QTRY_VERIFY(closedWith.has_value());
        QCOMPARE(*closedWith, result);
        QTRY_VERIFY(alert.isNull());
        QCOMPARE(navigation().count(), 1);
        QCOMPARE(m_root->navigator()->currentWidget(), page);
    }

    // The list is searched in order and the first language on offer wins, so "en-GB" before
    // "ru-RU" gives "en". The region and the encoding are ignored: "ru_RU.UTF-8" counts as "ru".
    // If nothing fits, as with "fr", "C" or an empty list, the result is "de".
    void languageFromPreferredLocales_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("language");
        QTest::newRow("French then Russian") << QStringList{"fr-FR", "ru"} << "ru";
        QTest::newRow("French only") << QStringList{"fr"} << "de";
        QTest::newRow("Russian with region") << QStringList{"ru-RU"} << "ru";
        QTest::newRow("first supported wins") << QStringList{"en-GB", "ru-RU"} << "en";
        QTest::newRow("POSIX locale name") << QStringList{"ru_RU.UTF-8"} << "ru";
        QTest::newRow("C locale") << QStringList{"C"} << "de";
        QTest::newRow("nothing preferred") << QStringList{} << "de";
    }

    void languageFromPreferredLocales() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        QCOMPARE(resolveInterfaceLanguage(preferred), language);
    }

    // The old codes are replaced before support is decided, so "iw-IL" becomes "he" and is then
    // refused because Hebrew is not on offer. Case and region do not matter: "EN" gives "en" and
    // "de_CH" gives "de".
    void delegateReplacesDeprecatedCodes_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("supported");
        QTest::newRow("iw is Hebrew") << "iw-IL"
                                      << "he" << false;
        QTest::newRow("in is Indonesian") << "in"
                                          << "id" << false;
        QTest::newRow("mo is Romanian") << "mo"
                                        << "ro" << false;
        QTest::newRow("upper case") << "EN"
                                    << "en" << true;
        QTest::newRow("German with region") << "de_CH"
                                            << "de" << true;
    }

    void delegateReplacesDeprecatedCodes() {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(bool, supported);
        const AppLocalizationsDelegate delegate;
        QCOMPARE(AppLocalizationsDelegate::languageOf(locale), language);
        QCOMPARE(delegate.isSupported(locale), supported);
        // Unlike resolveInterfaceLanguage(), which falls back to German, load() throws for a
        // language it does not have. isSupported() is what tells the two cases apart beforehand.
        if (supported)
            QCOMPARE(delegate.load(locale).localeName(), language);
        else
            QVERIFY_THROWS_EXCEPTION(std::logic_error, delegate.load(locale));
        QVERIFY(!delegate.shouldReload());
    }

    // The interface runs in Russian here, so the English and German texts show that load() goes by
    // its argument and not by the current language.
    void textsFollowTheSet() {
        const AppLocalizationsDelegate delegate;
        QCOMPARE(delegate.load("ru").name(), QStringLiteral("Имя"));
        QCOMPARE(delegate.load("en").name(), QStringLiteral("Name"));
        QCOMPARE(delegate.load("de").name(), QStringLiteral("Vorname"));
    }

    // Lengths grow by dpi / 96. At 144 dpi that is 1.5, so 10 becomes 15 and 1280 by 720 becomes
    // 1920 by 1080. At 120 dpi it is 1.25: the origin would be 12.5 and is cut to 12, while the
    // size comes out even at 1600 by 900.
    void dpiScaling_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QSize>("size");
        QTest::newRow("96 dpi") << 96 << QPoint(10, 10) << QSize(1280, 720);
        QTest::newRow("144 dpi") << 144 << QPoint(15, 15) << QSize(1920, 1080);
        QTest::newRow("120 dpi truncates") << 120 << QPoint(12, 12) << QSize(1600, 900);
    }

    void dpiScaling() {
        QFETCH(int, dpi);
        QFETCH(QPoint, origin);
        QFETCH(QSize, size);
        const PhysicalGeometry physical = scaleForDpi(kHostWindowOrigin, kHostWindowSize, dpi);
        QCOMPARE(physical.origin, origin);
        QCOMPARE(physical.size, size);
    }

    // The restored state is the old one without the minimised flag and with the active flag added.
    // The maximised flag survives, so a window minimised from maximised comes back maximised and
    // not in its normal size.
    void secondStartRestoresTheWindow_data() {
        QTest::addColumn<Qt::WindowStates>("before");
        QTest::addColumn<Qt::WindowStates>("after");
        QTest::newRow("minimised")
            << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates(Qt::WindowActive);
        QTest::newRow("minimised from maximised")
            << Qt::WindowStates(Qt::WindowMinimized | Qt::WindowMaximized)
            << Qt::WindowStates(Qt::WindowMaximized | Qt::WindowActive);
        QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized)
                                   << Qt::WindowStates(Qt::WindowMaximized | Qt::WindowActive);
        QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState)
                                << Qt::WindowStates(Qt::WindowActive);
    }

    void secondStartRestoresTheWindow() {
        QFETCH(Qt::WindowStates, before);
        QFETCH(Qt::WindowStates, after);
        QCOMPARE(restoredWindowState(before), after);
    }
};

// The environment and the test mode are set before the application object exists, so nothing can
// read the user's own settings first. The test object is declared after the application and so is
// destroyed before it. The return value is that of qExec, which is 0 only if no test failed.
static int runShellTest(int argc, char **argv) {
    // The system prefers French, then Russian.
    qputenv("LANGUAGE", "fr:ru");
    // Whatever the main page asks the service for meets a closed loopback port.
    qputenv("KORVALUNE_API_BASE", "http://127.0.0.1:1/");
    // Preference files and keys go to a test location, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    HostApplication application(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

KV_TEST_ENTRY(runShellTest)

#include "test_shell.moc"
