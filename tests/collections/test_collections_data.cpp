// The data sources, repositories and use cases of sets, favourites, collections, libraries,
// packs, activity and the licence bundle against a scripted server: the requests they send,
// how each status and body ends, and where the licence archive lands.
#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "feature/data/datasourses/activity_remote_data_source.h"
#include "feature/data/datasourses/collection_remote_data_sourse.h"
#include "feature/data/datasourses/collections_remote_data_source.h"
#include "feature/data/datasourses/favorites_remote_data_source.h"
#include "feature/data/datasourses/library_remote_data_source.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/data/datasourses/pack_remote_data_source.h"
#include "feature/data/datasourses/set_remote_data_source.h"
#include "feature/data/repositories/activity_repository_impl.h"
#include "feature/data/repositories/collection_repository_impl.h"
#include "feature/data/repositories/collections_repository_impl.h"
#include "feature/data/repositories/favorite_sounds_repository_impl.h"
#include "feature/data/repositories/license_repository_impl.h"
#include "feature/data/repositories/set_repository_impl.h"
#include "feature/domain/usecases/activity/get_activity.h"
#include "feature/domain/usecases/activity/get_libraries.h"
#include "feature/domain/usecases/activity/get_packs.h"
#include "feature/domain/usecases/activity/listen_sound.h"
#include "feature/domain/usecases/collection/get_collection_count.h"
#include "feature/domain/usecases/collections/get_collections.h"
#include "feature/domain/usecases/favorite_sounds/add_sound.h"
#include "feature/domain/usecases/favorite_sounds/get_favorite_sounds.h"
#include "feature/domain/usecases/favorite_sounds/remove_sound.h"
#include "feature/domain/usecases/license/export_license_bundle.h"
#include "feature/domain/usecases/set/add_set.h"
#include "feature/domain/usecases/set/add_sound_to_set.h"
#include "feature/domain/usecases/set/get_sets.h"
#include "feature/domain/usecases/set/get_sets_link.h"
#include "feature/domain/usecases/set/remove_set.h"
#include "feature/domain/usecases/set/remove_sound_from_set.h"

#include "await_task.h"
#include "fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include "test_main.h"

namespace {

// Set as the session in init() and compared whole with the Cookie header, so the session text has
// to reach the server without a prefix or any change.
const QByteArray kCookie = "sid=abc123";
// One sound without an expiry; bodies_data() wraps it in an object with "sound" and "exp" to form
// a list entry.
const QByteArray kTrack =
    R"({"id":7,"title":"Rain","lang":{"id":1,"title":"any"},"duration":1000})";

// A server failure that carries a message gets a name of its own, so a row expecting "failure
// Server" also asserts that no message came with it.
QString kindName(const Failure &failure) {
    switch (failure.kind()) {
    case FailureKind::Server:
        return failure.message() ? "Server(message)" : "Server";
    case FailureKind::Network:
        return "Network";
    case FailureKind::Cache:
        return "Cache";
    case FailureKind::Denied:
        return "Denied";
    case FailureKind::NoFound:
        return "NoFound";
    case FailureKind::NoLoad:
        return "NoLoad";
    // This kind leaves the switch for the return below. There is no default label, so a compiler
    // that checks switches can point out a kind added later.
    case FailureKind::Failure:
        break;
    }
    return "Failure";
}

// Turns an outcome into one line of text, so that a data row can hold the expected end as a
// string. valueText supplies the part after "ok " and is called on success alone.
template <typename T, typename Describe>
QString describe(const Outcome<T> &outcome, Describe valueText) {
    // The failure branch comes first because value() may be read only once the outcome is known to
    // hold one.
    if (outcome.isFailure())
        return "failure " + kindName(outcome.failure());
    return "ok " + valueText(outcome.value());
}

// What each operation sends and answers on success.
struct Operation {
    // Method and path serve twice: they tell the fake server which request to answer, and
    // requestForms() compares them with the request that arrived.
    QByteArray method;
    QByteArray path;
    // The least a successful reply needs for its operation, such as an empty list;
    // requestForms_data() states the text each body leads to.
    QByteArray successBody;
    // Stays 200 except for "listen", which sets 201. statuses() also uses it to decide which body
    // goes with a status.
    int successStatus = 200;
};

// Keyed by the operation names that run() understands. A new operation needs an entry here, a
// branch in run() and its rows, all with the same spelling. The trailing slash of
// "/v1/collection/" is part of the expected path.
const QHash<QString, Operation> &operations() {
    // A local static is built on the first call and then kept, so later calls hand out the same
    // table.
    static const QHash<QString, Operation> table{
        {"getSets", {"GET", "/v1/set", "[]"}},
        {"addSet", {"POST", "/v1/set", R"({"id":5,"name":"n","exp":"2024-01-01T00:00:00Z"})"}},
        {"removeSet", {"DELETE", "/v1/set/5", "true"}},
        {"addSoundToSet", {"POST", "/v1/set/add", "true"}},
        {"removeSoundFromSet", {"POST", "/v1/set/remove", "true"}},
        {"getSetsLink", {"GET", "/v1/set/link/5", "http://127.0.0.1/share/set/ab"}},
        {"getFavorites", {"GET", "/v1/favorites", "[]"}},
        {"addFavorite", {"POST", "/v1/favorites/add", "success"}},
        {"removeFavorite", {"POST", "/v1/favorites/del", "success"}},
        {"getActivity", {"GET", "/v1/activity", "{}"}},
        {"listen", {"POST", "/v1/activity/listen", R"({"id":7})", 201}},
        {"getLibraries", {"GET", "/v1/lib", "[]"}},
        {"getPacks", {"GET", "/v1/pack", "[]"}},
        {"getCollections", {"GET", "/v1/collections", R"({"tags":[],"moods":[]})"}},
        {"getCollectionCount", {"GET", "/v1/collection/", "[]"}},
        {"exportBundle", {"POST", "/v1/license/export/bundle", "PK-bundle"}},
    };
    return table;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and, where there is a matching
// _data() function, around each of its rows. A test queues replies on the server, usually calls
// run() or exportBundle(), and compares the text that comes back. Both build real use cases,
// repositories and data sources over m_client, so only the server side is scripted.
class TestCollectionsData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rebuilds everything a row can change. The server listens before its address is published,
    // and the address and session are in place before the client is built.
    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        // The environment belongs to the whole process, so each row overwrites the address of the
        // server used by the row before.
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        // Account is a single instance shared by the rows. statuses() compares the dialog trigger
        // with a count that starts at zero, so what an earlier row raised must be cleared, and the
        // session is set after that reset.
        Account::resetForTests();
        Account::instance().setSession(QString::fromLatin1(kCookie));
        m_client = std::make_shared<GuardedHttpClient>();
        // Assigning a new directory destroys the previous one, which deletes its files. Each row
        // therefore starts with two empty folders, and an archive from an earlier row cannot
        // satisfy a check.
        m_downloads = std::make_unique<QTemporaryDir>();
        m_target = std::make_unique<QTemporaryDir>();
        // Kept as a string apart from the directory object, so a test can empty it to act as a
        // system without a downloads folder while m_downloads still exists for checking.
        m_downloadsFolder = m_downloads->path();
        m_logLines.clear();
        // The sink captures this object and appends to m_logLines, which bodies() later checks for
        // being empty; the lines are cleared first so that earlier output does not count.
        logger().setSink([this](const QString &line) { m_logLines.append(line); });
    }

