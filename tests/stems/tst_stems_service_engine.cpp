// The engine as users get it: served and signed by the reference service, checked against
// the service's public key, placed in the chosen folder and started.
#include "core/platform/preference_store.h"
#include "core/services/account.h"
#include "core/services/audio_engine_provisioner.h"
#include "l10n/app_localizations.h"

#include "await_task.h"
#include "reference_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

// Works with the real engine binary and a real service process. The steps depend on each other:
// the build folder and the signing key must exist before the service starts with them, and the
// login must come before the download, which uses its session.
class TestStemsServiceEngine : public QObject
{
    Q_OBJECT
    QTemporaryDir m_cache;
private slots:
    void initTestCase()
    {
        AppLocalizations::setCurrent(QStringLiteral("ru"));
        // The source, the stems and their slices land in a cache of this run's own.
        QVERIFY(m_cache.isValid());
        // Set before any process is started, as children take over the environment they find at
        // their start.
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    }
    void cleanup() { AudioEngineProvisioner::resetForTests(); }

    void downloadsChecksAndStartsTheServedEngine()
    {
        const QString engineBinary = qEnvironmentVariable("KORVALUNE_BIN_DIR") + QStringLiteral("/korvalune-audio-engine-stems");
        QTemporaryDir builds;
        // The service gets a folder with one subfolder for each platform. Its name has to be the
        // one the client asks for, so it comes from the same function.
        const QString platformDir = QDir(builds.path()).filePath(AudioEngineProvisioner::platformName());
        QVERIFY(QDir().mkpath(platformDir));
        QVERIFY(QFile::copy(engineBinary, QDir(platformDir).filePath(QStringLiteral("korvalune-audio-engine-stems"))));
        const QString keyPath = QDir(builds.path()).filePath(QStringLiteral("signing.pem"));
        QProcess keygen;
        // Leaves the private key in keyPath, which the service is given below, and prints the
        // public half as base64, which the client gets for its check.
        keygen.start(ReferenceService::binaryPath(), {QStringLiteral("engine-key"), QStringLiteral("--engine-key"), keyPath});
        QVERIFY(keygen.waitForFinished(20000));
        QCOMPARE(keygen.exitCode(), 0);
        const QByteArray publicKey = QByteArray::fromBase64(keygen.readAllStandardOutput().trimmed());
        QCOMPARE(publicKey.size(), 32);

        ReferenceService::Options options;
        options.extraServeArguments = {QStringLiteral("--engine-dir"), builds.path(), QStringLiteral("--engine-key"), keyPath};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        qputenv("KORVALUNE_API_BASE", service.baseUrl().toString().toUtf8());
        Account::instance().setSession(QString::fromUtf8(service.login()));

        MemoryPreferenceStore store;
        QTemporaryDir folder;
        auto &provisioner = AudioEngineProvisioner::instance();
        provisioner.setPreferenceStore(&store);

        // Another key: the file is refused and removed.
        provisioner.setPublicKey(QByteArray(32, '\x07'));
        QString refused;
        try {
            awaitTask(provisioner.ensureDownloaded(folder.path()), 60000);
        } catch (const StemsError &e) {
            refused = e.message();
        }
        QCOMPARE(refused, QStringLiteral("Подпись компонента не сошлась — файл удалён"));
        // With nothing left behind, the next ensureDownloaded() has to fetch the engine again.
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());

        provisioner.setPublicKey(publicKey);
        const QString path = awaitTask(provisioner.ensureDownloaded(folder.path()), 60000);
        QFile served(engineBinary), placed(path);
        QVERIFY(served.open(QIODevice::ReadOnly) && placed.open(QIODevice::ReadOnly));
        // Compares with the binary the service was given, so the whole way through service,
        // network and disk must keep each byte.
        QCOMPARE(placed.readAll(), served.readAll());
        // isInstalled() and start() take no folder; they go by the remembered one.
        provisioner.rememberDirectory(folder.path());
        QVERIFY(provisioner.isInstalled());
        RunningEngine *engine = awaitTask(provisioner.start(), 60000);
        // exited() shows that the process is still there after start() has returned it.
        QVERIFY(engine && !engine->exited());
    }
};

KV_TEST_GUILESS_MAIN(TestStemsServiceEngine)
#include "tst_stems_service_engine.moc"
