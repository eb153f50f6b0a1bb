/*
 * Takes the audio engine provisioner through download, signature check and launch, with a fake
 * HTTP server as the service and a small fake program as the engine. installFake() leaves a signed
 * copy of that program in a temporary folder, saves the folder in the preference store and passes
 * the behaviour wanted through the environment; launches() then reads back what the fake recorded
 * about its runs. The provisioner is one instance for the whole process, so tests that use it here
 * take it through fresh(), and cleanup() resets it afterwards. Nothing here clears the environment
 * variables or the store between tests, so their values carry over until they are set again.
 */
#include "core/platform/preference_store.h"
#include "core/services/account.h"
#include "core/services/audio_engine_provisioner.h"
#include "l10n/app_localizations.h"

#include "await_task.h"
#include "engine_signing.h"
#include "fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

#include <openssl/evp.h>
#include "test_main.h"

namespace {

using SigningKey = EngineSigningKey;

QString fakeEngine()
{
    return qEnvironmentVariable("KORVALUNE_BIN_DIR") + QStringLiteral("/kv_fake_stem_engine");
}

// Waits for a start that is expected to fail and returns the text of its StemsError. Success gives
// an empty string, so comparing with an expected message also fails when nothing was thrown. The
// std::runtime_error that awaitTask throws on a time-out is not caught and ends the test.
QString messageOf(QCoro::Task<RunningEngine *> task)
{
    try {
        awaitTask(std::move(task), 60000);
    } catch (const StemsError &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestStemsProvisioning : public QObject
{
    Q_OBJECT
private:
    // fresh() hands the provisioner a pointer to this store, so it is a member that outlives the
    // single test and not a local.
    MemoryPreferenceStore m_store;
    // Held by pointer so that installFake() can replace it: the assignment destroys the former
    // QTemporaryDir, which removes its folder from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lies inside m_dir, so each installFake() begins with no record at all.
    QString m_record;

    AudioEngineProvisioner &fresh()
    {
        AudioEngineProvisioner::resetForTests();
        auto &p = AudioEngineProvisioner::instance();
        p.setPreferenceStore(&m_store);
        // Lets the case that never becomes healthy end after about 1.5 seconds. The message
        // expected there still speaks of 3 minutes, because its text does not follow this value.
        p.setHealthDeadline(std::chrono::milliseconds(1500));
        return p;
    }
    // Leaves the folder as a finished download would: the program under its proper name, the
    // signature beside it and the folder saved as the chosen one. Call it before start(), since
    // the engine process takes its mode and the path of its record from the environment it
    // inherits.
    void installFake(const QByteArray &mode)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString program = QDir(m_dir->path()).filePath(AudioEngineProvisioner::executableName());
        // QFile::copy() carries the permissions over, so the copy can be executed like its source.
        QVERIFY(QFile::copy(fakeEngine(), program));
        // Has to follow the copy, because the signature is made from the bytes found at this path.
        // It also puts the matching public key into the environment of this process and its
        // children.
        QVERIFY(signInstalledEngine(program));
        m_store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), m_dir->path());
        m_record = QDir(m_dir->path()).filePath(QStringLiteral("launches.txt"));
        qputenv("FAKE_ENGINE_MODE", mode);
        qputenv("FAKE_ENGINE_RECORD", m_record.toUtf8());
    }
    // Gives one entry for each launch, the first launch first; SkipEmptyParts drops the empty
    // piece after the last line break. With no record file the list is empty, which is how tests
    // show that the engine was never run.
    QStringList launches() const
    {
        QFile f(m_record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    // The messages compared below are the Russian texts.
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("ru")); }
    // QtTest calls this after each data row as well, whether it passed or failed, so a row does
    // not begin with the provisioner state of the one before.
    void cleanup() { AudioEngineProvisioner::resetForTests(); }

