// The error reporter: the report as the service receives it, and the local log of reports that
// could not be delivered.

#include "await_task.h"
#include "core/platform/app_settings.h"
#include "core/services/account.h"
#include "core/services/client_error_reporter.h"
#include "fake_http_server.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

// The stack column of undeliveredReportIsLogged holds this type, and QTest keeps column values by
// meta-type, so addColumn and QFETCH need it declared.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestClientErrorReporter : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    // Replaced before each data row, so neither queued answers nor recorded requests carry over
    // from one row to the next.
    std::unique_ptr<FakeHttpServer> m_server;

    // The text after the final newline comes out of split() as an empty element and is dropped, so
    // "a\nb\n" gives two lines. A log that cannot be opened gives an empty list, which is why
    // callers check the size before they use at().
    QStringList logLines() const {
        QFile file(ClientErrorReporter::localLogFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // For a version 1.2.3 and a build id 0123456789 this gives "1.2.3+1 0123456". The JSON body
    // and the head line of the log are both compared with it.
    QString expectedVersion() const {
        return AppSettings::version() + QStringLiteral("+1 ") + AppSettings::buildId().left(7);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_temp.isValid());
        // The log lives in the system temporary folder; keep it inside this test's folder.
        qputenv("TMPDIR", m_temp.path().toUtf8());
        // A failure here stops the run before init() is first called, so init() cannot delete a
        // log outside the test's folder.
        QCOMPARE(ClientErrorReporter::localLogFile(),
                 m_temp.path() + QStringLiteral("/korvalune_client_errors.log"));
    }

    // Each row starts without a log file, so a log found afterwards was written by that row. The
    // base address is read only after listen() has succeeded.
    void init() {
        QFile::remove(ClientErrorReporter::localLogFile());
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        qputenv("KORVALUNE_API_BASE", m_server->baseUrl().toString().toUtf8());
        Account::resetForTests();
    }

    void deliveredReportAsTheServiceSeesIt_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("signed out: empty cookie, non-fatal") << QString() << false;
        QTest::newRow("signed in: the session, fatal") << QStringLiteral("sid=abc") << true;
    }

    void deliveredReportAsTheServiceSeesIt() {
        QFETCH(QString, session);
        QFETCH(bool, fatal);
        Account::instance().setSession(session);
        m_server->enqueue("POST", "/v1/client-error/report",
                          FakeHttpServer::Response::text("stored"));

        // The quotes and the line break in the message make the body comparison below cover JSON
        // escaping too.
        awaitTask(ClientErrorReporter::report(QStringLiteral("Seek failed: \"x\"\nline"),
                                              std::nullopt, fatal));

        QCOMPARE(m_server->requests().size(), 1);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // In the signed-out row the expected value is empty, so the presence of the header is
        // checked separately from its value.
        QVERIFY(request.hasHeader("Cookie"));
        QCOMPARE(request.header("Cookie"), session.toUtf8());
        // The body is compared byte for byte, which fixes the order of the keys and the absence of
        // spaces. A report without a stack trace must still carry the key, with an empty string.
        const QByteArray expected = "{\"platform\":\"" +
                                    ClientErrorReporter::platformName().toUtf8() +
                                    "\",\"app_version\":\"" + expectedVersion().toUtf8() +
                                    "\",\"message\":\"Seek failed: \\\"x\\\"\\nline\""
                                    ",\"stack_trace\":\"\",\"fatal\":" +
                                    (fatal ? "true" : "false") + "}";
        QCOMPARE(request.body, expected);
        QVERIFY(!QFile::exists(ClientErrorReporter::localLogFile()));
    }

    void undeliveredReportIsLogged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("stack");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<int>("lines");
        // Three lines are the head, the reason and the message; a stack trace that is not empty
        // adds the fourth.
        QTest::newRow("500 without stack trace") << 500 << std::optional<QString>() << false << 3;
        QTest::newRow("500 with stack trace")
            << 500 << std::optional<QString>(QStringLiteral("#0 main")) << true << 4;
        // Here the optional has a value, an empty string, unlike the first row where it has none.
        // Both must give three lines.
        QTest::newRow("empty stack trace writes no line")
            << 404 << std::optional<QString>(QString()) << false << 3;
    }

    void undeliveredReportIsLogged() {
        QFETCH(int, status);
        QFETCH(std::optional<QString>, stack);
        QFETCH(bool, fatal);
        QFETCH(int, lines);
        m_server->enqueue("POST", "/v1/client-error/report",
                          FakeHttpServer::Response::text("no", status));

        awaitTask(
            ClientErrorReporter::report(QStringLiteral("Cache clear failed: busy"), stack, fatal));

        const QStringList log = logLines();
        QCOMPARE(log.size(), lines);
        // The groups take the platform, the version and the severity. The version contains a space
        // itself, so its group is ".+" and the severity anchored at the end marks where it stops.
        // "\S*" leaves room for fractions of a second or a zone after the time.
        static const QRegularExpression head(
            QStringLiteral("^--- \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\S* \\[(\\w+)\\] (.+) "
                           "(FATAL|non-fatal)$"));
        const auto match = head.match(log.at(0));
        QVERIFY2(match.hasMatch(), qPrintable(log.at(0)));
        QCOMPARE(match.captured(1), ClientErrorReporter::platformName());
        QCOMPARE(match.captured(2), expectedVersion());
        QCOMPARE(match.captured(3), fatal ? QStringLiteral("FATAL") : QStringLiteral("non-fatal"));
        QCOMPARE(log.at(1), QStringLiteral("undelivered: server responded %1").arg(status));
        QCOMPARE(log.at(2), QStringLiteral("Cache clear failed: busy"));
        // Only the row with four lines reaches this, and its stack has a value, so the dereference
        // is valid.
        if (lines == 4)
            QCOMPARE(log.at(3), *stack);
    }

    // Only the answer's status counts: a body that never ends is not waited for, nor kept.
    void answerWithAnEndlessBodyEndsTheReport_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
    }
    void answerWithAnEndlessBodyEndsTheReport() {
        QFETCH(int, status);
        FakeHttpServer::Response endless = FakeHttpServer::Response::withStatus(status);
        endless.headers = {{"Content-Type", "text/plain"}};
        // The lambda keeps its own copy of these 65,536 bytes and returns them at each call, so
        // the body has no end. The report can finish only by going by the status.
        const QByteArray piece(64 * 1024, 'z');
        endless.produce = [piece] { return piece; };
        m_server->enqueue("POST", "/v1/client-error/report", endless);

        awaitTask(ClientErrorReporter::report(QStringLiteral("Seek failed")), 20000);

        // A 200 counts as delivered although its body never finished. For a 500 the log has just
        // the head, the reason and the message, with no line from the body.
        if (status == 200) {
            QVERIFY(!QFile::exists(ClientErrorReporter::localLogFile()));
        } else {
            const QStringList log = logLines();
            QCOMPARE(log.size(), 3);
            QCOMPARE(log.at(1), QStringLiteral("undelivered: server responded 500"));
        }
    }

    void unreachableServiceIsLoggedWithTheTransportError() {
        // Listening on port 0 lets the system choose a free port. Closing the probe leaves that
        // port without a listener, so the connection fails before any HTTP status exists. init()
        // puts the server's address back for the next test.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("KORVALUNE_API_BASE", QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());

        awaitTask(ClientErrorReporter::report(QStringLiteral("boom")));

        const QStringList log = logLines();
        QCOMPARE(log.size(), 3);
        QVERIFY(log.at(1).startsWith(QStringLiteral("undelivered: ")));
        // The wording of a transport error is left open; it only has to be there and must not look
        // like a status answer.
        QVERIFY(log.at(1).size() > QStringLiteral("undelivered: ").size());
        QVERIFY(!log.at(1).contains(QStringLiteral("server responded")));
    }

    void logSizeLimit_data() {
        QTest::addColumn<int>("existingBytes");
        QTest::addColumn<bool>("replaced");
        // The rows lie on both sides of the limit of 524,288 bytes (512 * 1024): a log of just
        // that size is kept, a larger one gives way to the new report.
        QTest::newRow("600,000 bytes: replaced") << 600000 << true;
        QTest::newRow("exactly the limit: kept") << 524288 << false;
        QTest::newRow("small log: appended") << 1000 << false;
    }

    void logSizeLimit() {
        QFETCH(int, existingBytes);
        QFETCH(bool, replaced);
        {
            QFile file(ClientErrorReporter::localLogFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The newline is the last of existingBytes, so 1000 means 999 letters and one line
            // end, a single old line. Without it the new head would be joined to the old text and
            // the line count would be wrong. The block closes the file, which writes it out before
            // the report looks at its size.
            QByteArray old(existingBytes - 1, 'x');
            old.append('\n');
            file.write(old);
        }
        m_server->enqueue("POST", "/v1/client-error/report",
                          FakeHttpServer::Response::withStatus(500));

        awaitTask(ClientErrorReporter::report(QStringLiteral("after")));

        const QStringList log = logLines();
        // A kept log has its one old line plus the three new ones; a replaced log has only the
        // three.
        QCOMPARE(log.size(), replaced ? 3 : 4);
        QCOMPARE(log.last(), QStringLiteral("after"));
        QCOMPARE(log.first().startsWith(QStringLiteral("--- ")), replaced);
    }
};

KV_TEST_GUILESS_MAIN(TestClientErrorReporter)
#include "tst_client_error_reporter.moc"
