// The user's data on the reference service: sets, favourites and activity with their
// "exp" ordering, the licence bundle, RAO reports as real workbooks, notifications and
// the event stream.

#include "service_test_helpers.h"

#include <QDate>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTest>

#include <zip.h>
#include "test_main.h"

namespace {

// Names and contents of the entries of a ZIP held in memory.
QMap<QString, QByteArray> unzip(const QByteArray &data) {
    QMap<QString, QByteArray> out;
    zip_error_t error;
    // The source borrows the bytes of data instead of owning them, so data must outlive the
    // archive; it does, since the archive is closed before the return.
    zip_source_t *src =
        zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    zip_t *archive = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // A successful open hands the source over to the archive, so it is freed here just for the
        // failed case. The empty map then fails the caller's comparisons.
        zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        QByteArray content(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, content.data(), st.size);
            zip_fclose(f);
        }
        // The map sorts by name, so keys() does not depend on the order of the entries in the
        // archive. The name is copied here, before zip_close() invalidates st.name.
        out.insert(QString::fromUtf8(st.name), content);
    }
    zip_close(archive);
    return out;
}

// Checks neighbouring pairs. Equal stamps pass: .010, .005, .005 holds, while .005, .010 does not.
// A list with fewer than two items passes without its stamps being parsed, so callers also check
// the size or the first item.
bool newestFirst(const QJsonArray &items) {
    for (qsizetype i = 1; i < items.size(); ++i) {
        const auto a = QDateTime::fromString(
            items[i - 1].toObject().value(QStringLiteral("exp")).toString(), Qt::ISODateWithMs);
        const auto b = QDateTime::fromString(
            items[i].toObject().value(QStringLiteral("exp")).toString(), Qt::ISODateWithMs);
        if (!a.isValid() || !b.isValid() || a < b)
            return false;
    }
    return true;
}

} // namespace

// All tests share one running service and one login, and Qt Test runs the slots in the order of
// their declaration. What one slot stores is still there for the next, so the exact counts below
// hold as long as no earlier slot adds sets, favourites or listens of its own.
class TestServiceUserData : public QObject {
    Q_OBJECT

private:
    // Sends as the logged-in user. The cookie is empty until initTestCase() has run; requests that
    // need other headers or another session go to m_service.send() directly.
    ReferenceService::Reply call(const QByteArray &method, const QString &path,
                                 const QByteArray &body = {}) {
        return m_service.send(method, path, body, jsonHeaders(m_cookie));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_cookie = m_service.login();
        QVERIFY(!m_cookie.isEmpty());
    }

    void setsKeepRawNamesAndOrder() {
        // The quotes, the line break and the trailing space would each be changed by a service
        // that trims or escapes names; the comparison below is on the bytes.
        const QByteArray name = "Trailer \"cut\"\nsecond line ";
        const auto created = m_service.send("POST", QStringLiteral("v1/set"), name,
                                            {{"Content-Type", "plain/text"}, {"Cookie", m_cookie}});
        QCOMPARE(created.status, 200);
        const QJsonObject set = jsonOf(created).object();
        QCOMPARE(set.value(QStringLiteral("name")).toString().toUtf8(), name);
        const int setId = set.value(QStringLiteral("id")).toInt();
        // A name of nothing but spaces is refused, although the trailing space above is kept:
        // blankness is tested without trimming what gets stored.
        QCOMPARE(call("POST", QStringLiteral("v1/set"), "   ").status, 400);
        for (int track : {3, 9, 14}) {
            QCOMPARE(call("POST", QStringLiteral("v1/set/add"),
                          compact({{QStringLiteral("sound_id"), track},
                                   {QStringLiteral("set_id"), setId}}))
                         .status,
                     200);
            QTest::qWait(5); // distinct "exp" stamps
        }
        QCOMPARE(
            call("POST", QStringLiteral("v1/set/add"),
                 compact({{QStringLiteral("sound_id"), 99999}, {QStringLiteral("set_id"), setId}}))
                .status,
            404);
        QCOMPARE(call("POST", QStringLiteral("v1/set"), "Second").status, 200);
        const QJsonArray sets = jsonOf(call("GET", QStringLiteral("v1/set"))).array();
        QCOMPARE(sets.size(), 2);
        QVERIFY(newestFirst(sets));
        // With the newest set in front, last() is the older one, which holds the three tracks.
        const QJsonArray stores = sets.last().toObject().value(QStringLiteral("stores")).toArray();
        QVERIFY(newestFirst(stores));
        QCOMPARE(stores.first()
                     .toObject()
                     .value(QStringLiteral("sound"))
                     .toObject()
                     .value(QStringLiteral("id"))
                     .toInt(),
                 14);
        const auto link = call("GET", QStringLiteral("v1/set/link/%1").arg(setId));
        QCOMPARE(link.status, 200);
        // The answer is a whole URL as text. Its path is cut down to the relative form that send()
        // takes, so /a/b becomes a/b.
        const QString shared = QUrl(QString::fromUtf8(link.body)).path().mid(1);
        // No cookie goes along: a shared set opens without a session.
        QVERIFY(m_service.send("GET", shared).body.contains("Test Track 14"));
        QCOMPARE(call("POST", QStringLiteral("v1/set/remove"),
                      compact({{QStringLiteral("sound_id"), 9}, {QStringLiteral("set_id"), setId}}))
                     .status,
                 200);
        QCOMPARE(call("DELETE", QStringLiteral("v1/set/%1").arg(setId)).status, 200);
        // The same deletion again finds nothing, which shows that the first one took effect. The
        // foreign session below also asks for this deleted set and still gets 403, not 404, so the
        // session is judged before the set is looked up.
        QCOMPARE(call("DELETE", QStringLiteral("v1/set/%1").arg(setId)).status, 404);
        // Another user's session cannot touch this user's sets.
        QCOMPARE(m_service
                     .send("GET", QStringLiteral("v1/set/link/%1").arg(setId), {},
                           jsonHeaders("kvsid=other"))
                     .status,
                 403);
    }

