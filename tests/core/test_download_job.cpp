// The one download job: what reaches the disk, and when, for a whole body, a cancel, a body cut
// short, and a retry; over a scripted server on a real socket.
#include "core/error/exception.h"
#include "core/platform/download_job.h"
#include "fake_http_server.h"

#include "await_task.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

class TestDownloadJob : public QObject
{
    Q_OBJECT

    static QByteArray body(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        return bytes;
    }

    DownloadJob::Request request(const QString &path, bool keepOthers = false) const
    {
        DownloadJob::Request r;
        r.http = HttpRequest{"GET", m_fake->baseUrl().resolved(QUrl(QStringLiteral("file"))),
                             {{"Cookie", "sid=1"}}};
        r.path = path;
        r.ceiling = 64 * 1024 * 1024;
        r.keepOthers = keepOthers;
        // As every caller does: only a whole answer is saved.
        r.acceptHead = [](const StreamedResponse &response) {
            if (response.statusCode() != 200)
                throw NetworkException(QStringLiteral("HTTP %1").arg(response.statusCode()));
        };
        return r;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        m_fake = std::make_unique<FakeHttpServer>();
        QVERIFY(m_fake->listen());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        m_fake.reset();
        m_dir.reset();
    }

    // Progress is told piece by piece up to the announced length, and the file holds the body.
    void progressReachesTheLength()
    {
        const QByteArray whole = body(3 * 1024 * 1024 + 17);
        m_fake->enqueue("GET", "/file", FakeHttpServer::Response::text(whole));
        const QString path = m_dir->filePath(QStringLiteral("whole.bin"));
        DownloadJob job(request(path));
        QSignalSpy progress(&job, &DownloadJob::progressChanged);
        QCOMPARE(awaitTask(job.run()), path);
        QVERIFY(progress.size() > 1);
        qint64 previous = 0;
        for (const auto &call : progress) {
            QVERIFY(call.at(0).toLongLong() > previous);
            previous = call.at(0).toLongLong();
        }
        QCOMPARE(previous, qint64(whole.size()));
        QCOMPARE(job.received(), qint64(whole.size()));
        QCOMPARE(job.progress(), 1.0);
        QCOMPARE(contents(path), whole);
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        QVERIFY(!job.isRunning());
    }

    // A cancel in the middle of the body leaves no ".part" from that moment on, nothing under
    // the final name ever, and the run ends as cancelled.
    void cancelLeavesNoFile()
    {
        FakeHttpServer::Response held = FakeHttpServer::Response::text(body(2 * 1024 * 1024));
        held.holdAfterBytes = 300 * 1024;
        m_fake->enqueue("GET", "/file", held);
        const QString path = m_dir->filePath(QStringLiteral("cancelled.bin"));
        DownloadJob job(request(path));
        QSignalSpy progress(&job, &DownloadJob::progressChanged);
        auto running = job.run();
        QVERIFY(progress.wait());
        QVERIFY(QFile::exists(path + QStringLiteral(".part")));
        job.cancel();
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        QVERIFY_THROWS_EXCEPTION(DownloadCancelled, awaitTask(std::move(running)));
        QVERIFY(!job.isRunning());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    // A body that ends before its announced length fails, and leaves the final name as it
    // was: absent, or the earlier file untouched; a user's file is never replaced at all.
    void truncatedBodyLeavesNothing_data()
    {
        QTest::addColumn<bool>("earlierFile");
        QTest::addColumn<bool>("keepOthers");
        QTest::newRow("no earlier file") << false << false;
        QTest::newRow("earlier file of the client's") << true << false;
        QTest::newRow("earlier file of the user's") << true << true;
    }
    void truncatedBodyLeavesNothing()
    {
        QFETCH(bool, earlierFile);
        QFETCH(bool, keepOthers);
        FakeHttpServer::Response cut = FakeHttpServer::Response::text(body(1024 * 1024));
        cut.cutAfterBytes = 200 * 1024;
        m_fake->enqueue("GET", "/file", cut);
        const QString path = m_dir->filePath(QStringLiteral("cut.bin"));
        if (earlierFile) {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        DownloadJob job(request(path, keepOthers));
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(job.run()));
        const QStringList expected = earlierFile ? QStringList{QStringLiteral("cut.bin")} : QStringList();
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), expected);
        if (earlierFile)
            QCOMPARE(contents(path), QByteArray("earlier"));
    }

    // A failed job runs again on request: the same request goes out, and the file appears
    // once a whole answer came; a user's earlier file keeps its name.
    void retrySendsTheSameRequest()
    {
        const QByteArray whole = body(512 * 1024);
        m_fake->enqueue("GET", "/file", FakeHttpServer::Response::text("busy", 503));
        m_fake->enqueue("GET", "/file", FakeHttpServer::Response::text(whole));
        const QString path = m_dir->filePath(QStringLiteral("report.xlsx"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();

        DownloadJob job(request(path, true));
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(job.run()));
        const QString saved = awaitTask(job.run());
        QCOMPARE(saved, m_dir->filePath(QStringLiteral("report (2).xlsx")));
        QCOMPARE(contents(saved), whole);
        QCOMPARE(contents(path), QByteArray("earlier"));
        QCOMPARE(m_fake->requests().size(), 2);
        for (const auto &sent : m_fake->requests()) {
            QCOMPARE(sent.target, QByteArray("/file"));
            QCOMPARE(sent.header("Cookie"), QByteArray("sid=1"));
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 2);
    }

    // A check over the whole body refuses it before it has a name.
    void refusedBodyTakesNoName()
    {
        m_fake->enqueue("GET", "/file", FakeHttpServer::Response::text(body(4096)));
        const QString path = m_dir->filePath(QStringLiteral("checked.bin"));
        DownloadJob::Request r = request(path);
        qint64 seen = 0;
        r.piece = [&](QByteArrayView piece) { seen += piece.size(); };
        r.whole = [] { throw NetworkException(QStringLiteral("refused")); };
        DownloadJob job(std::move(r));
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(job.run()));
        QCOMPARE(seen, qint64(4096));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

private:
    std::unique_ptr<FakeHttpServer> m_fake;
    std::unique_ptr<QTemporaryDir> m_dir;
};

KV_TEST_GUILESS_MAIN(TestDownloadJob)
#include "test_download_job.moc"
