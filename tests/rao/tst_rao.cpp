/*
 * Runs the RAO report feature against a fake HTTP server and checks what comes out at both ends:
 * the requests received, and the cubit states, saved files and page widgets. A call goes from
 * RaoCubit through a use case and the repository to the data source, and the answer comes back as
 * a new cubit state. Tests queue their answers before the call that uses them, and use answer
 * delays to keep one action running while another is tried. The later tests put the documents page
 * on top of the same cubit and drive it with mouse and keys. The fixture is rebuilt around each
 * test, so a test starts with a cubit that has loaded nothing and an empty download folder.
 */
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/platform/service_locator.h"
#include "core/services/account.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/data/datasourses/rao_remote_data_source.h"
#include "feature/data/repositories/rao_repository_impl.h"
#include "feature/domain/usecases/rao/download_rao_generation.h"
#include "feature/domain/usecases/rao/get_rao_generations.h"
#include "feature/domain/usecases/rao/trigger_rao_generation.h"
#include "feature/presentation/bloc/rao/rao_cubit.h"
#include "feature/presentation/pages/rao_documents_page.h"
#include "feature/presentation/widgets/appbar/panel_bar.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "feature/presentation/widgets/user_profile/profile_rounded_btn.h"
#include "l10n/app_localizations.h"
#include "locator_service/locator_service.h"

#include "../state/state_support.h"
#include "await_task.h"
#include "fake_http_server.h"
#include "signed_in_fake.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include "test_main.h"