    void makesTokensFromASecureSource()
    {
        const QByteArray a = newEngineToken();
        QCOMPARE(a.size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{32}$")).match(QString::fromLatin1(a)).hasMatch());
        // Catches a constant token; two draws cannot show more than that about the source.
        QVERIFY(a != newEngineToken());
        QVERIFY(freeLoopbackPort() > 0);
    }

    // First launch with the token only in the environment; exit code 2 or a refused token
    // gives exactly one more launch with "--token" and the same token.
    void startsAndRestartsOnce_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("launchCount");
        QTest::newRow("accepted at once") << QByteArray("ok") << 1;
        QTest::newRow("exits with 2 without the argument") << QByteArray("argOnly") << 2;
        QTest::newRow("refuses the environment token") << QByteArray("ignoreEnv") << 2;
    }
    void startsAndRestartsOnce()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, launchCount);
        installFake(mode);
        auto &p = fresh();
        RunningEngine *engine = awaitTask(p.start(), 60000);
        QVERIFY(engine);
        QVERIFY(engine->baseUrl().toString().startsWith(QStringLiteral("http://127.0.0.1:")));
        const QStringList runs = launches();
        QCOMPARE(runs.size(), launchCount);
        const QString token = QString::fromLatin1(engine->token());
        QVERIFY(runs[0].contains(QStringLiteral(" env=") + token));
        QVERIFY(!runs[0].contains(QStringLiteral("--token")));
        // A process sees its working directory with symbolic links resolved, while the temporary
        // path may contain some, so the canonical form is compared.
        QVERIFY(runs[0].contains(QStringLiteral(" cwd=") + QDir(m_dir->path()).canonicalPath()));
        if (launchCount == 2)
            QVERIFY(runs[1].contains(QStringLiteral("--token ") + token));
        // Compared with the last launch, since after a restart that is the process the returned
        // engine stands for.
        QVERIFY(runs.last().contains(QStringLiteral("--port %1").arg(engine->baseUrl().port())));
        // A running engine is reused.
        QCOMPARE(awaitTask(p.start(), 10000), engine);
        QCOMPARE(launches().size(), launchCount);
    }

    void reportsWhyItCouldNotStart_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("launchCount");
        QTest::addColumn<QString>("message");
        QStringList tail;
        for (int i = 11; i <= 50; ++i)
            tail << QStringLiteral("log line %1").arg(i);
        // Exit code 2 leads to a second launch with the token argument; the same code again is
        // final, so the count stops at 2.
        QTest::newRow("exits with 2 twice") << QByteArray("exit2") << 2
                                            << QStringLiteral("Обработчик завершился с кодом 2.\nboom");
        // Missing the health deadline does not bring a second launch, hence the count of 1.
        QTest::newRow("never healthy, last 40 lines") << QByteArray("chatty") << 1
            << QStringLiteral("Обработчик не ответил за 3 минуты.\n") + tail.join(u'\n');
    }
    void reportsWhyItCouldNotStart()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, launchCount);
        QFETCH(QString, message);
        installFake(mode);
        QCOMPARE(messageOf(fresh().start()), message);
        QCOMPARE(launches().size(), launchCount);
    }

    // A file that cannot be run fails at once with the system's reason, not after a time-out.
    void reportsAProgramThatCannotRun()
    {
        installFake("ok");
        const QString program = QDir(m_dir->path()).filePath(AudioEngineProvisioner::executableName());
        // Takes away the right to execute but leaves the content alone, so the signature still
        // holds and the failure comes from the launch itself.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        auto &p = fresh();
        // Far beyond the 10 seconds awaitTask allows below. If the failure were noticed only at
        // the health deadline, awaitTask would time out first and the test would fail.
        p.setHealthDeadline(std::chrono::minutes(3));
        QString message;
        try {
            awaitTask(p.start(), 10000);
        } catch (const StemsError &e) {
            message = e.message();
        }
        // Only the beginning is compared, because the rest is the system's own wording. The code
        // -1 stands in the message where a program that ran would have its exit code.
        QVERIFY2(message.startsWith(QStringLiteral("Обработчик завершился с кодом -1.\n")), qPrintable(message));
        QVERIFY(launches().isEmpty());
    }

