// The reference service's fault injector (test mode only) and its limits on bad input.

#include "service_test_helpers.h"

#include "test_main.h"
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTest>

class TestServiceFaults : public QObject {
    Q_OBJECT

private:
    // Per fault rule, how many requests it has been applied to.
    QList<int> rulesTaken() const {
        QList<int> out;
        for (const QJsonValue &rule :
             jsonOf(m_service.send("GET", QStringLiteral("__test/faults"))).array())
            out.append(rule.toObject().value(QStringLiteral("taken")).toInt());
        return out;
    }

    ReferenceService::Reply libraries() {
        return m_service.send("GET", QStringLiteral("v1/lib"), {}, jsonHeaders(m_cookie));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_cookie = m_service.login();
        QVERIFY(!m_cookie.isEmpty());
    }

    void cleanup() { QVERIFY(m_service.clearFaults()); }

    void statusAndBodyForTheNextRequests() {
        QVERIFY(m_service.addFault({{QStringLiteral("method"), QStringLiteral("GET")},
                                    {QStringLiteral("path"), QStringLiteral("/v1/lib")},
                                    {QStringLiteral("times"), 2},
                                    {QStringLiteral("status"), 500},
                                    {QStringLiteral("body"), QStringLiteral("{not json")}}));
        for (int i = 0; i < 2; ++i) {
            const auto r = libraries();
            QCOMPARE(r.status, 500);
            QCOMPARE(r.body, QByteArray("{not json"));
        }
        QCOMPARE(libraries().status, 200);
    }

    void methodAndPatternSelectRequests() {
        QVERIFY(m_service.addFault({{QStringLiteral("method"), QStringLiteral("POST")},
                                    {QStringLiteral("path"), QStringLiteral("/v1/soundtrack/*")},
                                    {QStringLiteral("status"), 403}}));
        QCOMPARE(m_service.send("GET", QStringLiteral("v1/soundtrack/1"), {}, jsonHeaders(m_cookie))
                     .status,
                 200);
        QCOMPARE(
            m_service
                .send("POST", QStringLiteral("v1/soundtrack/1/listen"), {}, jsonHeaders(m_cookie))
                .status,
            403);
        QCOMPARE(
            m_service
                .send("POST", QStringLiteral("v1/soundtrack/1/listen"), {}, jsonHeaders(m_cookie))
                .status,
            200);
    }

    void bodyCutOff() {
        QVERIFY(
            m_service.addFault({{QStringLiteral("path"), QStringLiteral("/v1/soundtrack/1/load")},
                                {QStringLiteral("cut_after"), 100}}));
        const auto cut = m_service.send("GET", QStringLiteral("v1/soundtrack/1/load"), {},
                                        {{"Cookie", m_cookie}});
        QCOMPARE(cut.status, 200);
        // Qt reports the cut either as a closed connection or, now and then, as a clean end;
        // either way the body stops short of the length the head announced.
        QVERIFY2(cut.error == QNetworkReply::RemoteHostClosedError ||
                     cut.error == QNetworkReply::NoError,
                 qPrintable(QString::number(cut.error)));
        QVERIFY(cut.body.size() <= 100);
        qint64 announced = -1;
        for (const auto &header : cut.headers)
            if (header.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                announced = header.second.toLongLong();
        QVERIFY2(announced > cut.body.size(), "the head announced the whole body");
        const auto whole = m_service.send("GET", QStringLiteral("v1/soundtrack/1/load"), {},
                                          {{"Cookie", m_cookie}});
        QCOMPARE(whole.error, QNetworkReply::NoError);
        QVERIFY(whole.body.size() > 100);
    }

    void closeWithoutAnswer() {
        // Qt's HTTP client resends a request whose connection closed before any answer, so
        // the rule covers every request until it is cleared.
        QVERIFY(m_service.addFault({{QStringLiteral("path"), QStringLiteral("/v1/lib")},
                                    {QStringLiteral("close"), true},
                                    {QStringLiteral("times"), 0}}));
        const auto r = libraries();
        QCOMPARE(r.status, 0);
        QVERIFY(r.error != QNetworkReply::NoError);
        QVERIFY(m_service.clearFaults());
        QCOMPARE(libraries().status, 200);
    }

    void delayedAnswerArrivesAfterALaterOne() {
        QVERIFY(m_service.addFault({{QStringLiteral("path"), QStringLiteral("/v1/pack")},
                                    {QStringLiteral("delay_ms"), 1500}}));
        QNetworkAccessManager slowNam, fastNam;
        const auto request = [&](const QString &path) {
            QNetworkRequest r(m_service.baseUrl().resolved(QUrl(path)));
            r.setRawHeader("Cookie", m_cookie);
            return r;
        };
        QStringList finished;
        QNetworkReply *slow = slowNam.get(request(QStringLiteral("v1/pack")));
        connect(slow, &QNetworkReply::finished, this,
                [&] { finished << QStringLiteral("delayed"); });
        // The fast request leaves only once the service has taken the delayed one.
        QTRY_COMPARE(rulesTaken(), QList<int>{1});
        QNetworkReply *fast = fastNam.get(request(QStringLiteral("v1/lib")));
        connect(fast, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("plain"); });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(finished, (QStringList{QStringLiteral("plain"), QStringLiteral("delayed")}));
        QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    void badRules_data() {
        QTest::addColumn<QByteArray>("rule");
        QTest::newRow("malformed") << QByteArray("{");
        QTest::newRow("no path") << QByteArray("{\"status\":500}");
        QTest::newRow("impossible status") << QByteArray("{\"path\":\"/x\",\"status\":42}");
    }
    void badRules() {
        QFETCH(QByteArray, rule);
        QCOMPARE(m_service.send("POST", QStringLiteral("__test/faults"), rule).status, 400);
    }

    void oversizedBodyIsRefused() {
        const QByteArray big(2 * 1024 * 1024, 'x');
        const auto r =
            m_service.send("POST", QStringLiteral("v1/set"), big, {{"Cookie", m_cookie}});
        QCOMPARE(r.status, 413);
        QCOMPARE(libraries().status, 200);
    }

    void withoutTestModeTheInjectorDoesNotExist() {
        ReferenceService::Options options;
        options.testMode = false;
        ReferenceService plain(options);
        QVERIFY2(plain.start(), qPrintable(plain.errorString()));
        QCOMPARE(plain
                     .send("POST", QStringLiteral("__test/faults"),
                           "{\"path\":\"/v1/lib\",\"status\":500}")
                     .status,
                 404);
        QCOMPARE(plain.send("DELETE", QStringLiteral("__test/faults")).status, 404);
        QCOMPARE(plain.send("GET", QStringLiteral("__test/outbox")).status, 404);
    }

private:
    ReferenceService m_service;
    QByteArray m_cookie;
};

KV_TEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_service_faults.moc"