    // The sink refers to this object, so an empty one replaces it before the fixture is taken
    // apart. The client and folders stay until the next init() replaces them.
    void cleanup() {
        logger().setSink({});
        m_server.reset();
    }

    // Every request carries the JSON content type (the set name excepted) and the session
    // cookie, with its body keys in the service's order.
    void requestForms_data() {
        // The name may carry a suffix after a colon, as in "exportBundle:set": run() takes the
        // full name, while the operations table is searched by the part before the colon.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");

        const QByteArray json = "application/json";
        QTest::newRow("sets") << "getSets" << json << QByteArray() << "ok sets=0";
        // The one row with another content type. The body keeps the trailing blank of the name
        // that run() passes, and the reply has no "stores", which reads as zero tracks.
        QTest::newRow("new set") << "addSet" << QByteArray("plain/text") << QByteArray("My set ")
                                 << "ok set=5 tracks=0";
        QTest::newRow("delete set") << "removeSet" << json << QByteArray() << "ok true";
        // The numbers come from the fixed entities in run(): sound 7 and set 5. The comparison is
        // on bytes, so swapping the two keys would fail the row.
        QTest::newRow("add to set")
            << "addSoundToSet" << json << QByteArray(R"({"sound_id":7,"set_id":5})") << "ok true";
        QTest::newRow("remove from set") << "removeSoundFromSet" << json
                                         << QByteArray(R"({"sound_id":7,"set_id":5})") << "ok true";
        QTest::newRow("share link")
            << "getSetsLink" << json << QByteArray() << "ok http://127.0.0.1/share/set/ab";
        QTest::newRow("favourites") << "getFavorites" << json << QByteArray() << "ok sounds=0";
        // The result is a bare "ok" because the operation yields no value and run() trims the
        // blank left after it.
        QTest::newRow("favourite add")
            << "addFavorite" << json << QByteArray(R"({"id":7})") << "ok";
        QTest::newRow("favourite remove")
            << "removeFavorite" << json << QByteArray(R"({"id":7})") << "ok";
        QTest::newRow("activity") << "getActivity" << json << QByteArray()
                                  << "ok listen=0 searches=0";
        QTest::newRow("listen") << "listen" << json << QByteArray(R"({"id":7})") << "ok";
        QTest::newRow("libraries") << "getLibraries" << json << QByteArray() << "ok libraries=0";
        QTest::newRow("packs") << "getPacks" << json << QByteArray() << "ok packs=0";
        QTest::newRow("selection tree")
            << "getCollections" << json << QByteArray() << "ok tags=0 moods=0";
        QTest::newRow("collection counts")
            << "getCollectionCount" << json << QByteArray() << "ok collections=0";
        // Without a set the "set_id" key is left out altogether, rather than sent as null.
        QTest::newRow("bundle without set")
            << "exportBundle" << json << QByteArray(R"({"ids":[7,8]})") << "ok saved";
        // The same request with set 12: the key follows "ids", and the value is a number, not
        // text.
        QTest::newRow("bundle with set 12")
            << "exportBundle:set" << json << QByteArray(R"({"ids":[7,8],"set_id":12})")
            << "ok saved";
    }