namespace {

// Builds one row in the form the service sends it. The quarter key is derived from the other two
// arguments, so 2025 and 4 give "2025-Q4". A missing file name is sent as JSON null, while an
// empty `created` leaves the key out altogether.
QJsonObject generation(int id, int year, int quarter, const QString &status = "completed",
                       const QString &created = "2025-10-01T10:00:00Z",
                       const QJsonValue &fileName = QJsonValue::Null) {
    QJsonObject json{{"id", id},
                     {"quarter_key", QStringLiteral("%1-Q%2").arg(year).arg(quarter)},
                     {"year", year},
                     {"quarter", quarter},
                     {"status", status},
                     {"file_name", fileName},
                     {"generated_at", QJsonValue::Null}};
    if (!created.isEmpty())
        json.insert("created_at", created);
    return json;
}

QByteArray jsonText(const QJsonArray &array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which rows
// are there.
QList<int> idsOf(const QList<RaoGenerationEntity> &list) {
    QList<int> ids;
    for (const auto &g : list)
        ids.append(g.id);
    return ids;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in `_data` fills the table for the slot
// of the same name, and init() and cleanup() run around each row of such a table, not just once
// for the whole test.
class TestRao : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        logger().setSink([](const QString &) {});
        // Many expected texts below are English. feedbackTexts() switches the language, and this
        // line sets it back for the next test.
        AppLocalizations::setCurrent(QStringLiteral("en"));
        m_fake = startSignedInFake();
        // A failed check here makes Qt Test skip the test function, so the tests can use the
        // server without checking the pointer again.
        QVERIFY(m_fake);
        m_downloads = std::make_unique<QTemporaryDir>();
        m_client = std::make_shared<GuardedHttpClient>();
        // The path is copied into the closure below, so the data source does not depend on the
        // temporary folder object itself.
        const QString folder = m_downloads->path();
        // The closure names the folder for downloads that are asked for without one. The source is
        // also kept as a member because the file name tests call it directly, without the cubit.
        m_source = std::make_shared<RaoRemoteDataSourceImpl>(m_client, QStringLiteral("v1/license"),
                                                             [folder] { return folder; });
        auto repository = std::make_shared<RaoRepositoryImpl>(m_source);
        // The three use cases get the same repository, so the list, the trigger and the downloads
        // all go through the one data source.
        m_cubit = std::make_unique<RaoCubit>(std::make_shared<GetRaoGenerations>(repository),
                                             std::make_shared<TriggerRaoGeneration>(repository),
                                             std::make_shared<DownloadRaoGeneration>(repository));
    }

    // The cubit goes first, so it is gone before the server it talks to. The source, the client
    // and the download folder stay until the next init() replaces them.
    void cleanup() {
        m_cubit.reset();
        m_fake.reset();
        logger().setSink({});
    }

    void listIsReadAndSortedNewestFirst() {
        // The rows are out of order on purpose: two share 2025 Q4 and differ only in creation
        // time, and the last one has no creation time at all.
        QJsonArray list{
            generation(1, 2025, 1), generation(2, 2025, 4, "completed", "2025-10-01T10:00:00Z"),
            generation(3, 2024, 4), generation(4, 2025, 4, "pending", "2025-11-01T10:00:00Z"),
            generation(5, 2023, 2, "pending", "")};
        server().enqueue("GET", "/v1/license/generations",
                         FakeHttpServer::Response::json(jsonText(list)));
        // Taken before the request, so a creation time filled in during reading cannot be earlier
        // than this. The comparison below still leaves one second of slack.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        awaitTask(m_cubit->loadGenerations());
        const RaoLoadedState *loaded = m_cubit->loaded();
        QVERIFY(loaded);
        // Year decides first, then quarter, then creation time. Rows 4 and 2 are both 2025 Q4, and
        // 4 leads because it was created in November, not October. Row 5 counts as created just
        // now but still comes last, because its year, 2023, outranks the time.
        QCOMPARE(idsOf(loaded->generations), (QList<int>{4, 2, 1, 3, 5}));
        QVERIFY(!loaded->isTriggering && !loaded->downloadingId && !loaded->message &&
                !loaded->error);
        // A missing creation time reads as the time of reading.
        QVERIFY(loaded->generations.last().createdAt >= before.addSecs(-1));
        QCOMPARE(loaded->generations.first().status, QStringLiteral("pending"));

        // The list request has to carry the session cookie of the signed-in fake.
        const auto &request = server().requests().constFirst();
        QCOMPARE(request.header("Cookie"), QByteArray("sid=abc"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    // A pending report is followed while polling is on: the list is asked for again until no
    // row is pending, with longer pauses after an answer that still has one, and no longer
    // once polling is off.
    void pendingReportIsFollowedUntilDone() {
        const QByteArray pending = jsonText({generation(7, 2025, 3, "pending")});
        const QByteArray done = jsonText({generation(7, 2025, 3, "completed")});
        // The first answer is for the explicit load, the other two are for the polls that follow
        // it.
        server().enqueue("GET", "/v1/license/generations", FakeHttpServer::Response::json(pending));
        server().enqueue("GET", "/v1/license/generations", FakeHttpServer::Response::json(pending));
        server().enqueue("GET", "/v1/license/generations", FakeHttpServer::Response::json(done));
        QStringList statuses;
        // States without a loaded list are passed over, so `statuses` gets one entry for each
        // loaded state. Taking the first row is fine here because each answer holds exactly one.
        connect(m_cubit.get(), &RaoCubit::stateChanged, this, [&] {
            if (const RaoLoadedState *loaded = m_cubit->loaded())
                statuses.append(loaded->generations.constFirst().status);
        });
        m_cubit->setPolling(true);
        awaitTask(m_cubit->loadGenerations());
        QVERIFY(m_cubit->isPollScheduled());
        // Two scheduled polls must run before the third status arrives, so the limit is tied to
        // kFirstPollMs, with five seconds on top for the requests themselves.
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 3, RaoCubit::kFirstPollMs * 3 + 5000);
        QCOMPARE(statuses, (QStringList{"pending", "pending", "completed"}));
        // The completed row ends the following: nothing is scheduled any more, and the server has
        // seen the one load and two polls.
        QVERIFY(!m_cubit->isPollScheduled());
        QCOMPARE(server().requests().size(), 3);

        // Off (the page closed): a pending list is not followed.
        server().enqueue("GET", "/v1/license/generations", FakeHttpServer::Response::json(pending));
        awaitTask(m_cubit->loadGenerations());
        // Polling is still on from above, so this load does schedule a poll. That makes the next
        // check meaningful: switching polling off must also drop a poll that is already waiting.
        QVERIFY(m_cubit->isPollScheduled());
        m_cubit->setPolling(false);
        QVERIFY(!m_cubit->isPollScheduled());
    }

    // `asksForLogin` says whether the failure must also raise the account's login request. In this
    // table that goes together with the access text, which both 403 and a 302 redirect lead to.
    void failuresBecomeTexts_data() {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asksForLogin");
        QTest::newRow("list refused") << QByteArray("list") << 403 << l10n(L10n::failureAccess) << true;
        QTest::newRow("list redirected") << QByteArray("list") << 302 << l10n(L10n::failureAccess) << true;
        QTest::newRow("list server error")
            << QByteArray("list") << 500 << l10n(L10n::failureServer) << false;
        // The same status reads differently by operation: a 404 for the list is a server failure,
        // while for a download it means that the report was not found.
        QTest::newRow("list 404 is a server failure")
            << QByteArray("list") << 404 << l10n(L10n::failureServer) << false;
        QTest::newRow("trigger refused")
            << QByteArray("trigger") << 302 << l10n(L10n::failureAccess) << true;
        QTest::newRow("trigger server error")
            << QByteArray("trigger") << 422 << l10n(L10n::failureServer) << false;
        QTest::newRow("download missing") << QByteArray("download") << 404 << l10n(L10n::failureNotFound) << false;
        QTest::newRow("download refused")
            << QByteArray("download") << 403 << l10n(L10n::failureAccess) << true;
    }

    void failuresBecomeTexts() {
        QFETCH(QByteArray, operation);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, asksForLogin);
        const auto failing = FakeHttpServer::Response::text("no", status);
        // Trigger and download act only on a loaded list, so one is loaded first. Without it the
        // calls would return without a request and the failing answer would never be used.
        if (operation != "list") {
            server().enqueue("GET", "/v1/license/generations",
                             FakeHttpServer::Response::json(jsonText({generation(7, 2025, 4)})));
            awaitTask(m_cubit->loadGenerations());
        }
        // The counter belongs to the Account singleton, which init() does not rebuild, so earlier
        // rows may have raised it. Only the difference from this point counts.
        const int before = Account::instance().dialogTrigger();
        if (operation == "list") {
            server().enqueue("GET", "/v1/license/generations", failing);
            awaitTask(m_cubit->loadGenerations());
            // A failed load replaces the whole state with an error state, as there is no list to
            // keep.
            QVERIFY(std::holds_alternative<RaoErrorState>(m_cubit->state()));
            QCOMPARE(std::get<RaoErrorState>(m_cubit->state()).message, text);
        } else {
            if (operation == "trigger") {
                server().enqueue("POST", "/v1/license/generations/trigger", failing);
                awaitTask(m_cubit->triggerGeneration(4, 2025));
            } else {
                server().enqueue("GET", "/v1/license/generations/7/download", failing);
                awaitTask(m_cubit->downloadGeneration(7, std::nullopt, QStringLiteral("r.xlsx")));
            }
            // A failed trigger or download keeps the loaded list and adds the error to it. Both
            // marks must be off again, or the user could not try a second time.
            const RaoLoadedState *loaded = m_cubit->loaded();
            QVERIFY(loaded);
            QCOMPARE(loaded->error, std::optional<QString>(text));
            QVERIFY(!loaded->isTriggering && !loaded->downloadingId);
            QCOMPARE(idsOf(loaded->generations), QList<int>{7});
        }
        QCOMPARE(Account::instance().dialogTrigger(), before + (asksForLogin ? 1 : 0));
    }

    // A null `fileName` means that the generation has no name, while "" is a name that is present
    // but empty. An empty `disposition` means that the answer has no such header.
    void downloadIsSavedUnderAPlainName_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QString>("saved");
        // The generation's own name wins over the one in the header.
        QTest::newRow("the generation's name")
            << "rao_2025_Q4.xlsx" << QByteArray("attachment; filename=other.xlsx")
            << "rao_2025_Q4.xlsx";
        QTest::newRow("header without quotes")
            << QString() << QByteArray("attachment; filename=report-q1.xlsx") << "report-q1.xlsx";
        QTest::newRow("header in quotes")
            << QString() << QByteArray("attachment; filename=\"report-q1.xlsx\"")
            << "report-q1.xlsx";
        // With no usable name from either place, the file is named after the generation id, here
        // 7.
        QTest::newRow("empty name, no header") << "" << QByteArray() << "rao_generation_7.xlsx";
        QTest::newRow("header climbing out")
            << QString() << QByteArray("attachment; filename=\"../../x\"") << "x";
        // Both kinds of slash separate folders, and only the last part is kept:
        // "/etc/../a\b\q.xlsx" becomes "q.xlsx".
        QTest::newRow("generation name with folders")
            << "/etc/../a\\b\\q.xlsx" << QByteArray() << "q.xlsx";
        // Two dots name the parent folder, not a file, so the name built from the id is used.
        QTest::newRow("only dots")
            << QString() << QByteArray("attachment; filename=\"..\"") << "rao_generation_7.xlsx";
        // Windows reserves CON even when an extension follows, so the whole name is given up, not
        // just changed a little.
        QTest::newRow("reserved device name")
            << "CON.xlsx" << QByteArray() << "rao_generation_7.xlsx";
        // The colon, the asterisk and the question mark each become one underscore, and the
        // extension stays.
        QTest::newRow("odd characters")
            << QString() << QByteArray("attachment; filename=\"a:b*c?.xlsx\"") << "a_b_c_.xlsx";
    }

    void downloadIsSavedUnderAPlainName() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, disposition);
        QFETCH(QString, saved);
        auto answer = FakeHttpServer::Response::withStatus(200);
        answer.body = "PK-bytes";
        if (!disposition.isEmpty())
            answer.headers.append({"Content-Disposition", disposition});
        server().enqueue("GET", "/v1/license/generations/7/download", answer);
        // The test is isNull(), not isEmpty(), so the row with "" still reaches the source as a
        // name that is present.
        const std::optional<QString> name =
            fileName.isNull() ? std::nullopt : std::optional<QString>(fileName);
        // Calls the source directly, so the path it returns can be checked. No folder is given, so
        // the file goes to the one named by the closure from init().
        const QString path = awaitTask(m_source->downloadGeneration(7, std::nullopt, name));
        const QString expected = m_downloads->filePath(saved);
        QCOMPARE(path, expected);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("PK-bytes"));
        // Nothing lands anywhere but in the download folder itself.
        QCOMPARE(QDir(m_downloads->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{saved});
        // The same QFile is opened again below, and open() fails on a file that is still open.
        file.close();

        // The same report again: the first file stays as it was, the second takes a free name.
        answer.body = "PK-newer";
        server().enqueue("GET", "/v1/license/generations/7/download", answer);
        const QString again = awaitTask(m_source->downloadGeneration(7, std::nullopt, name));
        // The number goes before the extension: "report-q1.xlsx" becomes "report-q1 (2).xlsx". A
        // name without a dot, such as "x", gets it at the end, giving "x (2)".
        const qsizetype dot = saved.lastIndexOf(QLatin1Char('.'));
        const QString second = dot > 0 ? QString(saved.left(dot) + QStringLiteral(" (2)") + saved.mid(dot))
                                       : QString(saved + QStringLiteral(" (2)"));
        QCOMPARE(again, m_downloads->filePath(second));
        // Read again from disk to show that the first file still has its old bytes, although the
        // second answer had a different body.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("PK-bytes"));
        QCOMPARE(QDir(m_downloads->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The folder kept in the main state may be gone (or never made on a fresh account).
    void missingFolderIsMade() {
        auto answer = FakeHttpServer::Response::withStatus(200);
        answer.body = "PK-bytes";
        server().enqueue("GET", "/v1/license/generations/7/download", answer);
        // Neither "Reports" nor "RAO" exists yet, so both levels have to be made. The folder
        // passed in the call is used instead of the default one.
        const QString folder = m_downloads->filePath(QStringLiteral("Reports/RAO"));
        const QString path =
            awaitTask(m_source->downloadGeneration(7, folder, QStringLiteral("r.xlsx")));
        QCOMPARE(path, folder + QStringLiteral("/r.xlsx"));
        QVERIFY(QFile::exists(path));
    }

    void oneTriggerAndOneDownloadAtATime() {
        server().enqueue(
            "GET", "/v1/license/generations",
            FakeHttpServer::Response::json(
                jsonText({generation(7, 2025, 4, "completed", "2025-10-01T10:00:00Z", "a.xlsx"),
                          generation(8, 2025, 3, "completed", "2025-07-01T10:00:00Z", "b.xlsx")})));
        awaitTask(m_cubit->loadGenerations());
        auto trigger = FakeHttpServer::Response::json(
            QJsonDocument(generation(9, 2026, 1, "pending")).toJson());
        // The trigger answers after 150 ms and the download after 600 ms, so the trigger ends
        // while the download is still running. The checks between the two awaits depend on this
        // order.
        trigger.delayMs = 150;
        server().enqueue("POST", "/v1/license/generations/trigger", trigger);
        // Answers the reload that follows a successful trigger. Row 8 is missing here on purpose:
        // its absence later shows that the new list replaces the old one and is not merged into
        // it.
        server().enqueue(
            "GET", "/v1/license/generations",
            FakeHttpServer::Response::json(
                jsonText({generation(9, 2026, 1, "pending"),
                          generation(7, 2025, 4, "completed", "2025-10-01T10:00:00Z", "a.xlsx")})));
        auto file = FakeHttpServer::Response::withStatus(200);
        file.body = "xlsx";
        file.delayMs = 600;
        server().enqueue("GET", "/v1/license/generations/7/download", file);

        QList<RaoState> states;
        connect(m_cubit.get(), &RaoCubit::stateChanged, this,
                [&](const RaoState &s) { states.append(s); });
        // The four calls start back to back with no await between them. The first of each kind
        // must set its mark before it returns, because that mark is what turns the second one
        // away.
        auto t1 = m_cubit->triggerGeneration(1, 2026);
        auto t2 = m_cubit->triggerGeneration(2, 2026);
        auto d1 = m_cubit->downloadGeneration(7, std::nullopt, QStringLiteral("a.xlsx"));
        auto d2 = m_cubit->downloadGeneration(8, std::nullopt, QStringLiteral("b.xlsx"));
        // Checked before the event loop has run again, so the marks cannot come from an answer.
        // The id is 7, so the second call did not take over the mark.
        QCOMPARE(m_cubit->loaded()->downloadingId, std::optional<int>(7));
        QVERIFY(m_cubit->loaded()->isTriggering);
        awaitTask(std::move(t1));
        // The trigger ends with the new list and keeps the running download's mark.
        const RaoLoadedState afterTrigger = *m_cubit->loaded();
        QCOMPARE(afterTrigger.message, std::optional<QString>("rao_trigger_success"));
        QCOMPARE(afterTrigger.downloadingId, std::optional<int>(7));
        QCOMPARE(idsOf(afterTrigger.generations), (QList<int>{9, 7}));
        awaitTask(std::move(d1));
        // Copied, because the pointer from loaded() refers to the cubit's current state, and that
        // state changes with later actions.
        const RaoLoadedState afterDownload = *m_cubit->loaded();
        QCOMPARE(afterDownload.message, std::optional<QString>("rao_download_success"));
        QVERIFY(!afterDownload.downloadingId);
        QVERIFY(!afterDownload.isTriggering);
        QCOMPARE(idsOf(afterDownload.generations), (QList<int>{9, 7}));
        // The refused calls are awaited too before the requests are counted, so a late request
        // from them could not be missed.
        awaitTask(std::move(t2));
        awaitTask(std::move(d2));

        QByteArrayList triggers;
        for (const auto &r : server().requests()) {
            if (r.path == "/v1/license/generations/trigger")
                triggers.append(r.body);
        }
        // Compared byte for byte, so this fixes the field order as well as the values. Only the
        // first trigger, quarter 1, was sent.
        QCOMPARE(triggers, QByteArrayList{"{\"year\":2026,\"quarter\":1}"});
        QCOMPARE(requestsEndingWith("/download"), 1);
        QVERIFY(QFile::exists(m_downloads->filePath("a.xlsx")));

        // Clearing feedback removes the message and the error but keeps the loaded state.
        m_cubit->clearFeedback();
        QVERIFY(!m_cubit->loaded()->message && !m_cubit->loaded()->error);
    }

    // The page reloads the list on every opening and clears feedback after each snack bar:
    // neither may free a second trigger or download while the first still runs.
    void marksOutliveAReloadAndClearedFeedback() {
        const QByteArray list =
            jsonText({generation(7, 2025, 4, "completed", "2025-10-01T10:00:00Z", "a.xlsx")});
        // The list is asked for several times here: at the start, on reopening and after the
        // trigger. A fallback serves them all without counting the answers.
        server().setFallback(FakeHttpServer::Response::json(list));
        awaitTask(m_cubit->loadGenerations());
        auto file = FakeHttpServer::Response::withStatus(200);
        file.body = "xlsx";
        // The download has to outlast the trigger, 800 ms against 400 ms, so that feedback can be
        // cleared after the trigger while the download still runs.
        file.delayMs = 800;
        server().enqueue("GET", "/v1/license/generations/7/download", file);
        auto trigger = FakeHttpServer::Response::json(
            QJsonDocument(generation(9, 2026, 1, "pending")).toJson());
        trigger.delayMs = 400;
        server().enqueue("POST", "/v1/license/generations/trigger", trigger);

        auto download = m_cubit->downloadGeneration(7, std::nullopt, QStringLiteral("a.xlsx"));
        auto first = m_cubit->triggerGeneration(1, 2026);
        // The page opens again meanwhile.
        awaitTask(m_cubit->loadGenerations());
        // The reload has built a new loaded state from the answer, and both marks must have been
        // carried over into it.
        QVERIFY(m_cubit->loaded()->isTriggering);
        QCOMPARE(m_cubit->loaded()->downloadingId, std::optional<int>(7));
        // Tries both actions again while the first ones run. The fallback would answer a request
        // that slipped through, so it is the counts at the end that prove none was sent.
        awaitTask(m_cubit->triggerGeneration(2, 2026));
        awaitTask(m_cubit->downloadGeneration(7, std::nullopt, QStringLiteral("a.xlsx")));
        // The trigger ends first; its snack bar clears the feedback.
        awaitTask(std::move(first));
        m_cubit->clearFeedback();
        QCOMPARE(m_cubit->loaded()->downloadingId, std::optional<int>(7));
        // The third try comes after the feedback was cleared, which must not have taken the
        // download's mark with it.
        awaitTask(m_cubit->downloadGeneration(7, std::nullopt, QStringLiteral("a.xlsx")));
        awaitTask(std::move(download));
        m_cubit->clearFeedback();
        QVERIFY(!m_cubit->loaded()->downloadingId);
        QVERIFY(!m_cubit->loaded()->isTriggering);

        QCOMPARE(requestsEndingWith("/trigger"), 1);
        QCOMPARE(requestsEndingWith("/download"), 1);
    }

    // Nothing has been loaded yet, so both calls must finish without a request and without leaving
    // the initial state.
    void actionsOutsideTheLoadedStateDoNothing() {
        awaitTask(m_cubit->triggerGeneration(1, 2026));
        awaitTask(m_cubit->downloadGeneration(1, std::nullopt, QStringLiteral("x.xlsx")));
        QVERIFY(std::holds_alternative<RaoInitialState>(m_cubit->state()));
        QVERIFY(server().requests().isEmpty());
    }

    // A file that cannot be written is no failure value, but the download must still end: the
    // button comes back and the page says something went wrong.
    void unwritableFolderEndsTheDownload() {
        server().enqueue("GET", "/v1/license/generations",
                         FakeHttpServer::Response::json(jsonText({generation(7, 2025, 4)})));
        awaitTask(m_cubit->loadGenerations());
        // The server answers with success, so the failure can only come from saving the file.
        auto file = FakeHttpServer::Response::withStatus(200);
        file.body = "xlsx";
        server().enqueue("GET", "/v1/license/generations/7/download", file);
        // A plain file stands where the folder should be, so no folder can be made at that path.
        // This fails whatever rights the user running the tests has.
        const QString notAFolder = m_downloads->filePath("plain-file");
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        awaitTask(m_cubit->downloadGeneration(7, notAFolder, QStringLiteral("r.xlsx")));
        QCOMPARE(m_cubit->loaded()->error, std::optional<QString>(l10n(L10n::failureUnexpected)));
        QVERIFY(!m_cubit->loaded()->downloadingId);
    }

    void registryBuildsTheHolderAndTheNotificationSource() {
        // Makes QStandardPaths return test locations instead of the user's own. It has to be on
        // before the registry is filled, so that paths asked for during that step are already the
        // test ones.
        QStandardPaths::setTestModeEnabled(true);
        sl().reset();
        // The guard empties the registry even when a failed check leaves the function early, so
        // its objects do not reach the next test.
        const auto reset = qScopeGuard([] { sl().reset(); });
        awaitTask(locator_service::init());
        // The cubit is built anew on each request, while the use case is one shared object.
        QVERIFY(sl().get<RaoCubit>() != sl().get<RaoCubit>());
        QCOMPARE(sl().get<GetRaoGenerations>(), sl().get<GetRaoGenerations>());
        server().setFallback(FakeHttpServer::Response::json("[]"));
        auto cubit = sl().get<RaoCubit>();
        awaitTask(cubit->loadGenerations());
        QVERIFY(cubit->loaded());
        awaitTask(sl().get<NotificationRemoteDataSource>()->fetchPending());
        // One request for the list and one for the notifications, in the order of the calls. The
        // notifications path is not under the licence path.
        QCOMPARE(server().requests().size(), 2);
        QCOMPARE(server().requests().at(0).path, QByteArray("/v1/license/generations"));
        QCOMPARE(server().requests().at(1).path, QByteArray("/v1/notifications/pending"));
    }

    // ---- the page

    void panelBarOffersTheDocumentsInTheDownloadsSceneOnly() {
        state_support::StateGraph graph(m_client);
        auto manager = graph.manager();
        PanelBar bar(manager.get(), nullptr);
        // The bar is never shown, so isVisible() would be false in each scene. isHidden() tells
        // whether the button itself was hidden.
        QVERIFY(bar.raoDocumentsButton()->isHidden());
        manager->changeScene(SelectedScene::downloadsScene);
        QVERIFY(!bar.raoDocumentsButton()->isHidden());
        QCOMPARE(bar.raoDocumentsButton()->text(), QStringLiteral("RAO Documents"));
        // Enter opens the page from the keyboard as a click does.
        QSignalSpy pressed(bar.raoDocumentsButton(), &QPushButton::clicked);
        QTest::keyClick(bar.raoDocumentsButton(), Qt::Key_Return);
        QCOMPARE(pressed.size(), 1);
        manager->changeScene(SelectedScene::favoriteScene);
        QVERIFY(bar.raoDocumentsButton()->isHidden());
    }

    // The page offers the last quarter that is over. On 15 February 2026 that is Q4 of the year
    // before, and on 1 April it is Q1. On 30 September the third quarter still has its last day to
    // run, so it is Q2.
    void quarterChosenAtFirst_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("quarter");
        QTest::newRow("15 February 2026") << QDate(2026, 2, 15) << 2025 << 4;
        QTest::newRow("1 April 2026") << QDate(2026, 4, 1) << 2026 << 1;
        QTest::newRow("30 September 2026") << QDate(2026, 9, 30) << 2026 << 2;
        QTest::newRow("31 December 2026") << QDate(2026, 12, 31) << 2026 << 3;
    }

    void quarterChosenAtFirst() {
        QFETCH(QDate, today);
        QFETCH(int, year);
        QFETCH(int, quarter);
        // The date is passed in, so the result does not depend on the clock. The page can be built
        // without a cubit, which is enough for the two boxes.
        RaoDocumentsPage page(nullptr, nullptr, nullptr, today);
        QCOMPARE(page.selectedYear(), year);
        QCOMPARE(page.selectedQuarter(), quarter);
        QCOMPARE(page.yearBox()->currentText(), QString::number(year));
        QCOMPARE(page.quarterBox()->currentText(), QStringLiteral("Q %1").arg(quarter));
        QStringList years;
        for (int i = 0; i < page.yearBox()->count(); ++i)
            years.append(page.yearBox()->itemText(i));
        // The years offered do not follow the selected one: the February row selects 2025 and
        // still gets the same list as the others.
        QCOMPARE(years, (QStringList{"2023", "2024", "2025", "2026", "2027", "2028"}));
    }

    void feedbackTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("trigger ru") << "ru"
                                    << "rao_trigger_success"
                                    << ""
                                    << "Генерация запущена или обновлена.";
        QTest::newRow("trigger en") << "en"
                                    << "rao_trigger_success"
                                    << ""
                                    << "Generation has been started or refreshed.";
        QTest::newRow("trigger de") << "de"
                                    << "rao_trigger_success"
                                    << ""
                                    << "Die Generierung wurde gestartet oder aktualisiert.";
        QTest::newRow("download ru") << "ru"
                                     << "rao_download_success"
                                     << ""
                                     << "Файл РАО успешно скачан.";
        QTest::newRow("download en") << "en"
                                     << "rao_download_success"
                                     << ""
                                     << "RAO file has been downloaded successfully.";
        QTest::newRow("download de") << "de"
                                     << "rao_download_success"
                                     << ""
                                     << "Die RAO-Datei wurde erfolgreich heruntergeladen.";
        // Both fields are set in this row and the message wins. It is not one of the known keys,
        // so it is shown untranslated even in German.
        QTest::newRow("other message as it is") << "de"
                                                << "Something"
                                                << l10n(L10n::failureAccess)
                                                << "Something";
        // The expected text is the same value as the input, so an error passes through unchanged
        // in any language.
        QTest::newRow("error as it is") << "ru"
                                        << ""
                                        << l10n(L10n::failureAccess)
                                        << l10n(L10n::failureAccess);
    }

    void feedbackTexts() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        AppLocalizations::setCurrent(language);
        RaoLoadedState state;
        // An empty column leaves the field unset instead of holding an empty text.
        if (!message.isEmpty())
            state.message = message;
        if (!error.isEmpty())
            state.error = error;
        QCOMPARE(RaoDocumentsPage::feedbackText(state), shown);
    }

    void pageShowsGenerationsAndDownloads() {
        // Only row 1 is both completed and has a file name. The others each lack one of the two:
        // row 2 has no file, and rows 3 and 4 have one but are failed or pending.
        QJsonArray list{
            generation(1, 2026, 3, "completed", "2026-10-01T10:00:00Z", "rao_2026_Q3.xlsx"),
            generation(2, 2026, 2, "completed", "2026-07-01T10:00:00Z"),
            generation(3, 2026, 1, "failed", "2026-04-01T10:00:00Z", "x.xlsx"),
            generation(4, 2025, 4, "pending", "2026-01-01T10:00:00Z", "y.xlsx")};
        server().enqueue("GET", "/v1/license/generations",
                         FakeHttpServer::Response::json(jsonText(list)));
        auto file = FakeHttpServer::Response::withStatus(200);
        file.body = "xlsx";
        server().enqueue("GET", "/v1/license/generations/1/download", file);

        RaoDocumentsPage page(m_cubit.get(), nullptr, nullptr, QDate(2026, 12, 15));
        page.resize(1280, 800);
        page.show();
        QTRY_VERIFY(m_cubit->loaded());
        // The state changes before the widgets do, so the list needs a wait of its own. The object
        // name tells the list from other content that history() may return.
        QTRY_VERIFY(page.history() && page.history()->objectName() == "raoGenerations");
        const auto buttons = page.history()->findChildren<ProfileRoundedBtn *>("raoDownload");
        QCOMPARE(buttons.size(), 4);
        QList<bool> enabled;
        QStringList statuses;
        for (auto *b : buttons)
            enabled.append(b->isEnabled());
        for (auto *l : page.history()->findChildren<QLabel *>("raoStatus"))
            statuses.append(l->text());
        // A download button works only for a completed row with a file name, so a name alone is
        // not enough for rows 3 and 4.
        QCOMPARE(enabled, (QList<bool>{true, false, false, false}));
        QCOMPARE(statuses, (QStringList{"Completed", "Completed", "Failed", "Pending"}));

        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        // The mark is there as soon as the click returns, before the file has arrived.
        QCOMPARE(m_cubit->loaded()->downloadingId, std::optional<int>(1));
        QTRY_VERIFY(page.findChild<SnackBar *>());
        QCOMPARE(page.findChild<SnackBar *>()->text(),
                 QStringLiteral("RAO file has been downloaded successfully."));
        // Shown once: the page clears the feedback at once.
        QVERIFY(!m_cubit->loaded()->message);
        QVERIFY(QFile::exists(m_downloads->filePath("rao_2026_Q3.xlsx")));
    }

    // A keyboard user presses Enter on a button and again on the same place: the second press
    // must not set off another control that took the keys meanwhile.
    void keysStayOnTheirButtonWhileWorkRuns() {
        const QJsonArray list{
            generation(1, 2026, 3, "completed", "2026-10-01T10:00:00Z", "rao_2026_Q3.xlsx")};
        server().enqueue("GET", "/v1/license/generations",
                         FakeHttpServer::Response::json(jsonText(list)));
        auto trigger = FakeHttpServer::Response::json(
            QJsonDocument(generation(2, 2026, 4, "pending")).toJson());
        // The delays keep each action running while more keys are pressed. With an instant answer
        // the second press could arrive after the work had ended.
        trigger.delayMs = 300;
        server().enqueue("POST", "/v1/license/generations/trigger", trigger);
        server().enqueue("GET", "/v1/license/generations",
                         FakeHttpServer::Response::json(jsonText(list)));
        auto file = FakeHttpServer::Response::withStatus(200);
        file.body = "xlsx";
        file.delayMs = 300;
        server().enqueue("GET", "/v1/license/generations/1/download", file);

        RaoDocumentsPage page(m_cubit.get(), nullptr, nullptr, QDate(2026, 12, 15));
        page.resize(1280, 800);
        page.show();
        QApplication::setActiveWindow(&page);
        // QApplication::focusWidget() returns null while no window of the application is active,
        // and the key presses below are sent to that widget.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_VERIFY(page.history() && page.history()->objectName() == "raoGenerations");
        auto *download = page.history()->findChild<ProfileRoundedBtn *>("raoDownload");
        QVERIFY(download && download->isEnabled());
        // New content is shown from the event loop.
        QTRY_VERIFY(download->isVisible());

        // Tab reads the page from the top: back, the bar's logo, the card, then the history.
        page.backButton()->setFocus(Qt::TabFocusReason);
        QList<QWidget *> order;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget());
        }
        // The first of the five stops is the logo in the bar and is left out. The other four must
        // come in reading order.
        QCOMPARE(order.mid(1), (QList<QWidget *>{page.yearBox(), page.quarterBox(),
                                                 page.generateButton(), download}));

        page.generateButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page.generateButton(), Qt::Key_Return);
        QVERIFY(m_cubit->loaded()->isTriggering);
        // Sent to whatever has the focus now, not to the generate button itself, because the
        // question is where the focus went while the trigger runs.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!m_cubit->loaded()->isTriggering);
        // Once the trigger is over, the focus has to be back on the button the user pressed.
        QTRY_COMPARE(QApplication::focusWidget(), page.generateButton());

        // The list was loaded again after the trigger, which may have replaced its widgets, so the
        // button is looked up anew before use.
        download = page.history()->findChild<ProfileRoundedBtn *>("raoDownload");
        QVERIFY(download && download->isEnabled());
        download->setFocus(Qt::TabFocusReason);
        QTest::keyClick(download, Qt::Key_Return);
        QCOMPARE(m_cubit->loaded()->downloadingId, std::optional<int>(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(QFile::exists(m_downloads->filePath("rao_2026_Q3.xlsx")));
        QTRY_VERIFY(!m_cubit->loaded()->downloadingId);
        // Looked up once more for the same reason: the focus must be on the row's current button,
        // even if that is a new object.
        auto *again = page.history()->findChild<ProfileRoundedBtn *>("raoDownload");
        QTRY_COMPARE(QApplication::focusWidget(), again);

        // One request of each kind shows that the extra Space and Return presses started nothing.
        QCOMPARE(requestsEndingWith("/trigger"), 1);
        QCOMPARE(requestsEndingWith("/download"), 1);
    }

    void pageOffersRefreshAfterAFailedLoad() {
        server().enqueue("GET", "/v1/license/generations",
                         FakeHttpServer::Response::text("x", 500));
        server().enqueue("GET", "/v1/license/generations", FakeHttpServer::Response::json("[]"));
        // The page is never shown here, yet the load starts, so creating it is enough to ask for
        // the list.
        RaoDocumentsPage page(m_cubit.get(), nullptr);
        QTRY_VERIFY(std::holds_alternative<RaoErrorState>(m_cubit->state()));
        QTRY_VERIFY(page.history() && page.history()->findChild<QLabel *>("raoMessage"));
        QCOMPARE(page.history()->findChild<QLabel *>("raoMessage")->text(),
                 QStringLiteral("Failed to load RAO documents: ") + l10n(L10n::failureServer));
        // Generating from the error state does nothing.
        QTest::mouseClick(page.generateButton(), Qt::LeftButton);
        QTest::mouseClick(page.history()->findChild<ProfileRoundedBtn *>("raoRefresh"),
                          Qt::LeftButton);
        QTRY_VERIFY(m_cubit->loaded());
        // The same label name serves the failure text and the empty list text, so the wait is for
        // the text to change, not for the label to appear.
        QTRY_COMPARE(page.history()->findChild<QLabel *>("raoMessage")->text(),
                     QStringLiteral("No RAO documents found yet."));
        // The failed load and the refresh make two. A trigger sent by the click on the generate
        // button would have made it three.
        QCOMPARE(server().requests().size(), 2);
    }

private:
    // Valid only between init() and cleanup(), as cleanup() releases the server.
    FakeHttpServer &server() { return *m_fake; }
    // How many requests the fake service received whose path ends with `suffix`.
    int requestsEndingWith(const char *suffix) {
        // Matching the end of the path counts downloads whatever the id in the middle is. Each
        // match adds one, because true converts to 1.
        int count = 0;
        for (const auto &r : server().requests())
            count += r.path.endsWith(suffix);
        return count;
    }
    std::unique_ptr<FakeHttpServer> m_fake;
    // Removes its folder and the files in it when destroyed, which happens when init() puts a new
    // one in its place or the test object goes away.
    std::unique_ptr<QTemporaryDir> m_downloads;
    std::shared_ptr<GuardedHttpClient> m_client;
    std::shared_ptr<RaoRemoteDataSourceImpl> m_source;
    std::unique_ptr<RaoCubit> m_cubit;
};

// TestRao is declared in a source file and uses Q_OBJECT, so its moc code has to be included here,
// after the class.
KV_TEST_MAIN(TestRao)
#include "tst_rao.moc"
