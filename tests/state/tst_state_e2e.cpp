// The main-page state holders against the reference service: log in, load the main page,
// search in every search type to the end of each list, export a licence bundle, and hold
// every request the client made against the service's request tables.

#include "await_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "reference_service.h"
#include "services/sse.h"
#include "state_support.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

using namespace state_support;

namespace {

// Sees every request the client hands to Qt, exactly as it goes out.
class RecordingNetworkAccessManager : public QNetworkAccessManager {
public:
    struct Sent {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Header names are matched without regard to case, as HTTP requires. This tells an absent
        // header from an empty one, which header() can't.
        bool hasHeader(const QByteArray &name) const {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        }
        QByteArray header(const QByteArray &name) const {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
    };

    QList<Sent> sent;

protected:
    // get(), post() and the other request calls of the base class end up here, so recording in
    // this override catches each request before Qt sends it.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override {
        Sent item;
        switch (op) {
        case GetOperation:
            item.method = "GET";
            break;
        case PostOperation:
            item.method = "POST";
            break;
        case PutOperation:
            item.method = "PUT";
            break;
        case DeleteOperation:
            item.method = "DELETE";
            break;
        case HeadOperation:
            item.method = "HEAD";
            break;
        default:
            item.method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        }
        item.path = request.url().path();
        // Holds what the client put on the request; headers Qt adds itself, such as Host, come
        // later and are not recorded.
        for (const QByteArray &name : request.rawHeaderList())
            item.headers.append({name, request.rawHeader(name)});
        // peek() leaves the read position alone; read() would use up the body and Qt would send an
        // empty one. Requests without a body pass a null device.
        if (outgoingData)
            item.body = outgoingData->peek(outgoingData->bytesAvailable());
        sent.append(item);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

// Keys of a JSON object text in the order written (top level only).
QList<QString> keyOrder(const QByteArray &json) {
    // QJsonObject sorts its keys, so the written order can be read only from the text. For
    // {"a":{"b":1},"c":"x"} the result is a, c: b sits at depth 2, and x is followed by a brace,
    // not a colon. Expects valid JSON; escapes inside keys are kept as written.
    QList<QString> keys;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    int start = -1;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                // A string is a key when a colon follows. Spaces before the colon are skipped, but
                // not tabs or line breaks, which is enough for the compact bodies checked here.
                int next = i + 1;
                while (next < json.size() && json.at(next) == ' ')
                    ++next;
                if (depth == 1 && next < json.size() && json.at(next) == ':')
                    keys.append(QString::fromUtf8(json.mid(start, i - start)));
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            start = i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

// `id` is set for the super tag and genre searches, which name a known entry; without it the
// request must carry a null id and no tags.
struct SearchCase {
    QString keyword;
    QString type;
    std::optional<int> id;
    QList<TypeEntity> types;
};

} // namespace

class TestStateEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the test. The service must be up before its address can be put in the
    // environment, and that has to happen before the client objects are built.
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        qputenv("KORVALUNE_API_BASE", m_service.baseUrl().toString().toUtf8());
        Account::resetForTests();
        logger().setSink([this](const QString &line) { m_lines.append(line); });
    }

    void cleanupTestCase() {
        if (Sse *sse = Sse::instance())
            sse->close();
        logger().setSink({});
    }