    void requestForms() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);

        // value() returns a copy, and binding it to a const reference keeps that copy alive to the
        // end of the test. For "exportBundle:set" section() yields "exportBundle"; a name without
        // a colon comes back whole.
        const Operation &op = operations().value(operation.section(':', 0, 0));
        m_server->enqueue(op.method, op.path,
                          FakeHttpServer::Response::json(op.successBody, op.successStatus));
        // The request is examined after run() returns, when the exchange has ended.
        QCOMPARE(run(operation), result);
        // Exactly one request per operation: a retry or an extra call would fail here even if the
        // result text were right.
        QCOMPARE(m_server->requests().size(), 1);
        const FakeHttpServer::Request &request = m_server->requests().first();
        QCOMPARE(request.method, op.method);
        QCOMPARE(request.target, op.path);
        QCOMPARE(request.header("Content-Type"), contentType);
        QCOMPARE(request.header("Cookie"), kCookie);
        QCOMPARE(request.body, body);
    }

    // A signed-out client still sends the cookie header, empty.
    void signedOutSendsEmptyCookie() {
        // Replaces the session that init() has just set.
        Account::instance().setSession(QString());
        m_server->enqueue("GET", "/v1/set", FakeHttpServer::Response::json("[]"));
        QCOMPARE(run("getSets"), QStringLiteral("ok sets=0"));
        // Presence is checked on its own, because comparing with an empty value might also succeed
        // for a header that was not sent at all.
        QVERIFY(m_server->requests().first().hasHeader("Cookie"));
        QCOMPARE(m_server->requests().first().header("Cookie"), QByteArray());
    }

    // Each operation's own refusal status, whether it opens the login dialog, and that every
    // other status is a plain server failure.
    void statuses_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        // How often the login dialog is asked for. It serves both as the expected trigger value
        // and as the expected number of change signals.
        QTest::addColumn<int>("raised");

        // The refusal status differs between operations. For sets 403 means denied and 302 is a
        // plain server failure, and neither asks for a login.
        QTest::newRow("sets 403") << "getSets" << 403 << "failure Denied" << 0;
        QTest::newRow("sets 302") << "getSets" << 302 << "failure Server" << 0;
        QTest::newRow("new set 403") << "addSet" << 403 << "failure Denied" << 0;
        // Deleting a set, adding a sound to one and fetching its link do not single out 403,
        // unlike creating a set or removing a sound from one.
        QTest::newRow("delete set 403") << "removeSet" << 403 << "failure Server" << 0;
        QTest::newRow("delete set 404") << "removeSet" << 404 << "failure Server" << 0;
        QTest::newRow("add to set 403") << "addSoundToSet" << 403 << "failure Server" << 0;
        QTest::newRow("remove from set 403")
            << "removeSoundFromSet" << 403 << "failure Denied" << 0;
        QTest::newRow("share link 403") << "getSetsLink" << 403 << "failure Server" << 0;
        // The reverse of the sets: here 302 is the refusal and also raises the login dialog, while
        // 403 is a plain failure.
        QTest::newRow("favourites 302") << "getFavorites" << 302 << "failure Denied" << 1;
        QTest::newRow("favourites 403") << "getFavorites" << 403 << "failure Server" << 0;
        QTest::newRow("favourite add 403") << "addFavorite" << 403 << "failure Denied" << 0;
        QTest::newRow("favourite add 302") << "addFavorite" << 302 << "failure Server" << 0;
        QTest::newRow("favourite remove 403") << "removeFavorite" << 403 << "failure Denied" << 0;
        QTest::newRow("activity 302") << "getActivity" << 302 << "failure Denied" << 1;
        QTest::newRow("activity 500") << "getActivity" << 500 << "failure Server" << 0;
        // Listening succeeds with 201 alone, so even 200 ends as a server failure.
        QTest::newRow("listen 200") << "listen" << 200 << "failure Server" << 0;
        QTest::newRow("listen 201") << "listen" << 201 << "ok" << 0;
        QTest::newRow("listen 403") << "listen" << 403 << "failure Denied" << 0;
        QTest::newRow("libraries 302") << "getLibraries" << 302 << "failure Denied" << 1;
        QTest::newRow("libraries 403") << "getLibraries" << 403 << "failure Server" << 0;
        QTest::newRow("packs 302") << "getPacks" << 302 << "failure Denied" << 1;
        // Denied on 302 like libraries and packs, but without raising the dialog.
        QTest::newRow("selection tree 302") << "getCollections" << 302 << "failure Denied" << 0;
        QTest::newRow("selection tree 403") << "getCollections" << 403 << "failure Server" << 0;
        // The opposite pairing to the selection tree: 403 is the refusal and raises the dialog,
        // 302 is a plain failure.
        QTest::newRow("collection counts 403")
            << "getCollectionCount" << 403 << "failure Denied" << 1;
        QTest::newRow("collection counts 302")
            << "getCollectionCount" << 302 << "failure Server" << 0;
        // Only 302 counts as a refusal for the export; 401, 403 and 500 all end as plain server
        // failures.
        QTest::newRow("bundle 302") << "exportBundle" << 302 << "failure Denied" << 1;
        QTest::newRow("bundle 403") << "exportBundle" << 403 << "failure Server" << 0;
        QTest::newRow("bundle 401") << "exportBundle" << 401 << "failure Server" << 0;
        QTest::newRow("bundle 500") << "exportBundle" << 500 << "failure Server" << 0;
    }

    void statuses() {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(int, raised);

        const Operation &op = operations().value(operation);
        // The valid body goes out only with the operation's own success status. So "listen" with
        // 201 gets its JSON, and with 200 it gets "denied".
        const QByteArray body = status == op.successStatus ? op.successBody : QByteArray("denied");
        m_server->enqueue(op.method, op.path, FakeHttpServer::Response::json(body, status));
        // The spy has to exist before run(), since it records only the signals sent after it was
        // made.
        QSignalSpy spy(&Account::instance(), &Account::dialogTriggerChanged);
        QCOMPARE(run(operation), result);
        // The trigger starts at zero after init(), so one raise gives 1. The signal count is
        // compared as well, to catch a change that was announced twice or not at all.
        QCOMPARE(Account::instance().dialogTrigger(), raised);
        QCOMPARE(spy.size(), raised);
        // Nothing is saved from a refused export.
        QVERIFY(!QFile::exists(m_downloadsFolder + "/license_bundle.zip"));
    }

    // With no reply there is no status to judge by. The row pins that this ends as Server rather
    // than Network, and that no login is asked for.
    void unreachableServerIsServerFailure() {
        // The lambda is called on the spot; it is a way to set one field of a response within the
        // argument.
        m_server->enqueue("GET", "/v1/favorites", [] {
            FakeHttpServer::Response r;
            r.closeWithoutAnswer = true;
            return r;
        }());
        QCOMPARE(run("getFavorites"), QStringLiteral("failure Server"));
        QCOMPARE(Account::instance().dialogTrigger(), 0);
    }

    // A refused favourites read asks for a login; a successful one settles the pending
    // request, and says so only when there was one.
    void favouritesReadSettlesLoginPrompt() {
        // Raises the trigger to 1 before the spy is made, so there is a pending request to settle
        // and this first raise is not among the recorded signals.
        Account::instance().raiseDialogTrigger();
        // The three replies are used up in the order they were queued, one for each of the reads
        // below.
        m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::withStatus(302));
        m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::json("[]"));
        m_server->enqueue("GET", "/v1/favorites", FakeHttpServer::Response::json("[]"));
        QSignalSpy spy(&Account::instance(), &Account::dialogTriggerChanged);

        QCOMPARE(run("getFavorites"), QStringLiteral("failure Denied"));
        // The refusal adds one to the pending request, 1 + 1 = 2, instead of setting a flag.
        QCOMPARE(Account::instance().dialogTrigger(), 2);
        QCOMPARE(run("getFavorites"), QStringLiteral("ok sounds=0"));
        // Success resets the count to zero at once; it does not take off one raise at a time.
        QCOMPARE(Account::instance().dialogTrigger(), 0);
        QCOMPARE(run("getFavorites"), QStringLiteral("ok sounds=0"));
        // Three reads but two signals, first with 2 and then with 0. The last read finds the
        // trigger already at zero and announces nothing.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(spy.at(1).at(0).toInt(), 0);
    }

    // JSON null, single objects, bad elements and bodies that are not JSON: each ends the way
    // its operation says, and format errors are not turned into failures.
    void bodies_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        // Whether the operation wrote to the log, which separates failures it reports there from
        // those it passes on silently.
        QTest::addColumn<bool>("logged");

        // A list of one favourite. Rows needing a bad date replace the date in a copy, so this
        // value stays valid for the others.
        const QByteArray tracks = "[{\"sound\":" + kTrack + R"(,"exp":"2024-01-01T00:00:00Z"}])";
        // A JSON null stands for an empty list here, while for activity and the selection tree it
        // ends as NoFound, and for libraries and packs as a format error.
        QTest::newRow("sets null") << "getSets" << QByteArray("null") << "ok sets=0" << false;
        // "format error" means that a JsonFormatError came out of the use case as an exception and
        // was caught in run(), not that a failure was returned.
        QTest::newRow("sets not json")
            << "getSets" << QByteArray("<html>") << "format error" << false;
        // The same entity is read by different rules: within the list a set without "stores" is a
        // format error, whereas the next row shows a created set accepted without it, and without
        // "exp" too.
        QTest::newRow("set in list without stores")
            << "getSets" << QByteArray(R"([{"id":1,"name":"a","exp":"2024-01-01T00:00:00Z"}])")
            << "format error" << false;
        QTest::newRow("created set without stores")
            << "addSet" << QByteArray(R"({"id":9,"name":"a"})") << "ok set=9 tracks=0" << false;
        QTest::newRow("favourites null")
            << "getFavorites" << QByteArray("null") << "ok sounds=0" << false;
        QTest::newRow("favourites one") << "getFavorites" << tracks << "ok sounds=1" << false;
        QTest::newRow("favourites bad exp")
            << "getFavorites" << QByteArray(tracks).replace("2024-01-01T00:00:00Z", "never")
            << "format error" << false;
        QTest::newRow("activity null")
            << "getActivity" << QByteArray("null") << "failure NoFound" << false;
        // "searches" is missing from the object and reads as an empty list.
        QTest::newRow("activity list") << "getActivity" << ("{\"listen\":" + tracks + "}")
                                       << "ok listen=1 searches=0" << false;
        // The text has the shape of a date but names month 99, so checking the pattern alone would
        // not be enough to reject it.
        QTest::newRow("activity bad exp")
            << "getActivity"
            << ("{\"listen\":" + QByteArray(tracks).replace("2024-01-01T00:00:00Z", "2024-99-01") +
                "}")
            << "format error" << false;
        QTest::newRow("selection tree null")
            << "getCollections" << QByteArray("null") << "failure NoFound" << false;
        // Missing "moods" makes the whole tree unreadable. Unlike the operations above, this one
        // turns the format error into a server failure and logs it.
        QTest::newRow("selection tree unreadable")
            << "getCollections" << QByteArray(R"({"tags":[]})") << "failure Server" << true;
        QTest::newRow("selection tree not json")
            << "getCollections" << QByteArray("oops") << "failure Server" << true;
        // A single object in place of a list is accepted as a list of one. The missing
        // "stems_allowed" reads as false, which is printed as 0.
        QTest::newRow("one library object")
            << "getLibraries" << QByteArray(R"({"id":1,"title":"L","sounds_count":3})")
            << "ok libraries=1 first=L stems=0" << false;
        // The text shows the first library only, so the order of the reply matters: A comes first
        // and its true prints as 1.
        QTest::newRow("library list") << "getLibraries"
                                      << QByteArray(R"([{"id":1,"title":"A","sounds_count":3,)"
                                                    R"("stems_allowed":true},)"
                                                    R"({"id":2,"title":"B","sounds_count":1}])")
                                      << "ok libraries=2 first=A stems=1" << false;
        QTest::newRow("libraries null")
            << "getLibraries" << QByteArray("null") << "format error" << false;
        QTest::newRow("packs") << "getPacks" << QByteArray(R"([{"id":1,"title":"P"}])")
                               << "ok packs=1" << false;
        QTest::newRow("packs null") << "getPacks" << QByteArray("null") << "format error" << false;
        // Of three entries, the second lacks several titles and the decor and the third is a bare
        // number. Bad entries are dropped and logged instead of failing the whole list, which
        // leaves one.
        QTest::newRow("collection counts skip a bad card")
            << "getCollectionCount"
            << QByteArray(R"([{"collection":{"id":1,"title":"t","eng_title":"e","ch_title":"c",)"
                          R"("decor":"4294967295"},"counted_sounds":5},)"
                          R"({"collection":{"id":2,"title":"t"},"counted_sounds":1},7])")
            << "ok collections=1" << true;
    }

    void bodies() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(bool, logged);

        const Operation &op = operations().value(operation);
        m_server->enqueue(op.method, op.path, FakeHttpServer::Response::json(body));
        QCOMPARE(run(operation), result);
        // Any log line counts; its wording is not compared.
        QCOMPARE(!m_logLines.isEmpty(), logged);
    }

    // The body is read in the charset its Content-Type names.
    void replyCharsetHonoured() {
        // The byte e9 is the accented letter in ISO-8859-1 but is not valid UTF-8 where it stands,
        // so reading the body as UTF-8 could not give the expected name.
        FakeHttpServer::Response latin1 =
            FakeHttpServer::Response::json(QByteArray("{\"id\":4,\"name\":\"Caf\xe9\",\"stores\":[]}"));
        // Replaces the headers that json() made, so the charset named here is the one the client
        // sees.
        latin1.headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
        m_server->enqueue("POST", "/v1/set", latin1);
        // Uses the use case directly, because the text from run() gives the id and track count of
        // a new set but not its name.
        auto addSet = AddSet(setRepository());
        const Outcome<SetEntity> outcome = awaitTask(addSet.call(TitleParams{"x"}));
        QVERIFY(!outcome.isFailure());
        QCOMPARE(outcome.value().name, QStringLiteral("Caf\u00e9"));
    }

    // The name goes as the raw body, byte for byte as typed.
    void setNameSentAsTyped_data() {
        QTest::addColumn<QString>("name");
        // Guards against trimming: the blank at the end has to arrive.
        QTest::newRow("trailing blank") << "Mix ";
        // Quotes and the line break must go out unescaped, which a body encoded as JSON would not
        // do.
        QTest::newRow("quotes and line break") << "say \"hi\"\nthen {go}";
        // Text outside Latin-1 shows that the body is encoded as UTF-8.
        QTest::newRow("not latin") << QStringLiteral("Подборка für Ü");
    }

    void setNameSentAsTyped() {
        QFETCH(QString, name);
        m_server->enqueue("POST", "/v1/set",
                          FakeHttpServer::Response::json(R"({"id":3,"name":"x","stores":[]})"));
        auto addSet = AddSet(setRepository());
        const Outcome<SetEntity> outcome = awaitTask(addSet.call(TitleParams{name}));
        QVERIFY(!outcome.isFailure());
        // Compared with the UTF-8 bytes of the typed name, not with a name decoded again, so an
        // added byte order mark or escape would show.
        QCOMPARE(m_server->requests().first().body, name.toUtf8());
        QCOMPARE(m_server->requests().first().header("Content-Type"), QByteArray("plain/text"));
    }

    void bundleFolders_data() {
        QTest::addColumn<QString>("directory"); // "<absent>", "<target>" or as given
        QTest::addColumn<bool>("hasDownloads");
        QTest::addColumn<QString>("savedIn"); // "target", "downloads" or "" (nothing saved)
        QTest::addColumn<QString>("result");

        QTest::newRow("given folder") << "<target>" << true << "target"
                                      << "ok saved";
        QTest::newRow("given folder, no downloads") << "<target>" << false << "target"
                                                    << "ok saved";
        QTest::newRow("absent") << "<absent>" << true << "downloads"
                                << "ok saved";
        QTest::newRow("empty text") << "" << true << "downloads"
                                    << "ok saved";
        // The word "null" as a folder is treated like no folder, so the archive goes to the
        // downloads instead of a folder of that name.
        QTest::newRow("text null") << "null" << true << "downloads"
                                   << "ok saved";
        // The expected text has no "(message)", so the message that noDownloadsFolderMessage()
        // finds in the exception does not reach the failure.
        QTest::newRow("no folder at all") << "<absent>" << false << ""
                                          << "failure Server";
        QTest::newRow("null and no downloads") << "null" << false << ""
                                               << "failure Server";
    }

    void bundleFolders() {
        QFETCH(QString, directory);
        QFETCH(bool, hasDownloads);
        QFETCH(QString, savedIn);
        QFETCH(QString, result);

        // Must happen before the export, because the callback handed to the data source reads this
        // member at the time it is called.
        if (!hasDownloads)
            m_downloadsFolder.clear();
        // An unset value and a text are different inputs. "<absent>" leaves it unset, "<target>"
        // becomes the path of the temporary folder, and other text is passed as it stands.
        std::optional<QString> dir;
        if (directory == "<target>")
            dir = m_target->path();
        else if (directory != "<absent>")
            dir = directory;
        m_server->enqueue("POST", "/v1/license/export/bundle",
                          FakeHttpServer::Response::json("PK\x03\x04 archive"));
        QCOMPARE(exportBundle({7}, std::nullopt, dir), result);

        const QString inTarget = m_target->filePath("license_bundle.zip");
        const QString inDownloads = m_downloads->filePath("license_bundle.zip");
        // Both folders are checked in every row, so an archive saved in the wrong place, or in
        // both, fails.
        QCOMPARE(QFile::exists(inTarget), savedIn == "target");
        QCOMPARE(QFile::exists(inDownloads), savedIn == "downloads");
        if (!savedIn.isEmpty())
            QCOMPARE(readFile(savedIn == "target" ? inTarget : inDownloads),
                     QByteArray("PK\x03\x04 archive"));
    }

    void noDownloadsFolderMessage() {
        m_downloadsFolder.clear();
        // Calls the resolver directly, since the message can be seen only on the exception.
        try {
            LicenseRemoteDataSourceImpl::resolveDirectory(std::nullopt,
                                                          [this] { return m_downloadsFolder; });
            // Reached only if the call returned a folder instead of throwing.
            QFAIL("a folder was made up");
        } catch (const ServerException &error) {
            // With no message value_or() gives an empty string, so the test fails on the
            // comparison rather than on reading an unset value.
            QCOMPARE(error.message().value_or(QString()),
                     QStringLiteral("Cannot resolve downloads directory"));
        }
    }

    // A second export never replaces the archive the user has: it takes the next free name.
    // One that fails while writing or while the body arrives leaves nothing behind.
    void bundleNeverReplacesOne() {
        const QString file = m_target->filePath("license_bundle.zip");
        // The two archives differ in length and in content, so a full or a partial overwrite of
        // the first would show in the comparison.
        const QByteArray first(4000, 'a');
        const QByteArray second(6000, 'b');

        m_server->enqueue("POST", "/v1/license/export/bundle",
                          FakeHttpServer::Response::json(first));
        QCOMPARE(exportBundle({1}, std::nullopt, m_target->path()), QStringLiteral("ok saved"));
        QCOMPARE(readFile(file), first);

        // The connection is cut after 1000 of the 6000 bytes. The export has to notice the short
        // body and must neither keep it nor touch the first archive.
        m_server->enqueue("POST", "/v1/license/export/bundle", [&] {
            FakeHttpServer::Response r = FakeHttpServer::Response::json(second);
            r.cutAfterBytes = 1000;
            return r;
        }());
        QCOMPARE(exportBundle({1}, std::nullopt, m_target->path()),
                 QStringLiteral("failure Server"));
        QCOMPARE(readFile(file), first);

        // The file system refuses to hold more than 1000 bytes of any file written now.
        m_server->enqueue("POST", "/v1/license/export/bundle",
                          FakeHttpServer::Response::json(second));
        {
            // Holds for the inner block only. The limit has to be gone before the final export,
            // whose 6000 bytes would not fit under 1000.
            const FileSizeLimit limit(1000);
            QCOMPARE(exportBundle({1}, std::nullopt, m_target->path()),
                     QStringLiteral("write error"));
        }
        QCOMPARE(readFile(file), first);

        m_server->enqueue("POST", "/v1/license/export/bundle",
                          FakeHttpServer::Response::json(second));
        // After both failed exports the folder lists the first archive alone, so no partial or
        // temporary file was left.
        QCOMPARE(QDir(m_target->path()).entryList(QDir::Files), QStringList{"license_bundle.zip"});
        // The name is taken, so the copy is saved with " (2)" before the extension. The failed
        // attempts did not use up a number.
        QCOMPARE(exportBundle({1}, std::nullopt, m_target->path()), QStringLiteral("ok saved"));
        QCOMPARE(readFile(file), first);
        QCOMPARE(readFile(m_target->filePath("license_bundle (2).zip")), second);
        // Sorted by name, the blank in "license_bundle (2).zip" comes before the dot in
        // "license_bundle.zip", hence this order.
        QCOMPARE(QDir(m_target->path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"license_bundle (2).zip", "license_bundle.zip"}));
    }

    void bundleIntoMissingFolderCreatesIt() {
        // A fresh account may have no Downloads folder yet.
        m_server->enqueue("POST", "/v1/license/export/bundle", FakeHttpServer::Response::json("x"));
        // None of the three levels exists yet, so the whole path has to be made, not just its last
        // folder.
        QCOMPARE(exportBundle({1}, std::nullopt, m_target->filePath("no/such/dir")),
                 QStringLiteral("ok saved"));
        QVERIFY(QFile::exists(m_target->filePath("no/such/dir/license_bundle.zip")));

        // A folder that cannot be made (a file stands in its way) is still a write error.
        QFile blocker(m_target->filePath("blocker"));
        // Opening for writing creates an empty file named "blocker"; a folder cannot be made
        // beneath a regular file.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_server->enqueue("POST", "/v1/license/export/bundle", FakeHttpServer::Response::json("x"));
        QCOMPARE(exportBundle({1}, std::nullopt, m_target->filePath("blocker/dir")),
                 QStringLiteral("write error"));
    }