    void favouritesAndActivityOrderedByExp() {
        for (int track : {5, 6, 7}) {
            QCOMPARE(call("POST", QStringLiteral("v1/favorites/add"),
                          compact({{QStringLiteral("id"), track}}))
                         .status,
                     200);
            QCOMPARE(call("POST", QStringLiteral("v1/activity/listen"),
                          compact({{QStringLiteral("id"), track}}))
                         .status,
                     201);
            QTest::qWait(5);
        }
        // Taking out the middle track leaves 7 and 5, so the order is checked across the gap.
        QCOMPARE(
            call("POST", QStringLiteral("v1/favorites/del"), compact({{QStringLiteral("id"), 6}}))
                .status,
            200);
        const QJsonArray favourites = jsonOf(call("GET", QStringLiteral("v1/favorites"))).array();
        QCOMPARE(favourites.size(), 2);
        QVERIFY(newestFirst(favourites));
        QCOMPARE(favourites.first()
                     .toObject()
                     .value(QStringLiteral("sound"))
                     .toObject()
                     .value(QStringLiteral("id"))
                     .toInt(),
                 7);

        // The search is sent for its side effect: the query and the tracks it found must turn up
        // in the activity.
        QCOMPARE(call("POST", QStringLiteral("v1/sound/search"),
                      compact(searchBody(QStringLiteral("drums"), QStringLiteral("tags"),
                                         QJsonValue::Null, 0)))
                     .status,
                 200);
        const QJsonObject activity = jsonOf(call("GET", QStringLiteral("v1/activity"))).object();
        const QJsonArray listened = activity.value(QStringLiteral("listen")).toArray();
        // Removing favourite 6 does not touch the listening history, so all three listens remain.
        QCOMPARE(listened.size(), 3);
        QVERIFY(newestFirst(listened));
        const QJsonArray searches = activity.value(QStringLiteral("searches")).toArray();
        QCOMPARE(searches.first().toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("drums"));
        const QJsonArray found =
            searches.first().toObject().value(QStringLiteral("stores")).toArray();
        QCOMPARE(found.size(), ReferenceService::kDrumsTracks);
        QVERIFY(newestFirst(found));

        QCOMPARE(call("POST", QStringLiteral("v1/soundtrack/%1/download").arg(2)).status, 200);
        const QJsonArray history =
            jsonOf(call("GET", QStringLiteral("v1/soundtrack/download/history"))).array();
        QCOMPARE(history.first().toObject().value(QStringLiteral("id")).toInt(), 2);
        QCOMPARE(call("POST", QStringLiteral("v1/soundtrack/99999/listen")).status, 404);
    }

