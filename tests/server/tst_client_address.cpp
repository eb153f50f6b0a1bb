// Which client addresses share one set of per-address limits and connection slots.

#include "client_address.h"
#include "rate_limiter.h"

#include <QTest>

#include "test_main.h"

// Checks the grouping twice: on the group addresses themselves, and through a rate limiter keyed
// by them, which is where sharing a group has its effect.
class TestClientAddress : public QObject {
    Q_OBJECT

private slots:
    // The group column is the expected group of the first address only. IPv6 addresses are cut to
    // their first four blocks, so 2001:db8:1:2:aaaa::1 becomes 2001:db8:1:2::, while IPv4
    // addresses stay whole.
    void addressesShareLimitsByGroup_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("group");
        QTest::newRow("ipv4 same") << "192.0.2.7" << "192.0.2.7" << true << "192.0.2.7";
        QTest::newRow("ipv4 neighbours") << "192.0.2.7" << "192.0.2.8" << false << "192.0.2.7";
        QTest::newRow("ipv6 one /64") << "2001:db8:1:2:aaaa::1" << "2001:db8:1:2:ffff:1:2:3" << true
                                      << "2001:db8:1:2::";
        QTest::newRow("ipv6 neighbouring /64s") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false
                                                << "2001:db8:1:2::";
        QTest::newRow("ipv6 other network") << "2001:db8:1:2::1" << "2001:db9:1:2::1" << false
                                            << "2001:db8:1:2::";
        QTest::newRow("ipv4-mapped and ipv4") << "::ffff:192.0.2.7" << "192.0.2.7" << true
                                              << "192.0.2.7";
        QTest::newRow("ipv4-mapped neighbours") << "::ffff:192.0.2.7" << "::ffff:192.0.2.8" << false
                                                << "192.0.2.7";
        // Both addresses lie in ::/64, so the mapped form has to be turned into IPv4 before any
        // cut to /64. Otherwise all mapped clients would share one group.
        QTest::newRow("ipv4-mapped is not its /64") << "::ffff:192.0.2.7" << "::ffff:0:1" << false
                                                    << "192.0.2.7";
        QTest::newRow("loopbacks") << "127.0.0.1" << "::1" << false << "127.0.0.1";
    }
    void addressesShareLimitsByGroup() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, shared);
        QFETCH(QString, group);
        const QHostAddress a(first);
        const QHostAddress b(second);
        // A mistyped row would parse to a null address, and two of those could pass as equal.
        QVERIFY(!a.isNull() && !b.isNull());
        QCOMPARE(clientGroup(a).toString(), group);
        QCOMPARE(clientGroup(a) == clientGroup(b), shared);
        // What the limits see: one event allowed per client, the second address's refused
        // exactly when both are one client.
        RateLimiter<QHostAddress> limiter(1, 60000);
        // The first address uses up the single event. The second asks at the same time value, so
        // no window can have passed, and only a different group is let through.
        QVERIFY(limiter.allow(clientGroup(a), 1000));
        QCOMPARE(limiter.allow(clientGroup(b), 1000), !shared);
    }
};

KV_TEST_GUILESS_MAIN(TestClientAddress)
#include "tst_client_address.moc"
