#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"
#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"
#include "l10n/app_localizations.h"
#include "services/sse.h"

#include "../state/state_support.h"
#include "await_task.h"
#include "reference_service.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include "test_main.h"

using namespace state_support;

namespace {
QStringList titlesOf(const PendingNotificationsBanner &banner) {
    QStringList titles;
    for (const NotificationModel &n : banner.pending())
        titles.append(n.title);
    return titles;
}
} // namespace

// Notifications sent while the program runs, against the reference service: each shows as it
// is sent, across a restart of the service, what was sent while it was down included, and
// after a session that ran out and a new login.
class TestLiveNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        AppLocalizations::setCurrent(QStringLiteral("en"));
        logger().setSink([this](const QString &line) { m_lines.append(line); });
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        Account::resetForTests();
    }

    void cleanupTestCase() {
        if (Sse *sse = Sse::instance())
            sse->close();
        logger().setSink({});
    }

    void sentNotificationsShowThroughRestartsAndLogins() {
        StateGraph graph;
        auto account = graph.account();
        PendingNotificationsBanner banner(
            account.get(),
            std::make_shared<NotificationRemoteDataSourceImpl>(graph.client));
        QSignalSpy connected(account.get(), &AccountCubit::eventStreamConnected);
        QSignalSpy dropped(account.get(), &AccountCubit::eventStreamDropped);

        QVERIFY(awaitTask(account->login(m_service.user(), m_service.password(), false)));
        QVERIFY2(account->isSignedIn(), qPrintable(m_lines.join('\n')));
        QVERIFY(connected.wait(10000));

        // Sent while the program runs: shown without asking.
        QVERIFY(m_service.notify(m_service.user(), QStringLiteral("Live"), QStringLiteral("one")));
        QTRY_COMPARE_WITH_TIMEOUT(titlesOf(banner), QStringList{QStringLiteral("Live")}, 5000);
        QVERIFY(banner.banner());
        QCOMPARE(banner.banner()->titleLabel()->text(), QStringLiteral("Live"));
        QTest::mouseClick(banner.banner()->okButton(), Qt::LeftButton);
        QVERIFY(banner.pending().isEmpty());

        // The service goes away; what is sent meanwhile waits in its database.
        m_service.stop();
        QVERIFY(dropped.wait(10000));
        QCOMPARE(m_service.runCommand({QStringLiteral("notify"), QStringLiteral("--user"),
                                       m_service.user(), QStringLiteral("--title"),
                                       QStringLiteral("Meanwhile"), QStringLiteral("--body"),
                                       QStringLiteral("two")}),
                 0);
        const int connectionsBefore = int(connected.size());
        QVERIFY2(m_service.serveAgain(), qPrintable(m_service.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(connected.size() > connectionsBefore, Sse::kMaxRetryMs + 10000);
        QTRY_COMPARE_WITH_TIMEOUT(titlesOf(banner), QStringList{QStringLiteral("Meanwhile")},
                                  5000);
        QVERIFY(m_service.notify(m_service.user(), QStringLiteral("After restart"),
                                 QStringLiteral("three")));
        QTRY_COMPARE_WITH_TIMEOUT(
            titlesOf(banner),
            (QStringList{QStringLiteral("Meanwhile"), QStringLiteral("After restart")}), 5000);

        // The session runs out while the service is down: the stream is refused and stays so
        // until the user logs in again, which opens it with the new session.
        QVERIFY(m_service.expireSessions(m_service.user()));
        m_service.stop();
        Sse *sse = Sse::instance();
        QVERIFY(sse);
        QSignalSpy givenUp(sse, &Sse::closed);
        QVERIFY2(m_service.serveAgain(), qPrintable(m_service.errorString()));
        QVERIFY(givenUp.wait(Sse::kMaxRetryMs + 10000));
        QVERIFY(awaitTask(account->login(m_service.user(), m_service.password(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(Sse::instance() && Sse::instance()->isConnected(), 10000);
        QVERIFY(m_service.notify(m_service.user(), QStringLiteral("After login"),
                                 QStringLiteral("four")));
        QTRY_VERIFY_WITH_TIMEOUT(titlesOf(banner).contains(QStringLiteral("After login")), 5000);
        // Each notification shows once, however many times the list was asked for.
        QCOMPARE(titlesOf(banner).count(QStringLiteral("Meanwhile")), 1);
    }

private:
    ReferenceService m_service;
    QStringList m_lines;
};

KV_TEST_MAIN(TestLiveNotifications)
#include "tst_live_notifications.moc"