    // Exporting the bundle is what feeds the report: tracks 4 and 8 are exported first, then the
    // report of the current quarter must name them. Triggering just starts the report, so the test
    // polls until it is completed before it downloads.
    void licenceBundleAndRaoReport() {
        const auto bundle = call("POST", QStringLiteral("v1/license/export/bundle"),
                                 compact({{QStringLiteral("ids"), QJsonArray{4, 8}}}));
        QCOMPARE(bundle.status, 200);
        const QMap<QString, QByteArray> docs = unzip(bundle.body);
        // Each track brings a licence and a reference text. The expected list is in alphabetical
        // order because that is how QMap returns its keys.
        QCOMPARE(docs.keys(),
                 (QStringList{QStringLiteral("license_4.txt"), QStringLiteral("license_8.txt"),
                              QStringLiteral("music_reference_4.txt"),
                              QStringLiteral("music_reference_8.txt")}));
        QVERIFY(docs.value(QStringLiteral("license_8.txt")).contains("Test Track 08"));
        QCOMPARE(call("POST", QStringLiteral("v1/license/export/bundle"),
                      compact({{QStringLiteral("ids"), QJsonArray{}}}))
                     .status,
                 400);
        QCOMPARE(call("POST", QStringLiteral("v1/license/export/bundle"),
                      compact({{QStringLiteral("ids"), QJsonArray{4, 99999}}}))
                     .status,
                 404);

        // UTC gives the same quarter whatever the machine's time zone; around midnight at a
        // quarter's end the local date could already lie in the next one.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2, December (12
        // - 1) / 3 + 1 = 4.
        const int quarter = (today.month() - 1) / 3 + 1;
        const auto triggered = call("POST", QStringLiteral("v1/license/generations/trigger"),
                                    compact({{QStringLiteral("year"), today.year()},
                                             {QStringLiteral("quarter"), quarter}}));
        QCOMPARE(triggered.status, 200);
        const QJsonObject generation = jsonOf(triggered).object();
        QCOMPARE(generation.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        const int id = generation.value(QStringLiteral("id")).toInt();
        QJsonObject listed;
        // The macro evaluates the expression again on each try, so a poll is a new request, and
        // listed keeps the last answer for the checks after the wait. The new report is expected
        // at the front of the list.
        QTRY_VERIFY_WITH_TIMEOUT(
            (listed = jsonOf(call("GET", QStringLiteral("v1/license/generations")))
                          .array()
                          .first()
                          .toObject())
                    .value(QStringLiteral("status")) == QStringLiteral("completed"),
            20000);
        QCOMPARE(listed.value(QStringLiteral("quarter")).toInt(), quarter);
        QVERIFY(!listed.value(QStringLiteral("file_name")).toString().isEmpty());
        QVERIFY(QDateTime::fromString(listed.value(QStringLiteral("generated_at")).toString(),
                                      Qt::ISODateWithMs)
                    .isValid());

        const auto download =
            call("GET", QStringLiteral("v1/license/generations/%1/download").arg(id));
        QCOMPARE(download.status, 200);
        QVERIFY(download.header("content-disposition").contains("filename="));
        const QMap<QString, QByteArray> workbook = unzip(download.body);
        QVERIFY(workbook.contains(QStringLiteral("xl/workbook.xml")));
        QVERIFY(workbook.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
        // Cell texts are looked for in the workbook's shared string table, not in the sheet, whose
        // cells may hold just an index into it.
        const QByteArray strings = workbook.value(QStringLiteral("xl/sharedStrings.xml"));
        QVERIFY(strings.contains("Test Track 04"));
        QVERIFY(strings.contains("Test Track 08"));
        // Track 9 was not exported, so its absence shows that the report is built from the exports
        // and not from the catalogue.
        QVERIFY(!strings.contains("Test Track 09"));

        // Another quarter holds none of these exports.
        const auto other =
            call("POST", QStringLiteral("v1/license/generations/trigger"),
                 compact({{QStringLiteral("year"), 2001}, {QStringLiteral("quarter"), 1}}));
        QCOMPARE(other.status, 200);
        // Its report's notification must not arrive in the middle of a later test.
        const int otherId = jsonOf(other).object().value(QStringLiteral("id")).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(
            call("GET", QStringLiteral("v1/license/generations/%1/download").arg(otherId)).status ==
                200,
            20000);
        QCOMPARE(call("GET", QStringLiteral("v1/license/generations/99999/download")).status, 404);
        QCOMPARE(call("POST", QStringLiteral("v1/license/generations/trigger"),
                      compact({{QStringLiteral("year"), 2025}, {QStringLiteral("quarter"), 5}}))
                     .status,
                 400);
    }

    void profileUpdate() {
        // The Cyrillic values check that text survives the way out and back through JSON; the
        // empty phone checks that a profile may go without one.
        const QJsonObject update{{QStringLiteral("name"), QStringLiteral("Анна")},
                                 {QStringLiteral("last_name"), QStringLiteral("Ли")},
                                 {QStringLiteral("email"), QStringLiteral("anna@example.org")},
                                 {QStringLiteral("phone"), QString()}};
        QCOMPARE(call("PUT", QStringLiteral("v1/profile/update"), compact(update)).status, 200);
        const QJsonObject profile = jsonOf(call("GET", QStringLiteral("v1/profile"))).object();
        QCOMPARE(profile.value(QStringLiteral("name")).toString(), QStringLiteral("Анна"));
        QCOMPARE(profile.value(QStringLiteral("last_name")).toString(), QStringLiteral("Ли"));
        QCOMPARE(profile.value(QStringLiteral("email")).toString(),
                 QStringLiteral("anna@example.org"));
        QCOMPARE(profile.value(QStringLiteral("phone")).toString(), QString());
        QJsonObject unverified = update;
        unverified[QStringLiteral("phone")] = QStringLiteral("+79990001122");
        QCOMPARE(call("PUT", QStringLiteral("v1/profile/update"), compact(unverified)).status, 400);
        QCOMPARE(call("PUT", QStringLiteral("v1/profile/update"), "{\"name\": 5}").status, 400);
    }

    void notificationsAndEventStream() {
        QNetworkAccessManager nam;
        QNetworkRequest request(m_service.baseUrl().resolved(QUrl(QStringLiteral("sse"))));
        request.setRawHeader("Accept", "text/event-stream");
        request.setRawHeader("login", m_service.user().toUtf8());
        request.setRawHeader("Cookie", m_cookie);
        // The stream stays open, so there is no finished reply to wait for; the data is read as it
        // comes in. The reply belongs to nam and goes away with it.
        QNetworkReply *stream = nam.get(request);
        QByteArray received;
        // A chunk can end in the middle of an event, so the pieces are joined and the checks
        // search the whole buffer.
        connect(stream, &QNetworkReply::readyRead, this, [&] { received += stream->readAll(); });
        // Lines that start with a colon are comments in the event stream format, so clients skip
        // this greeting. The test waits for it so that the notification is sent into an open
        // stream.
        QTRY_VERIFY(received.contains(": connected"));
        QVERIFY(m_service.notify(m_service.user(), QStringLiteral("Hello"),
                                 QStringLiteral("See www.example.org.")));
        QTRY_VERIFY_WITH_TIMEOUT(received.contains("See www.example.org."), 10000);
        QVERIFY(received.contains("event: message\ndata: {"));
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(": keep-alive"), 10000);
        // Ends the reply while received is still alive, because the lambda holds a reference to
        // it.
        stream->abort();

        const QJsonArray pending =
            jsonOf(call("GET", QStringLiteral("v1/notifications/pending"))).array();
        QVERIFY(!pending.isEmpty());
        // Delivery over the stream leaves the notification pending. Unlike the "exp" lists, this
        // one has its newest item at the end.
        const QJsonObject last = pending.last().toObject();
        QCOMPARE(last.value(QStringLiteral("title")).toString(), QStringLiteral("Hello"));
        const int id = last.value(QStringLiteral("id")).toInt();
        QCOMPARE(call("POST", QStringLiteral("v1/notifications/%1/dismiss").arg(id)).status, 200);
        // Compared with the earlier size and not with zero, because notifications of the licence
        // reports may still be pending as well.
        QCOMPARE(jsonOf(call("GET", QStringLiteral("v1/notifications/pending"))).array().size(),
                 pending.size() - 1);
    }

    // Each row breaks one half of the pair: the cookie is missing, or it is valid but belongs to a
    // user other than the one in the login header.
    void eventStreamNeedsTheUsersSession_data() {
        QTest::addColumn<bool>("withCookie");
        QTest::addColumn<QByteArray>("login");
        QTest::newRow("login header alone") << false << QByteArray("tester");
        QTest::newRow("someone else's login") << true << QByteArray("someone");
    }
    void eventStreamNeedsTheUsersSession() {
        QFETCH(bool, withCookie);
        QFETCH(QByteArray, login);
        const auto r =
            m_service.send("GET", QStringLiteral("sse"), {},
                           {{"login", login}, {"Cookie", withCookie ? m_cookie : QByteArray()}});
        QCOMPARE(r.status, 403);
    }

private:
    ReferenceService m_service;
    QByteArray m_cookie;
};

KV_TEST_GUILESS_MAIN(TestServiceUserData)
#include "tst_service_user_data.moc"
