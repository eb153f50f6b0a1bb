/*
 * Drives StemsEngineDataSource against a local HTTP server that is loaded with answers beforehand
 * and records the requests it gets. Answers queued for the same method and path are used in order,
 * so the calls in a test must follow the order of its enqueue lines. Successful calls are awaited
 * directly, and failing ones go through failureOf, which turns the exception into text to compare.
 * The address test at the end needs no server, as it only resolves strings against a fixed base.
 */
#include "core/platform/json_reader.h"
#include "feature/data/datasourses/stems_engine_datasource.h"
#include "l10n/app_localizations.h"

#include "await_task.h"
#include "fake_http_server.h"

#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

namespace {

// Call it only after listen() has succeeded, since the address is built from the port the server
// reports.
QUrl engineBase(const FakeHttpServer &server)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
}

// Awaits the task, drops its result and returns the text of either expected exception; other
// exception types pass through. The marker returned on success differs from the expected messages,
// so a call that wrongly succeeds shows up as a mismatch.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const StemsError &e) {
        return e.message();
    } catch (const JsonFormatError &e) {
        return e.toString();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class TestStemsJobClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("ru")); }

    void startsASplitWithTheFile()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Three answers for three calls: an accepted job, a refusal with a JSON reason, and an
        // error whose body is not JSON.
        server.enqueue("POST", "/api/split/start", FakeHttpServer::Response::json(R"({"job_id":"j-1"})", 202));
        server.enqueue("POST", "/api/split/start", FakeHttpServer::Response::json(R"({"error":"Очередь занята"})", 503));
        server.enqueue("POST", "/api/split/start", FakeHttpServer::Response::text("<html>oops</html>", 500));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("korvalune_stems_source_7_1.mp3"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ID3 audio bytes");
        f.close();

        StemsEngineDataSource source(engineBase(server), "tok");
        QCOMPARE(awaitTask(source.startSplit(path)), QStringLiteral("j-1"));
        // These checks concern the first request and are finished before further calls add to the
        // list.
        const auto &request = server.requests().at(0);
        QCOMPARE(request.header("X-App-Token"), QByteArray("tok"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
        // The form carries the bare file name, without the directory it was read from.
        QVERIFY(request.body.contains("name=\"file\"; filename=\"korvalune_stems_source_7_1.mp3\""));
        QVERIFY(request.body.contains("Content-Type: application/octet-stream"));
        QVERIFY(request.body.contains("ID3 audio bytes"));
        // A reason given by the engine reaches the user word for word.
        QCOMPARE(failureOf(source.startSplit(path)), QStringLiteral("Очередь занята"));
        // The HTML body holds no usable reason, so the client's own general message appears
        // instead.
        QCOMPARE(failureOf(source.startSplit(path)), QStringLiteral("Обработка не удалась"));
        source.close();
    }

    void readsTheStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("error");
        QTest::newRow("running with a stage") << QByteArray(R"({"status":"running","stage":"Шаг 2","elapsed":1.5,"error":null})")
                                              << "running" << "Шаг 2" << "";
        // Keys the client does not know are ignored, and a missing stage reads as an empty one,
        // just like the null stage in the next row.
        QTest::newRow("no stage, unknown keys") << QByteArray(R"({"status":"queued","position":3,"extra":{"a":1}})")
                                                << "queued" << "" << "";
        QTest::newRow("failed job") << QByteArray(R"({"status":"error","stage":null,"error":"Битый файл"})")
                                    << "error" << "" << "Битый файл";
        // A known key with a value of the wrong type fails the whole reading instead of being
        // skipped. The marker in the status column sends this row down the failure branch.
        QTest::newRow("elapsed of another kind") << QByteArray(R"({"status":"running","elapsed":"1s"})")
                                                 << "<fails>" << "" << "";
        QTest::newRow("status missing") << QByteArray(R"({"stage":"x"})") << "<fails>" << "" << "";
    }
    void readsTheStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, stage);
        QFETCH(QString, error);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue("GET", "/api/jobs/j-1/status", FakeHttpServer::Response::json(body));
        StemsEngineDataSource source(engineBase(server), "tok");
        if (status == u"<fails>") {
            // The backtick is looked for because the format error's text contains one while the
            // success marker of failureOf does not; the exact wording stays free.
            QVERIFY(failureOf(source.status(QStringLiteral("j-1"))).contains(u'`'));
            return;
        }
        const StemsJobStatus got = awaitTask(source.status(QStringLiteral("j-1")));
        QCOMPARE(got.status, status);
        QCOMPARE(got.stage, stage);
        // value_or folds an absent error into an empty string, which is how the table writes "no
        // error".
        QCOMPARE(got.error.value_or(QString()), error);
        QCOMPARE(server.requests().at(0).header("X-App-Token"), QByteArray("tok"));
    }

    void listsAndFetchesStems()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue("GET", "/api/jobs/j/stems", FakeHttpServer::Response::json(
            R"({"stems":{"drums":"/f/drums.wav","bass":"/f/bass.wav","piano":"/f/piano.wav","other":"/f/other.wav","vocals":"/f/v.wav"}})"));
        server.enqueue("GET", "/api/jobs/j/stems", FakeHttpServer::Response::json(R"({"stems":{}})"));
        server.enqueue("GET", "/api/jobs/j/stems", FakeHttpServer::Response::json(R"({"stems":{"drums":"@evil.example/x.wav"}})"));
        server.enqueue("GET", "/f/drums.wav", FakeHttpServer::Response::text("RIFF-drums"));
        server.enqueue("GET", "/f/bass.wav", FakeHttpServer::Response::withStatus(404));
        StemsEngineDataSource source(engineBase(server), "tok");

        const auto stems = awaitTask(source.stems(QStringLiteral("j")));
        QCOMPARE(stems.size(), 5); // the caller picks the keys it knows
        QHash<QString, QUrl> byKey;
        for (const auto &[key, url] : stems)
            byKey.insert(key, url);
        // The engine sends paths only; the client turns them into full addresses on the engine's
        // own host and port.
        QCOMPARE(byKey.value(QStringLiteral("drums")), QUrl(engineBase(server).toString() + QStringLiteral("/f/drums.wav")));
        QVERIFY(!byKey.contains(QStringLiteral("guitar")));
        // An empty listing is a valid answer and not a failure.
        QVERIFY(awaitTask(source.stems(QStringLiteral("j"))).isEmpty());
        QCOMPARE(failureOf(source.stems(QStringLiteral("j"))), QStringLiteral("Обработчик вернул недопустимый адрес дорожки"));

        QCOMPARE(awaitTask(source.download(byKey.value(QStringLiteral("drums")))), QByteArray("RIFF-drums"));
        QCOMPARE(failureOf(source.download(byKey.value(QStringLiteral("bass")))), QStringLiteral("Не удалось забрать дорожку"));
        // Covers the three listings and both downloads, so the token must accompany file requests
        // too, including the one answered with 404.
        for (const auto &r : server.requests())
            QCOMPARE(r.header("X-App-Token"), QByteArray("tok"));
    }

    void dropsAJobAndIgnoresFailures()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue("DELETE", "/api/jobs/j", FakeHttpServer::Response::withStatus(204));
        StemsEngineDataSource source(engineBase(server), "tok");
        awaitTask(source.drop(QStringLiteral("j")));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).method, QByteArray("DELETE"));
        QCOMPARE(server.requests().at(0).header("X-App-Token"), QByteArray("tok"));
        // Nothing is expected to listen on port 1, so the connection fails; an error escaping drop
        // would be thrown out of awaitTask and fail the test.
        StemsEngineDataSource gone(QUrl(QStringLiteral("http://127.0.0.1:1")), "tok");
        awaitTask(gone.drop(QStringLiteral("j"))); // refused connection: no error
    }

    void keepsStemAddressesOnTheEngine_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");
        QTest::newRow("plain path") << "/api/jobs/j/files/drums.wav" << "http://127.0.0.1:4321/api/jobs/j/files/drums.wav";
        // The question mark must still start a query, with its escaped space intact, rather than
        // become part of the path.
        QTest::newRow("with a query") << "/f?name=a%20b" << "http://127.0.0.1:4321/f?name=a%20b";
        QTest::newRow("user information") << "@other.example/x.wav" << "";
        QTest::newRow("another port") << ":9999/x.wav" << "";
        // It does begin with a slash, but two of them introduce a new host, so checking the first
        // character alone would not be enough.
        QTest::newRow("another host") << "//other.example/x.wav" << "";
        QTest::newRow("relative") << "x.wav" << "";
        // Simply appended, this text would run on from the base's host and port instead of
        // starting a path.
        QTest::newRow("host in a dotted form") << ".evil.example/x" << "";
    }
    void keepsStemAddressesOnTheEngine()
    {
        QFETCH(QString, path);
        QFETCH(QString, address);
        const auto got = resolveStemAddress(QUrl(QStringLiteral("http://127.0.0.1:4321")), path);
        // An empty address in the table means the path must be refused, which the function reports
        // as no value.
        QCOMPARE(got.has_value(), !address.isEmpty());
        if (got)
            QCOMPARE(*got, QUrl(address));
    }
};

KV_TEST_GUILESS_MAIN(TestStemsJobClient)
#include "tst_stems_job_client.moc"