#ifdef Q_OS_LINUX
    // A client killed outright still takes its engine with it.
    void engineEndsWithAKilledClient()
    {
        installFake("ok");
        // The client has to be a separate process, as the test cannot kill itself. It inherits the
        // environment prepared by installFake(), the trusted public key included, and gets the
        // folder as its argument.
        QProcess host;
        host.start(qEnvironmentVariable("KORVALUNE_BIN_DIR") + QStringLiteral("/kv_engine_host"), {m_dir->path()});
        QVERIFY(host.waitForStarted());
        QByteArray line;
        // Output can arrive in pieces, so it is collected until a whole line is there.
        QVERIFY(QTest::qWaitFor([&] {
            line += host.readAllStandardOutput();
            return line.contains('\n');
        }, 30000));
        QVERIFY2(line.startsWith("ENGINE "), line.constData());
        // The process id follows the seven characters of "ENGINE ": the line "ENGINE 4321" leads
        // to /proc/4321/stat.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(line.mid(7).trimmed().toLongLong());
        // In that file the state letter comes right after the program name in parentheses, as in
        // "4321 (name) Z 1", so the bracket keeps a Z elsewhere in the line from matching.
        const auto running = [&] {
            QFile f(stat);
            // Gone, or a zombie nobody reaped yet: either way it no longer runs.
            return f.open(QIODevice::ReadOnly) && !f.readAll().contains(") Z ");
        };
        QVERIFY(running());
        // On Linux this sends SIGKILL, so the host runs no handler or destructor that could stop
        // the engine.
        host.kill();
        QVERIFY(host.waitForFinished());
        // The engine may end slightly later than its client, so its state is polled for up to 10
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return !running(); }, 10000));
    }