    // One long test, since each stage needs the one before: the session for the requests, the
    // loaded tags and genres for the searches, and the page counts for the final check, which goes
    // through the recorded requests in order.
    void logInLoadSearchEverywhereExportAndCheckEveryRequest() {
        // Declared before the graph, whose HTTP client is given a pointer to it, so it is
        // destroyed after the graph.
        RecordingNetworkAccessManager network;
        StateGraph graph(std::make_shared<GuardedHttpClient>(&network));
        auto account = graph.account();
        auto manager = graph.manager();
        auto search = graph.search();

        // 1. Log in.
        QVERIFY(awaitTask(account->login(m_service.user(), m_service.password(), false)));
        QVERIFY2(account->isSignedIn(), qPrintable(m_lines.join('\n')));
        const QByteArray session = Account::instance().session().toUtf8();
        QVERIFY(!session.isEmpty());
        // The service accepts the event stream (it checks the session cookie) and delivers.
        Sse *sse = Sse::instance();
        QVERIFY(sse && sse->isOpen());
        QSignalSpy messages(sse, &Sse::message);
        QVERIFY(
            m_service.notify(m_service.user(), QStringLiteral("Hello"), QStringLiteral("Body")));
        QVERIFY(messages.wait(10000));
        QVERIFY(messages.constFirst().at(0).toString().contains(QStringLiteral("Hello")));

        // 2. Load the main page.
        awaitTask(manager->init(QLocale(QLocale::English)));
        const ManagerState &state = manager->state();
        QVERIFY2(state.errors.isEmpty(), qPrintable(state.errors.join(", ")));
        QVERIFY(!state.libraries.isEmpty());
        QVERIFY(!state.superTags.isEmpty());
        QVERIFY(!state.genres.isEmpty());
        QVERIFY(!state.collectionCounts.isEmpty());

        // 3. Search in every search type and page each list to its end.
        const SuperTagSoundsEntity superTag = state.superTags.constFirst();
        const GenreSoundsEntity genre = state.genres.constFirst();
        const QList<SearchCase> cases = {
            {QStringLiteral("Test Track"), QStringLiteral("file_name"), {}, state.selectedTypes},
            {QStringLiteral("piano"), QStringLiteral("tags"), {}, state.selectedTypes},
            {superTag.tag.title, QStringLiteral("super_tags"), superTag.tag.id, {}},
            {QStringLiteral("Calm"), QStringLiteral("moods"), {}, state.selectedTypes},
            {QStringLiteral("soft piano rain"),
             QStringLiteral("ai_search"),
             {},
             state.selectedTypes},
            {genre.genre.title, QStringLiteral("genre"), genre.genre.id, {}},
            {QStringLiteral("Test Collection"), QStringLiteral("collection"), {}, {}},
        };
        QList<int> pagesPerSearch;
        int longest = 0;
        for (const SearchCase &c : cases) {
            SearchSoundsEv event;
            event.search = makeSearchType(c.keyword, c.type, c.id);
            event.libs = manager->libGetSelected();
            event.packs = manager->packGetSelected();
            event.types = c.types;
            manager->changeScene(SelectedScene::mainScene);
            search->add(event);
            manager->setCurrentSearchType(event);
            SearchPagingController pager(event, search.get());
            int pages = 0;
            while (pager.status() == SearchPagingController::Status::Ongoing) {
                awaitTask(pager.fetchNextPage());
                ++pages;
                // Stops a list that never completes; 19 pages are allowed and the 20th fails.
                QVERIFY(pages < 20);
            }
            QVERIFY2(pager.status() == SearchPagingController::Status::Completed,
                     qPrintable(c.type + ": " + pager.errorText()));
            // One page is one request, so these counts tell the final check how many searches to
            // expect for each case.
            pagesPerSearch.append(pages);
            longest = std::max(longest, int(pager.items().size()));
        }
        // A page holds 20 entries, so 21 or more prove that some search asked for a non-zero
        // offset.
        QVERIFY2(longest > 20, "no search needed a second page");

        // 4. Export a licence bundle into the chosen folder.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        manager->setDownloadPath(folder.path());
        QCOMPARE(awaitTask(manager->licenseBundleExport({1, 2})), LicenseExportResult::saved);
        // The size of a missing file is 0, so this also checks that the file exists.
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("license_bundle.zip"))).size() > 0);

        // 5. Every request against the tables.
        QList<RecordingNetworkAccessManager::Sent> sent = network.sent;
        int at = 0;
        auto next = [&]() -> const RecordingNetworkAccessManager::Sent & {
            // QVERIFY returns without a value and can't be used in a lambda that returns a
            // reference, so running out of requests aborts the program.
            if (at >= sent.size())
                qFatal("fewer requests than expected");
            return sent.at(at++);
        };

        const auto &login = next();
        QCOMPARE(login.method, QByteArray("POST"));
        QCOMPARE(login.path, QStringLiteral("/0/user/login"));
        QCOMPARE(login.header("Content-Type"), QByteArray("text/plain"));
        QVERIFY(!login.hasHeader("Cookie"));
        // The body is the Base64 form of user:password; for a:b it would be YTpi.
        QCOMPARE(login.body, (m_service.user() + ':' + m_service.password()).toUtf8().toBase64());

        // The event connection opens on its own client as soon as the user is signed in.
        const auto jsonRequest = [&](const RecordingNetworkAccessManager::Sent &r,
                                     const QByteArray &method, const QString &path) {
            // A failed QCOMPARE leaves only this lambda, so the loops below test
            // currentTestFailed() after the call and return themselves.
            QCOMPARE(r.method, method);
            QCOMPARE(r.path, path);
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(r.header("Cookie"), session);
        };
        // Loading the main page issues these nine requests in this order; the "en" in the super
        // tag path goes with the English locale given to init().
        for (const QString &path :
             {QStringLiteral("/v1/activity"), QStringLiteral("/v1/favorites"),
              QStringLiteral("/v1/set"), QStringLiteral("/v1/lib"), QStringLiteral("/v1/pack"),
              QStringLiteral("/v1/collections"), QStringLiteral("/v1/collection/"),
              QStringLiteral("/v1/tag/super/en"), QStringLiteral("/v1/genres")}) {
            jsonRequest(next(), "GET", path);
            if (QTest::currentTestFailed())
                return;
        }

        for (int i = 0; i < cases.size(); ++i) {
            for (int page = 0; page < pagesPerSearch.at(i); ++page) {
                const auto &r = next();
                jsonRequest(r, "POST", QStringLiteral("/v1/sound/search"));
                if (QTest::currentTestFailed())
                    return;
                QCOMPARE(keyOrder(r.body), (QList<QString>{"search", "limit", "offset", "tags",
                                                           "lang", "libs", "packs", "types"}));
                const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                const QJsonObject searchPart = body.value("search").toObject();
                // These are keyword, type and id; the id key is counted even when its value is
                // null.
                QCOMPARE(keyOrder(QJsonDocument(searchPart).toJson(QJsonDocument::Compact)).size(),
                         3);
                QCOMPARE(searchPart.value("keyword").toString(), cases.at(i).keyword);
                QCOMPARE(searchPart.value("type").toString(), cases.at(i).type);
                QCOMPARE(body.value("limit").toInt(), 20);
                // The default of -1 tells a missing offset from a real 0; page 0 expects 0 and
                // page 1 expects 20.
                QCOMPARE(body.value("offset").toInt(-1), page * 20);
                QCOMPARE(body.value("lang").toObject(), (QJsonObject{{"id", 1}}));
                if (cases.at(i).id) {
                    QCOMPARE(searchPart.value("id").toInt(), *cases.at(i).id);
                    QCOMPARE(body.value("tags").toArray(),
                             (QJsonArray{QJsonObject{{"id", *cases.at(i).id}}}));
                } else {
                    // A missing key reads as undefined, for which isNull() is false, so the key
                    // must be present with an explicit null.
                    QVERIFY(searchPart.value("id").isNull());
                    QVERIFY(body.value("tags").toArray().isEmpty());
                }
                // Compares counts, not contents, with the selection as it is now, so nothing in
                // steps 3 and 4 may change that selection.
                QCOMPARE(body.value("libs").toArray().size(), state.selectedLibraries.size());
                QCOMPARE(body.value("packs").toArray().size(), state.selectedPacks.size());
                QCOMPARE(body.value("types").toArray().size(), cases.at(i).types.size());
            }
        }

        const auto &bundle = next();
        jsonRequest(bundle, "POST", QStringLiteral("/v1/license/export/bundle"));
        QCOMPARE(bundle.body, QByteArray(R"({"ids":[1,2]})"));
        // Nothing may be left over, so an unexpected extra request fails here.
        QCOMPARE(at, sent.size());
    }

private:
    ReferenceService m_service;
    QList<QString> m_lines;
};

KV_TEST_GUILESS_MAIN(TestStateEndToEnd)
#include "tst_state_e2e.moc"