private:
    // Lowers the largest file size this process may write, for as long as it lives.
    struct FileSizeLimit {
        explicit FileSizeLimit(rlim_t bytes) {
            // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored,
            // it lets the write fail with an error the code under test can handle, so this must
            // come before the limit is lowered. The signal stays ignored afterwards.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit lowered = saved;
            // Lowers the soft limit only. The hard limit stays as it was, because a process
            // without privileges could not raise that again in the destructor.
            lowered.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &lowered);
        }
        // Runs on every way out of the block, including the early return of a failed QCOMPARE, so
        // later tests can write files of normal size.
        ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
        rlimit saved{};
    };

    // A file that cannot be opened gives an empty array, so a missing archive shows up as a
    // mismatch with the expected bytes.
    static QByteArray readFile(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Builds a new repository and data source on each call; what the calls share is the client
    // made in init().
    std::shared_ptr<SetRepository> setRepository() {
        return std::make_shared<SetRepositoryImpl>(
            std::make_shared<SetRemoteDataSourceImpl>(m_client));
    }
    std::shared_ptr<FavoriteSoundsRepository> favoritesRepository() {
        return std::make_shared<FavoriteSoundsRepositoryImpl>(
            std::make_shared<FavoritesRemoteDataSourceImpl>(m_client));
    }
    // One repository stands over three data sources, which is why libraries and packs are also
    // fetched through it in run().
    std::shared_ptr<ActivityRepository> activityRepository() {
        return std::make_shared<ActivityRepositoryImpl>(
            std::make_shared<ActivityRemoteDataSourceImpl>(m_client),
            std::make_shared<LibraryRemoteDataSourceImpl>(m_client),
            std::make_shared<PackRemoteDataSourceImpl>(m_client));
    }

    // Separate from run() so that tests can choose the ids, set and folder, and because a failed
    // write leaves the use case as an exception that needs its own catch.
    QString exportBundle(QList<int> ids, std::optional<int> setId,
                         std::optional<QString> directory) {
        // The callback returns the member's value when it is called, so a folder emptied by the
        // test is seen. The prefix has no leading slash, yet the request arrives under
        // "/v1/license".
        auto remote = std::make_shared<LicenseRemoteDataSourceImpl>(
            m_client, QStringLiteral("v1/license"), [this] { return m_downloadsFolder; });
        ExportLicenseBundle useCase(std::make_shared<LicenseRepositoryImpl>(remote));
        try {
            // The returned text is reduced to "saved", as temporary paths differ from run to run;
            // the tests look for the file themselves.
            return describe(awaitTask(useCase.call({std::move(ids), setId, std::move(directory)})),
                            [](const QString &) { return QStringLiteral("saved"); });
        } catch (const FileWriteError &) {
            // A local write error is thrown rather than returned as a failure, and this text keeps
            // it apart from "failure Server".
            return "write error";
        }
    }

    // Runs one operation through its use case and sums up how it ended.
    QString run(const QString &operation) {
        // Only the id is filled in; 7 is the number the expected request bodies contain.
        const SoundEntity sound = [] {
            SoundEntity s;
            s.id = 7;
            return s;
        }();
        // Id 5 appears in the bodies and in the paths "/v1/set/5" and "/v1/set/link/5".
        const SetEntity set{5, "n", {}};
        const auto count = [](const auto &list) { return QString::number(list.size()); };
        try {
            // The use case is a temporary, which lives until the whole return expression is done
            // and so until awaitTask() has finished with its task.
            if (operation == "getSets")
                return describe(
                    awaitTask(GetSets(setRepository()).call()),
                    [&](const QList<SetEntity> &v) -> QString { return "sets=" + count(v); });
            if (operation == "addSet")
                return describe(
                    awaitTask(AddSet(setRepository()).call({"My set "})), [&](const SetEntity &v) {
                        return QStringLiteral("set=%1 tracks=%2").arg(v.id).arg(v.stores.size());
                    });
            const auto boolText = [](bool v) { return QString(v ? "true" : "false"); };
            if (operation == "removeSet")
                return describe(awaitTask(RemoveSet(setRepository()).call({set})), boolText);
            if (operation == "addSoundToSet")
                return describe(awaitTask(AddSoundToSet(setRepository()).call({sound, set})),
                                boolText);
            if (operation == "removeSoundFromSet")
                return describe(awaitTask(RemoveSoundFromSet(setRepository()).call({sound, set})),
                                boolText);
            if (operation == "getSetsLink")
                return describe(awaitTask(GetSetsLink(setRepository()).call({set})),
                                [](const QString &v) { return v; });
            // Operations without a value yield empty text, so describe() returns "ok " and the
            // callers trim it to "ok"; failure texts have nothing to trim.
            const auto unit = [](Unit) { return QString(); };
            if (operation == "getFavorites")
                return describe(
                    awaitTask(GetFavoriteSounds(favoritesRepository()).call()),
                    [&](const QList<SoundEntity> &v) -> QString { return "sounds=" + count(v); });
            if (operation == "addFavorite")
                return describe(awaitTask(AddSound(favoritesRepository()).call({sound})), unit)
                    .trimmed();
            if (operation == "removeFavorite")
                return describe(awaitTask(RemoveSound(favoritesRepository()).call({sound})), unit)
                    .trimmed();
            if (operation == "getActivity")
                return describe(awaitTask(GetActivity(activityRepository()).call()),
                                [&](const ActivityEntity &v) -> QString {
                                    return "listen=" + count(v.listen) +
                                           " searches=" + count(v.searches);
                                });
            if (operation == "listen")
                return describe(awaitTask(ListenSound(activityRepository()).call({sound})), unit)
                    .trimmed();
            if (operation == "getLibraries")
                return describe(awaitTask(GetLibraries(activityRepository()).call()),
                                [&](const QList<LibraryEntity> &v) {
                                    QString text = "libraries=" + count(v);
                                    // first() needs a list that is not empty, so an empty reply
                                    // gives just "libraries=0".
                                    if (!v.isEmpty())
                                        text += " first=" + v.first().title +
                                                " stems=" + QString::number(v.first().stemsAllowed);
                                    return text;
                                });
            if (operation == "getPacks")
                return describe(
                    awaitTask(GetPacks(activityRepository()).call()),
                    [&](const QList<PackEntity> &v) -> QString { return "packs=" + count(v); });
            if (operation == "getCollections")
                return describe(
                    awaitTask(GetCollections(
                                  std::make_shared<CollectionsRepositoryImpl>(
                                      std::make_shared<CollectionsRemoteDataSourceImpl>(m_client)))
                                  .call()),
                    [&](const CollectionsEntity &v) -> QString {
                        return "tags=" + count(v.tags) + " moods=" + count(v.moods);
                    });
            if (operation == "getCollectionCount")
                return describe(
                    awaitTask(GetCollectionCount(
                                  std::make_shared<CollectionRepositoryImpl>(
                                      std::make_shared<CollectionRemoteDataSourseImpl>(m_client)))
                                  .call()),
                    [&](const QList<CollectionSoundsEntity> &v) -> QString {
                        return "collections=" + count(v);
                    });
            // No folder is given, so the archive goes to m_downloadsFolder, which is where
            // statuses() checks that a refused export left nothing.
            if (operation == "exportBundle")
                return exportBundle({7, 8}, std::nullopt, std::nullopt);
            if (operation == "exportBundle:set")
                return exportBundle({7, 8}, 12, std::nullopt);
        } catch (const JsonFormatError &) {
            // Only this type is caught, so another exception escapes to the test instead of
            // passing as a known result.
            return "format error";
        }
        // Matches no expected result, so a misspelt operation name in a row fails instead of being
        // skipped.
        return "unknown operation " + operation;
    }

    std::unique_ptr<FakeHttpServer> m_server;
    std::shared_ptr<GuardedHttpClient> m_client;
    std::unique_ptr<QTemporaryDir> m_downloads;
    std::unique_ptr<QTemporaryDir> m_target;
    // What the export callback returns as the downloads folder: the path of m_downloads, or empty
    // where a test clears it.
    QString m_downloadsFolder;
    QStringList m_logLines;
};

// The .moc file is included below because this class uses Q_OBJECT in a .cpp file; its meta-object
// code has to be compiled where the class is defined.
KV_TEST_GUILESS_MAIN(TestCollectionsData)
#include "test_collections_data.moc"