#endif

    // Goes through the two states before an installation. A saved path that does not exist counts
    // as no folder chosen, and a folder that exists but lacks the program gives the other message.
    // The remembered folder takes effect on the same instance, without a reset.
    void needsAFolderAndAnExecutable()
    {
        m_store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), QStringLiteral("/nonexistent/engine"));
        auto &p = fresh();
        QVERIFY(!p.savedDirectory());
        QVERIFY(!p.isInstalled());
        QCOMPARE(messageOf(p.start()), QStringLiteral("Папка не выбрана"));
        QTemporaryDir empty;
        p.rememberDirectory(empty.path());
        QCOMPARE(p.savedDirectory(), std::optional<QString>(empty.path()));
        QCOMPARE(messageOf(p.start()), QStringLiteral("Обработчик не установлен"));
    }

    // The signature is checked over the bytes as they go by, however they are split; any
    // change to the bytes, one byte included, fails it, on the way in and on disk.
    void checksTheSignatureAsBytesArrive_data()
    {
        QTest::addColumn<int>("change"); // 0 none, 1 a byte flipped, 2 a byte missing, 3 a byte more
        QTest::addColumn<int>("pieceSize"); // 0: all at once
        QTest::addColumn<bool>("holds");
        QTest::newRow("whole, one piece") << 0 << 0 << true;
        QTest::newRow("whole, uneven pieces") << 0 << 7777 << true;
        QTest::newRow("one byte flipped") << 1 << 7777 << false;
        QTest::newRow("last byte missing") << 2 << 7777 << false;
        QTest::newRow("one byte more") << 3 << 7777 << false;
    }
    // The change is made after signing, so the signature belongs to the original 300000 bytes. The
    // same bytes then go through both checks, the one fed piece by piece and the one that reads a
    // file, and the two must agree with the row.
    void checksTheSignatureAsBytesArrive()
    {
        QFETCH(int, change);
        QFETCH(int, pieceSize);
        QFETCH(bool, holds);
        SigningKey key;
        QByteArray bytes(300000, Qt::Uninitialized);
        // 251 is prime, so the pattern takes 251 different values before it repeats. 7777 is not a
        // multiple of 251, so neighbouring pieces differ and swapping two of them would change the
        // digest.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 % 251);
        const QByteArray signature = key.sign(bytes);
        // Index 123456 lies inside a piece and not at its edge: 15 pieces of 7777 end at 116655,
        // which makes it offset 6801 of the sixteenth.
        if (change == 1)
            bytes[123456] = char(bytes[123456] ^ 0x01);
        else if (change == 2)
            bytes.chop(1);
        else if (change == 3)
            bytes.append('\0');
        EngineSignatureCheck check(key.publicKey(), signature);
        const int step = pieceSize == 0 ? int(bytes.size()) : pieceSize;
        // With 300000 bytes and a step of 7777 this gives 38 full pieces and a last one of 4474,
        // which std::min keeps from reading past the end.
        for (qsizetype at = 0; at < bytes.size(); at += step)
            check.update(QByteArrayView(bytes.constData() + at, std::min<qsizetype>(step, bytes.size() - at)));
        QCOMPARE(check.holds(), holds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("engine"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what QFile still buffers; the check below opens the file again by its
        // path.
        file.close();
        QCOMPARE(verifyEngineSignature(path, key.publicKey(), signature), holds);
    }

    // The file is placed only when the service's signature holds; a leftover ".part" goes first.
    void downloadsASignedEngine()
    {
        SigningKey key;
        const QByteArray body = QByteArray(300000, 'e');
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        FakeHttpServer::Response ok = FakeHttpServer::Response::withStatus(200);
        ok.body = body;
        // Keeps the download under way long enough for the second call to find it running.
        ok.delayMs = 200;
        ok.headers = {{"X-Engine-Signature", key.sign(body).toBase64()}, {"Content-Type", "application/octet-stream"}};
        server.enqueue("GET", "/v1/stems/engine", ok);
        Account::instance().setSession(QStringLiteral("sid=abc"));

        QTemporaryDir folder;
        const QString target = QDir(folder.path()).filePath(AudioEngineProvisioner::executableName());
        // Plays the remains of an interrupted download. Its bytes must not end up in the placed
        // file, and the ".part" itself must be gone at the end.
        QFile leftover(target + QStringLiteral(".part"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("old bytes");
        leftover.close();

        auto &p = fresh();
        p.setPublicKey(key.publicKey());
        QSignalSpy stages(&p, &AudioEngineProvisioner::stageChanged);
        // Both calls are made before either is awaited. The second has to join the running
        // download: both yield the same path, the stage changes only twice and the service sees
        // one request.
        auto first = p.ensureDownloaded(folder.path());
        QVERIFY(p.isDownloading());
        auto second = p.ensureDownloaded(folder.path());
        QCOMPARE(awaitTask(std::move(first)), target);
        QCOMPARE(awaitTask(std::move(second)), target);
        QCOMPARE(p.stage(), ProvisionStage::ready);
        QCOMPARE(p.progress(), 1.0);
        QCOMPARE(stages.size(), 2); // downloading, ready
        QFile placed(target);
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), body);
        QVERIFY(placed.permissions() & QFile::ExeOwner);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        int engineRequests = 0;
        for (const auto &r : server.requests()) {
            if (r.path == "/v1/stems/engine") {
                ++engineRequests;
                // The fake server picks its answer by the path without the query, so a wrong
                // platform would still be served; the full target is therefore checked here.
                QCOMPARE(r.target, QByteArray("/v1/stems/engine?platform=") + AudioEngineProvisioner::platformName().toLatin1());
                QCOMPARE(r.header("Cookie"), QByteArray("sid=abc"));
            }
        }
        QCOMPARE(engineRequests, 1);
        // Present already, with its signature: ready at once, no request.
        auto &again = fresh();
        again.setPublicKey(key.publicKey());
        QCOMPARE(awaitTask(again.ensureDownloaded(folder.path())), target);
        QCOMPARE(again.stage(), ProvisionStage::ready);
        // Counts from the start of the test, so 1 means the second provisioner run sent nothing.
        QCOMPARE(server.requests().size(), 1);
    }

    // Whoever can write to the folder can put a file of the engine's name there: it is never
    // run unless the service's signature, kept from the download, holds for it as it is now.
    void neverStartsAnUnverifiedEngine_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("no signature beside it") << 0;
        QTest::newRow("the file changed after its download") << 1;
        QTest::newRow("signed by another key") << 2;
        QTest::newRow("no key to check it with") << 3;
    }
    // Each row spoils one thing in a good installation after fresh() and before start(), so the
    // check has to happen at launch. All four end alike: the file is deleted, nothing is run and
    // the engine no longer counts as installed.
    void neverStartsAnUnverifiedEngine()
    {
        QFETCH(int, change);
        installFake("ok");
        const QString program = QDir(m_dir->path()).filePath(AudioEngineProvisioner::executableName());
        const QString signature = AudioEngineProvisioner::signaturePath(program);
        auto &p = fresh();
        QString expected = QStringLiteral("Подпись компонента не сошлась — файл удалён");
        if (change == 0) {
            QVERIFY(QFile::remove(signature));
        } else if (change == 1) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::Append));
            // Appending leaves the original bytes and the right to execute in place, so the
            // signature is the only thing that no longer fits.
            file.write("\n# changed\n");
        } else if (change == 2) {
            // The key pair made here goes away with the statement; its public half alone is enough
            // to disagree with a signature made by the process's own key.
            p.setPublicKey(SigningKey().publicKey());
        } else {
            // The next installFake() sets this variable again through signInstalledEngine(), so
            // the change does not reach later tests that install the fake.
            qputenv("KORVALUNE_ENGINE_PUBLIC_KEY", "");
            expected = QStringLiteral("Не задан ключ проверки компонента — файл удалён");
        }
        QCOMPARE(messageOf(p.start()), expected);
        QVERIFY(launches().isEmpty());
        QVERIFY(!QFile::exists(program));
        QVERIFY(!p.isInstalled());
    }

    // A download into a folder that holds an unsigned file of the engine's name replaces it.
    void replacesAnUnsignedFileOnDownload()
    {
        SigningKey key;
        const QByteArray body = "signed engine bytes";
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        FakeHttpServer::Response ok = FakeHttpServer::Response::withStatus(200);
        ok.body = body;
        ok.headers = {{"X-Engine-Signature", key.sign(body).toBase64()}};
        server.enqueue("GET", "/v1/stems/engine", ok);
        QTemporaryDir folder;
        const QString target = QDir(folder.path()).filePath(AudioEngineProvisioner::executableName());
        // Has the right name but no signature beside it. If presence alone were enough,
        // ensureDownloaded() would return at once, as it does for a signed file, and these bytes
        // would stay.
        QFile planted(target);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("#!/bin/sh\necho planted\n");
        planted.close();
        auto &p = fresh();
        p.setPublicKey(key.publicKey());
        QCOMPARE(awaitTask(p.ensureDownloaded(folder.path())), target);
        QFile placed(target);
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), body);
        // The signature has to stay on disk beside the program, because start() refuses an engine
        // without it.
        QVERIFY(QFile::exists(AudioEngineProvisioner::signaturePath(target)));
    }

    // The consent dialog states what the service offers, asked without downloading it.
    void asksTheOfferedSize_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<qint64>("size");
        QTest::newRow("offered") << 200 << QByteArray("629145") << qint64(629145);
        // The error answer has a length of its own, 32 here, which must not be taken for the size
        // of an engine.
        QTest::newRow("no build") << 404 << QByteArray("32") << qint64(-1);
        QTest::newRow("no length") << 200 << QByteArray() << qint64(-1);
    }

    // An empty optional is written as -1 in the rows, so "no build" and "no length" both expect
    // that no size is known.
    void asksTheOfferedSize()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, length);
        QFETCH(qint64, size);
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        FakeHttpServer::Response head = FakeHttpServer::Response::withStatus(status);
        // Also stops the fake from adding a Content-Length itself, so the row without a length
        // really sends none.
        head.noBody = true;
        if (!length.isEmpty())
            head.headers = {{"Content-Length", length}};
        server.enqueue("HEAD", "/v1/stems/engine", head);
        Account::instance().setSession(QStringLiteral("sid=abc"));
        const std::optional<qint64> offered = awaitTask(fresh().offeredSize());
        QCOMPARE(offered.value_or(-1), size);
        // Asked, never downloaded: only heads went out. (The network layer may send a head
        // again when the server closes the connection after a head it answered without a body.)
        QVERIFY(!server.requests().isEmpty());
        for (const auto &request : server.requests()) {
            QCOMPARE(request.method, QByteArray("HEAD"));
            QCOMPARE(request.header("Cookie"), QByteArray("sid=abc"));
        }
    }

    // The rows with an error status carry a good signature, so only the status can be the cause.
    // The row without a key would get a perfect answer if it asked, which shows that it gives up
    // beforehand.
    void failsADownloadAndRemovesTheFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("signature"); // 0 none, 1 good, 2 of other bytes
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("keyed");
        QTest::newRow("403") << 403 << 1 << QStringLiteral("Войдите в аккаунт заново") << true;
        QTest::newRow("404") << 404 << 1 << QStringLiteral("Для вашей системы сборка пока недоступна") << true;
        QTest::newRow("500") << 500 << 1 << QStringLiteral("Сервер ответил ошибкой (500)") << true;
        QTest::newRow("unsigned") << 200 << 0 << QStringLiteral("Сервер не подписал компонент — файл удалён") << true;
        QTest::newRow("signature of other bytes") << 200 << 2 << QStringLiteral("Подпись компонента не сошлась — файл удалён") << true;
        // Without a key nothing could ever be started: nothing is asked for.
        QTest::newRow("no key in this build") << 200 << 1 << l10n(L10n::engineUnavailableText) << false;
    }
    void failsADownloadAndRemovesTheFile()
    {
        QFETCH(int, status);
        QFETCH(int, signature);
        QFETCH(QString, message);
        QFETCH(bool, keyed);
        SigningKey key;
        const QByteArray body = "#!/bin/sh\necho tampered\n";
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KORVALUNE_API_BASE", server.baseUrl().toString().toUtf8());
        FakeHttpServer::Response r = FakeHttpServer::Response::withStatus(status);
        r.body = body;
        // Value 1 signs the body that is sent. Value 2 uses the same key on other bytes, so the
        // key is right and only the content disagrees. Value 0 sends no header.
        if (signature)
            r.headers = {{"X-Engine-Signature", key.sign(signature == 1 ? body : QByteArray("other")).toBase64()}};
        server.enqueue("GET", "/v1/stems/engine", r);
        QTemporaryDir folder;
        auto &p = fresh();
        p.setPublicKey(keyed ? key.publicKey() : QByteArray());
        QVERIFY(p.canVerifyEngine() == keyed);
        QString got;
        try {
            awaitTask(p.ensureDownloaded(folder.path()));
        } catch (const StemsError &e) {
            got = e.message();
        }
        QCOMPARE(got, message);
        QCOMPARE(p.stage(), ProvisionStage::failed);
        QCOMPARE(p.errorText(), std::optional<QString>(message));
        QVERIFY(!p.isDownloading());
        // Covers the engine, its ".part" and its signature alike: no file of any name may remain.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        // Requests are missing exactly when there is no key; in the other rows the service must
        // have been asked.
        QCOMPARE(server.requests().isEmpty(), !keyed);
    }
};

KV_TEST_GUILESS_MAIN(TestStemsProvisioning)
#include "tst_stems_provisioning.moc"
