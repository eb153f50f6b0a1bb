/*
 * Checks notifications from text to screen: how a body is split into plain pieces and links, how
 * the banner shows and opens them, and how the queue fetches, shows and dismisses messages against
 * a fake HTTP server. Before each test or data row init() starts a new server and data source, so
 * queued answers and recorded requests do not carry over. The queue tests pass no account; they
 * call setSignedInUser() themselves, which starts the fetch, and then let the event loop run until
 * a banner appears or the server has counted enough requests.
 */
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"
#include "feature/presentation/widgets/notifications/notification_links.h"
#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"
#include "l10n/app_localizations.h"

#include "await_task.h"
#include "fake_http_server.h"
#include "signed_in_fake.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include "test_main.h"

using notification_links::Segment;

namespace {
// "plain|[link]|plain" for a readable comparison.
QString describe(const QList<Segment> &segments) {
    // Writes the pieces so that their borders show too: a link at the very start gives [link] with
    // no bar before it, which proves that no empty piece was made.
    QStringList parts;
    for (const Segment &s : segments)
        parts.append(s.isLink ? QLatin1Char('[') + s.text + QLatin1Char(']') : s.text);
    return parts.join(QLatin1Char('|'));
}
} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each data row as well. It sets English again because one test switches to
    // Russian, and a failed QVERIFY here keeps the test itself from running.
    void init() {
        logger().setSink([](const QString &) {});
        AppLocalizations::setCurrent(QStringLiteral("en"));
        m_fake = startSignedInFake();
        QVERIFY(m_fake);
        m_source = std::make_shared<NotificationRemoteDataSourceImpl>(
            std::make_shared<GuardedHttpClient>());
    }

    // The link opener is set for the class, not for one banner, and in clickOpens() it holds a
    // reference to a local list, so it must not stay for the next test. The server goes while the
    // log is still silenced.
    void cleanup() {
        NotificationBanner::setLinkOpener({});
        m_fake.reset();
        logger().setSink({});
    }

    void linksInTheBody_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("pieces");
        // A closing bracket stays out of the link unless the link itself opened it: here the (
        // stands in the text before www, so the ) and the full stop are plain.
        QTest::newRow("www before ). without (") << "See (details at www.example.com)."
                                                 << "See (details at |[www.example.com]|).";
        QTest::newRow("www then ). alone") << "Open www.example.com). Now"
                                           << "Open |[www.example.com]|). Now";
        // The ( lies inside the address, so its ) belongs to the link.
        QTest::newRow("link with ( keeps its )")
            << "Read https://en.example.org/wiki/Foo_(bar) today"
            << "Read |[https://en.example.org/wiki/Foo_(bar)]| today";
        QTest::newRow("sentence punctuation and quotes")
            << "«https://a.example/x?y=1»!, \"www.b.example\"."
            << "«|[https://a.example/x?y=1]|»!, \"|[www.b.example]|\".";
        QTest::newRow("e-mail at the end of a sentence") << "Write to help@korvalune.example."
                                                         << "Write to |[help@korvalune.example]|.";
        // The scheme stays plain text and the address alone is the link; a click still has to open
        // mailto: once, as clickOpens_data() asks.
        QTest::newRow("e-mail written with mailto:") << "mailto:help@korvalune.example"
                                                     << "mailto:|[help@korvalune.example]";
        QTest::newRow("no links") << "Nothing to click here."
                                  << "Nothing to click here.";
        QTest::newRow("uppercase scheme") << "HTTPS://X.EXAMPLE/"
                                          << "[HTTPS://X.EXAMPLE/]";
    }

    void linksInTheBody() {
        QFETCH(QString, body);
        QFETCH(QString, pieces);
        const QList<Segment> segments = notification_links::split(body);
        QCOMPARE(describe(segments), pieces);
        QString joined;
        for (const Segment &s : segments)
            joined += s.text;
        // Splitting may not lose, add or alter a character: the pieces in order give back the
        // body.
        QCOMPARE(joined, body);
    }

    void clickOpens_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("opened");
        QTest::newRow("www gets https://") << "Open www.example.com)."
                                           << "https://www.example.com";
        QTest::newRow("link with scheme as it stands") << "https://a.example/p(1)"
                                                       << "https://a.example/p(1)";
        QTest::newRow("e-mail gets mailto:") << "help@korvalune.example"
                                             << "mailto:help@korvalune.example";
        QTest::newRow("mailto: is not doubled") << "mailto:help@korvalune.example"
                                                << "mailto:help@korvalune.example";
        // The @ alone must not make this an e-mail address; the https scheme decides.
        QTest::newRow("web address with user info stays web") << "https://me@host.example/x"
                                                              << "https://me@host.example/x";
    }

    void clickOpens() {
        QFETCH(QString, body);
        QFETCH(QString, opened);
        QList<QUrl> urls;
        // Records the address, so no browser or mail program is started. It captures urls by
        // reference, hence the reset in cleanup().
        NotificationBanner::setLinkOpener([&urls](const QUrl &url) {
            urls.append(url);
            return true;
        });
        NotificationBanner banner(QStringLiteral("Title"), body, {}, 0);
        const QList<Segment> segments = notification_links::split(body);
        int linkIndex = -1;
        for (int i = 0; i < segments.size(); ++i)
            if (segments[i].isLink)
                linkIndex = i;
        QVERIFY(linkIndex >= 0);
        // The label's own anchor for the link, as a click hands it over.
        QVERIFY(banner.bodyLabel()->text().contains(QStringLiteral("href=\"#%1\"").arg(linkIndex)));
        Q_EMIT banner.bodyLabel()->linkActivated(QStringLiteral("#%1").arg(linkIndex));
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.constFirst().toString(), opened);
    }

    // The title is shown as plain text, but the body label needs markup for its links, so there
    // the message's own angle brackets and ampersands have to arrive escaped.
    void bodyIsNeverMarkup() {
        NotificationBanner banner(QStringLiteral("<b>t</b>"),
                                  QStringLiteral("<img src=x> & www.a.example"), {}, 0);
        QCOMPARE(banner.titleLabel()->textFormat(), Qt::PlainText);
        const QString html = banner.bodyLabel()->text();
        QVERIFY(!html.contains(QStringLiteral("<img")));
        QVERIFY(html.contains(QStringLiteral("&lt;img src=x&gt; &amp; ")));
    }

    void onlyABodyWithLinksIsAKeyboardStop_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("bodyStops");
        QTest::newRow("no links") << "No links here." << false;
        QTest::newRow("a link") << "See www.a.example" << true;
    }

    void onlyABodyWithLinksIsAKeyboardStop() {
        QFETCH(QString, body);
        QFETCH(bool, bodyStops);
        NotificationBanner banner(QStringLiteral("t"), body, {}, 0);
        QList<QWidget *> stops;
        for (QWidget *w : banner.findChildren<QWidget *>())
            if (w->focusPolicy() & Qt::TabFocus)
                stops.append(w);
        QList<QWidget *> expected{banner.okButton()};
        if (bodyStops)
            expected.prepend(banner.bodyLabel());
        // Sorted by address because the test asks which widgets stop, not in what order;
        // findChildren() does not follow the Tab order.
        std::sort(stops.begin(), stops.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(stops, expected);
    }

    void pendingNotificationsCountDown() {
        AppLocalizations::setCurrent(QStringLiteral("ru"));
        // The last entry has nothing but an id, and the type of the second is null; both must
        // still be queued and shown, the last with an empty title.
        server().enqueue(
            "GET", "/v1/notifications/pending",
            FakeHttpServer::Response::json(R"([{"id":11,"type":"rao","title":"One","body":"b1"},)"
                                           R"({"id":12,"type":null,"title":"Two","body":"b2"},)"
                                           R"({"id":13}])"));
        server().setFallback(FakeHttpServer::Response::withStatus(200));
        PendingNotificationsBanner pending(nullptr, m_source);
        QVERIFY(!pending.banner());
        pending.setSignedInUser(QStringLiteral("anna"));
        QTRY_VERIFY(pending.banner());

        // The count is what remains behind the shown message: of three, 2 and then 1; the last has
        // no count, read as an empty string.
        const QList<std::pair<QString, QString>> expected = {
            {"One", "ещё 2"}, {"Two", "ещё 1"}, {"", ""}};
        for (const auto &[title, count] : expected) {
            NotificationBanner *banner = pending.banner();
            QVERIFY(banner);
            QCOMPARE(banner->titleLabel()->text(), title);
            QCOMPARE(banner->countLabel() ? banner->countLabel()->text() : QString(), count);
            QCOMPARE(banner->okButton()->text(), QStringLiteral("ОК"));
            QTest::mouseClick(banner->okButton(), Qt::LeftButton);
        }
        QVERIFY(!pending.banner());
        QVERIFY(!pending.isVisible());
        // One fetch and three dismissals. The wait is needed since the requests go out through the
        // event loop and may arrive after the clicks have returned.
        QVERIFY(server().waitForRequests(4));
        QStringList dismissed;
        for (const auto &r : server().requests())
            if (r.method == "POST")
                dismissed.append(QString::fromLatin1(r.path));
        QCOMPARE(dismissed,
                 (QStringList{"/v1/notifications/11/dismiss", "/v1/notifications/12/dismiss",
                              "/v1/notifications/13/dismiss"}));
        QCOMPARE(server().requests().constFirst().header("Cookie"), QByteArray("sid=abc"));

        // Signing in again in the same run asks for nothing more.
        pending.setSignedInUser(QString());
        pending.setSignedInUser(QStringLiteral("anna"));
        QTest::qWait(50);
        QCOMPARE(server().requests().size(), 4);
    }

    void keysWalkTheQueue() {
        server().enqueue(
            "GET", "/v1/notifications/pending",
            FakeHttpServer::Response::json(R"([{"id":1,"title":"One"},{"id":2,"title":"Two"}])"));
        server().setFallback(FakeHttpServer::Response::withStatus(200));
        PendingNotificationsBanner pending(nullptr, m_source);
        pending.setSignedInUser(QStringLiteral("anna"));
        QTRY_VERIFY(pending.banner());
        pending.show();
        QApplication::setActiveWindow(&pending);
        QVERIFY(QTest::qWaitForWindowActive(&pending));
        pending.banner()->okButton()->setFocus(Qt::TabFocusReason);
        // Enter acknowledges, and the keys stay on the next message's button.
        QTest::keyClick(pending.banner()->okButton(), Qt::Key_Return);
        QVERIFY(pending.banner());
        QCOMPARE(pending.banner()->titleLabel()->text(), QStringLiteral("Two"));
        // Retried, since the focus may move after the key press returns; the button is looked up
        // on each try and so is that of the second message.
        QTRY_COMPARE(QApplication::focusWidget(), pending.banner()->okButton());
    }

    void shortMessagesKeepTheBannerLow_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("maxHeight");
        QTest::newRow("one line") << "Catalogue" << "Twelve new tracks." << 80;
        QTest::newRow("empty title and body") << "" << "" << 56;
        // The body has 640 characters, well over the 200 that mark a long body below; the limit is
        // 108 for the scroll area plus 60 for the rest.
        QTest::newRow("long body scrolls") << "Catalogue"
                                           << QString(QStringLiteral("A line of text.\n")).repeated(40)
                                           << 108 + 60;
    }

    void shortMessagesKeepTheBannerLow() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(int, maxHeight);
        // Along the bottom of a page, as on the main page: the list above takes what is left.
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        // Takes the spare height by its stretch of 1, so the banner gets what it asks for, and a
        // greedy size hint would show as a height above the limit.
        column->addWidget(new QWidget(&page), 1);
        auto *banner = new NotificationBanner(title, body, {}, 0, &page);
        column->addWidget(banner);
        page.resize(1280, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::qWait(20);
        QVERIFY2(banner->height() <= maxHeight, qPrintable(QString::number(banner->height())));
        QVERIFY(banner->okButton()->isVisible());
        auto *scroll = banner->findChild<QWidget *>(QStringLiteral("notificationBodyScroll"));
        QVERIFY(scroll);
        QVERIFY(scroll->height() <= 108);
        // A long body must fill the area up to its cap; for a short one the cap alone is checked.
        if (body.size() > 200)
            QCOMPARE(scroll->height(), 108);
    }

    // Three answers wait for the same path and are taken in order: anna's message, a null for
    // boris, then anna's again. A sign-out alone keeps her list; another user signing in drops it.
    void anotherUserNeverSeesTheFirstUsersMessages() {
        server().enqueue(
            "GET", "/v1/notifications/pending",
            FakeHttpServer::Response::json(R"([{"id":1,"title":"For anna","body":""}])"));
        server().enqueue("GET", "/v1/notifications/pending",
                         FakeHttpServer::Response::json("null"));
        server().enqueue(
            "GET", "/v1/notifications/pending",
            FakeHttpServer::Response::json(R"([{"id":1,"title":"For anna","body":""}])"));
        PendingNotificationsBanner pending(nullptr, m_source);
        pending.setSignedInUser(QStringLiteral("anna"));
        QTRY_VERIFY(pending.banner());
        pending.setSignedInUser(QString());
        QVERIFY(!pending.banner());
        // A session that ran out and the same user again: the message is back, unasked.
        pending.setSignedInUser(QStringLiteral("anna"));
        // No retry here: the banner must be back at once from the kept list, before a request
        // could be answered.
        QVERIFY(pending.banner());
        QCOMPARE(pending.banner()->titleLabel()->text(), QStringLiteral("For anna"));
        pending.setSignedInUser(QString());
        pending.setSignedInUser(QStringLiteral("boris"));
        QVERIFY(server().waitForRequests(2));
        // The answer still has to be read after the request has arrived, so the absence of a
        // banner is checked after a short pause.
        QTest::qWait(50);
        QVERIFY(!pending.banner());
        QVERIFY(pending.pending().isEmpty());
        // Back to the first user: asked again, since the list went with the other user.
        pending.setSignedInUser(QStringLiteral("anna"));
        QTRY_VERIFY(pending.banner());
        QCOMPARE(server().requests().size(), 3);
    }

    // The body is a valid list, so it is the status 500 alone that makes the result empty.
    void otherStatusesGiveNoBanner() {
        server().enqueue("GET", "/v1/notifications/pending",
                         FakeHttpServer::Response::json(R"([{"id":1}])", 500));
        const QList<NotificationModel> list = awaitTask(m_source->fetchPending());
        QVERIFY(list.isEmpty());
    }

private:
    // Usable just between init() and cleanup(), while m_fake holds a server.
    FakeHttpServer &server() { return *m_fake; }
    std::unique_ptr<FakeHttpServer> m_fake;
    std::shared_ptr<NotificationRemoteDataSourceImpl> m_source;
};

KV_TEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
