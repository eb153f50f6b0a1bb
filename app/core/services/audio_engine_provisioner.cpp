/*
 * Downloads the stems engine, checks its signature and runs it as a child process on a loopback
 * port. A download takes the signature from the response head, hashes the body as it is written
 * and keeps the signature beside the executable; start() checks that pair again before launching.
 * An engine counts as started once its health address answers 200. One process-wide instance is
 * the parent of the engines, so they end with it.
 */
#include "core/services/audio_engine_provisioner.h"

#include "core/error/exception.h"
#include "core/error/stems_error.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/atomic_file_writer.h"
#include "core/platform/download_job.h"
#include "core/error/file_write_error.h"
#include "core/platform/file_error_text.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/platform/preference_store.h"
#include "core/services/account.h"
#include "core/services/client_error_reporter.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>

#include <openssl/evp.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#include <cmath>

namespace {

// Holds the one provisioner that instance() builds on demand. resetForTests() and the aboutToQuit
// handler empty it, which destroys its engines too; a later instance() call builds a new one.
std::unique_ptr<AudioEngineProvisioner> &instanceSlot()
{
    static std::unique_ptr<AudioEngineProvisioner> slot;
    return slot;
}

constexpr auto kHealthTimeout = std::chrono::seconds(2);
constexpr auto kHealthPause = std::chrono::milliseconds(400);
constexpr auto kProbeTimeout = std::chrono::seconds(5);

} // namespace

// ---- RunningEngine ---------------------------------------------------------------------

RunningEngine::RunningEngine(QUrl baseUrl, QByteArray token, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_baseUrl(std::move(baseUrl))
    , m_token(std::move(token))
{
    // Each stream has its own pending buffer, so half a line of one is never joined to half a line
    // of the other.
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        appendOutput(m_pendingOut, m_process->readAllStandardOutput(), false);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        appendOutput(m_pendingErr, m_process->readAllStandardError(), false);
    });
    // The last output is flushed into the log before m_exited turns true, so whoever sees the
    // engine as exited finds its last lines there. A crash has no usable exit code and is kept as
    // -1; a normal exit with 2 stays 2, which start() looks for.
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        appendOutput(m_pendingOut, m_process->readAllStandardOutput(), true);
        appendOutput(m_pendingErr, m_process->readAllStandardError(), true);
        m_exitCode = status == QProcess::NormalExit ? code : -1;
        m_exited = true;
        logger().log(QStringLiteral("Audio engine exited with code %1").arg(m_exitCode));
    });
    // QProcess emits no finished() for a program that could not start, so such an engine is marked
    // exited here. After a crash finished() does follow, so other errors are left to it.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_log.append(m_process->errorString());
            m_exitCode = -1;
            m_exited = true;
        }
    });
}

// Ends the process while the members that the finished handler writes to still exist. A destructor
// cannot co_await, so this blocks, for at most 2 seconds.
RunningEngine::~RunningEngine()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

// Splits output into log lines. Bytes arrive in arbitrary pieces, so what follows the last newline
// waits in pending: "ab\r\ncd" logs "ab" and keeps "cd", and a following "e\n" logs "cde".
// Decoding whole lines also keeps a UTF-8 character split between two pieces intact. With flush,
// used at exit, an unfinished last line is logged too.
void RunningEngine::appendOutput(QByteArray &pending, const QByteArray &bytes, bool flush)
{
    pending += bytes;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pending.indexOf('\n', start);
        if (end < 0)
            break;
        QByteArray line = pending.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        m_log.append(QString::fromUtf8(line));
        start = end + 1;
    }
    pending.remove(0, start);
    if (flush && !pending.isEmpty()) {
        m_log.append(QString::fromUtf8(pending));
        pending.clear();
    }
    while (m_log.size() > kLogLines)
        m_log.removeFirst();
}

// ---- helpers -----------------------------------------------------------------------------

EngineSignatureCheck::EngineSignatureCheck(const QByteArray &publicKey, const QByteArray &signature)
    : m_publicKey(publicKey)
    , m_signature(signature)
    , m_digest(EVP_MD_CTX_new())
{
    // An Ed25519 public key has 32 bytes and a signature 64; holds() passes the key with a fixed
    // 32, so the sizes are settled here. Once m_failed is set, update() does nothing and holds()
    // answers false.
    m_failed = publicKey.size() != 32 || signature.size() != 64 || !m_digest
               || EVP_DigestInit_ex(m_digest, EVP_sha512(), nullptr) != 1;
}

EngineSignatureCheck::~EngineSignatureCheck()
{
    EVP_MD_CTX_free(m_digest);
}

void EngineSignatureCheck::update(QByteArrayView piece)
{
    if (!m_failed && !piece.isEmpty())
        m_failed = EVP_DigestUpdate(m_digest, piece.data(), size_t(piece.size())) != 1;
}

// Finishes the SHA-512 digest and verifies the signature over those 64 digest bytes, not over the
// file itself, so the signing side has to sign the same digest. Finishing spends the context,
// hence one call at most can answer true.
bool EngineSignatureCheck::holds()
{
    if (m_failed)
        return false;
    m_failed = true; // once only
    uchar digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(m_digest, digest, &digestSize) != 1)
        return false;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const uchar *>(m_publicKey.constData()), 32);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 brings its own hash, so the digest type given to EVP_DigestVerifyInit has to be
    // null. Only a result of 1 means a valid signature; 0 and negative values are both refusals.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
                    && EVP_DigestVerify(ctx, reinterpret_cast<const uchar *>(m_signature.constData()),
                                        size_t(m_signature.size()), digest, digestSize)
                           == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Feeds the file to the check in pieces of kChunkBytes, so a large engine is never held in memory
// whole. A read error answers false at once, since the digest would miss bytes.
bool verifyEngineSignature(const QString &path, const QByteArray &publicKey, const QByteArray &signature)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    EngineSignatureCheck check(publicKey, signature);
    QByteArray buffer(StreamedResponse::kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        check.update(QByteArrayView(buffer.constData(), read));
    }
    return check.holds();
}

// Fills 24 bytes from the system's random source as six 32-bit numbers (6 x 4 = 24). They become
// 32 Base64 characters, in the URL alphabet so that the token suits a header as well as a command
// line.
QByteArray newEngineToken()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 6);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Listening on port 0 lets the system choose a free port, which is read back and released for the
// engine to bind. Returns 0 when listening fails.
quint16 freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// ---- AudioEngineProvisioner ----------------------------------------------------------------

AudioEngineProvisioner::AudioEngineProvisioner(QObject *parent)
    : QObject(parent)
{}

AudioEngineProvisioner &AudioEngineProvisioner::instance()
{
    auto &slot = instanceSlot();
    if (!slot) {
        slot.reset(new AudioEngineProvisioner());
        // The engine ends with the client, while Qt can still stop a process cleanly.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, slot.get(), [] { instanceSlot().reset(); });
    }
    return *slot;
}

void AudioEngineProvisioner::resetForTests()
{
    instanceSlot().reset();
}

QString AudioEngineProvisioner::executableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("korvalune-audio-engine-stems.exe");
#else
    return QStringLiteral("korvalune-audio-engine-stems");
#endif
}

QString AudioEngineProvisioner::platformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows-x64");
#else
    return QStringLiteral("linux-x64");
#endif
}

// Gives the remembered folder only while it exists, so a deleted one reads like none chosen.
// m_store is preferred when set; otherwise the default store is opened on first use, and the
// const_cast lets this const method keep it.
std::optional<QString> AudioEngineProvisioner::savedDirectory() const
{
    PreferenceStore *store = m_store;
    if (!store) {
        auto *self = const_cast<AudioEngineProvisioner *>(this);
        if (!self->m_ownStore)
            self->m_ownStore = std::make_unique<SettingsPreferenceStore>();
        store = self->m_ownStore.get();
    }
    const QString folder = store->getString(QString::fromLatin1(kDirectoryKey));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

// Checks that the executable and its kept signature exist, not that they match; start() does that
// through refusalToRun().
bool AudioEngineProvisioner::isInstalled() const
{
    const auto folder = savedDirectory();
    if (!folder)
        return false;
    const QString executable = QDir(*folder).filePath(executableName());
    return QFileInfo(executable).isFile() && QFileInfo(signaturePath(executable)).isFile();
}

QString AudioEngineProvisioner::signaturePath(const QString &executable)
{
    return executable + QStringLiteral(".sig");
}

QByteArray AudioEngineProvisioner::publicKey() const
{
    return m_publicKey.value_or(AppSettings::enginePublicKey());
}

// An empty result means the executable may run. Without a key nothing can be checked, so that case
// has its own error; a missing or unreadable signature file leaves an empty signature and counts
// as bad.
std::optional<StemsError> AudioEngineProvisioner::refusalToRun(const QString &executable) const
{
    const QByteArray key = publicKey();
    if (key.isEmpty())
        return StemsError(StemsError::Kind::engineNoKey);
    QFile kept(signaturePath(executable));
    // A signature is 64 bytes, 88 in Base64; anything much longer is not one.
    const QByteArray signature = kept.open(QIODevice::ReadOnly)
                                     ? QByteArray::fromBase64(kept.read(256).trimmed())
                                     : QByteArray();
    if (signature.isEmpty() || !verifyEngineSignature(executable, key, signature))
        return StemsError(StemsError::Kind::engineBadSignature);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AudioEngineProvisioner::pickDirectory()
{
    if (!m_picker)
        co_return std::nullopt;
    co_return co_await m_picker();
}

void AudioEngineProvisioner::rememberDirectory(const QString &folder)
{
    if (!m_store && !m_ownStore)
        m_ownStore = std::make_unique<SettingsPreferenceStore>();
    (m_store ? m_store : m_ownStore.get())->setString(QString::fromLatin1(kDirectoryKey), folder);
}

// Like the three setters after it, returns early on an unchanged value and stores a new one before
// the signal, so a handler that reads it back gets the new value.
void AudioEngineProvisioner::setStage(ProvisionStage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged(stage);
}

void AudioEngineProvisioner::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged(progress);
}

void AudioEngineProvisioner::setTimeLeft(std::optional<std::chrono::seconds> left)
{
    if (m_timeLeft == left)
        return;
    m_timeLeft = left;
    Q_EMIT timeLeftChanged();
}

void AudioEngineProvisioner::setErrorText(std::optional<QString> text)
{
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    Q_EMIT errorTextChanged();
}

// Asks with HEAD, so the size comes from the headers without the engine's body. Any status but
// 200, a missing or zero length and a network failure give an empty result instead of an error.
QCoro::Task<std::optional<qint64>> AudioEngineProvisioner::offeredSize()
{
    GuardedHttpClient client;
    HttpRequest request;
    request.method = "HEAD";
    request.url = AppSettings::apiUrl(QStringLiteral("v1/stems/engine?platform=") + platformName());
    request.headers = {{"Cookie", Account::instance().session().toUtf8()}};
    try {
        StreamedResponse response = co_await client.send(std::move(request));
        const std::optional<qint64> length = response.contentLength();
        if (response.statusCode() == 200 && length && *length > 0)
            co_return length;
    } catch (const NetworkException &error) {
        logger().log(QStringLiteral("Engine size not asked: ") + error.cause());
    }
    co_return std::nullopt;
}

// Lets one download run at a time. A call made meanwhile waits for downloadEnded and gets the path
// or the failure of the running download, whatever folder it passed itself.
QCoro::Task<QString> AudioEngineProvisioner::ensureDownloaded(QString folder)
{
    if (m_downloading) {
        const auto [path, error] = co_await qCoro(this, &AudioEngineProvisioner::downloadEnded);
        if (!error.isEmpty())
            throw m_downloadFailure.value_or(StemsError(StemsError::Kind::engineReported, error));
        co_return path;
    }
    m_downloading = true;
    QString path;
    try {
        path = co_await download(folder);
    } catch (const StemsError &e) {
        // Flag and failure are set before the signal, because the signal resumes the waiting
        // calls: they read m_downloadFailure, and a new attempt must not find a download still
        // marked as running.
        m_downloading = false;
        m_downloadFailure = e;
        Q_EMIT downloadEnded({}, e.message());
        throw;
    }
    m_downloading = false;
    Q_EMIT downloadEnded(path, {});
    co_return path;
}

// Returns at once when a correctly signed engine is already in the folder, otherwise fetches one.
// Errors of the transfer are gathered in failure, and one block after the try reports and throws
// it, so the caller gets a StemsError whichever step failed.
QCoro::Task<QString> AudioEngineProvisioner::download(QString folder)
{
    const QString target = QDir(folder).filePath(executableName());
    // A file of the engine's name that does not carry a valid signature is replaced.
    if (QFileInfo(target).isFile() && !refusalToRun(target)) {
        setStage(ProvisionStage::ready);
        setProgress(1.0);
        co_return target;
    }
    if (!canVerifyEngine()) {
        // Checked before a byte is fetched: the file could not be started anyway.
        setStage(ProvisionStage::failed);
        setErrorText(l10n(L10n::engineUnavailableText));
        throw StemsError(StemsError::Kind::engineUnavailable);
    }
    setStage(ProvisionStage::downloading);
    setProgress(0.0);
    setTimeLeft(std::nullopt);
    setErrorText(std::nullopt);

    std::optional<StemsError> failure;
    try {
        const QByteArray key = publicKey();
        DownloadJob::Request request;
        request.http.url = AppSettings::apiUrl(QStringLiteral("v1/stems/engine?platform=") + platformName());
        request.http.headers = {{"Cookie", Account::instance().session().toUtf8()}};
        request.path = target;
        const qint64 ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::engine);
        request.ceiling = ceiling;
        // The signature comes with the head, before the first byte of the body, and every byte
        // goes through the check as it is written: nothing the service did not sign takes the
        // engine's name, and nothing is read twice.
        QByteArray signature;
        std::shared_ptr<EngineSignatureCheck> check;
        // Status, signature header and announced length have to pass before check is created;
        // piece and whole dereference it, so they depend on this having run. The lambdas refer to
        // locals of this coroutine, which outlive the job because it is declared after them.
        request.acceptHead = [&](const StreamedResponse &response) {
            const int status = response.statusCode();
            if (status == 403)
                throw StemsError(StemsError::Kind::engineSignInAgain);
            if (status == 404)
                throw StemsError(StemsError::Kind::engineNoBuild);
            if (status != 200)
                throw StemsError(StemsError::Kind::engineServerError, QString::number(status));
            signature = QByteArray::fromBase64(response.header("X-Engine-Signature"));
            if (signature.isEmpty())
                throw StemsError(StemsError::Kind::engineUnsigned);
            if (const auto length = response.contentLength(); length && *length > ceiling)
                throw StemsError(StemsError::Kind::engineDownloadFailed,
                                 QStringLiteral("%1 > %2 bytes").arg(*length).arg(ceiling));
            check = std::make_shared<EngineSignatureCheck>(key, signature);
        };
        request.piece = [&](QByteArrayView piece) { check->update(piece); };
        // The digest covers the whole body, so the verdict has to wait for the last piece.
        request.whole = [&] {
            if (!check->holds())
                throw StemsError(StemsError::Kind::engineBadSignature);
        };
        DownloadJob job(std::move(request));
        connect(&job, &DownloadJob::progressChanged, this, [this, &job] {
            if (job.total())
                setProgress(job.progress());
        });
        connect(&job, &DownloadJob::rateChanged, this, [this, &job] {
            if (const auto left = job.timeLeft())
                setTimeLeft(left);
        });
        // Another start's kept signature must not vouch for the new file, not even briefly.
        const QString keptSignature = signaturePath(target);
        QFile::remove(keptSignature);
        auto running = job.run();
        co_await std::move(running);
        // Kept for the check before each start.
        try {
            AtomicFileWriter signatureFile(keptSignature);
            signatureFile.open();
            signatureFile.write(signature.toBase64());
            signatureFile.commit();
        } catch (const FileWriteError &e) {
            // Without its signature file the new executable would be refused at the next start, so
            // it is removed and the download counts as failed.
            QFile::remove(target);
            throw StemsError(StemsError::Kind::engineDownloadFailed, e.reason());
        }
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    } catch (const StemsError &e) {
        failure = e;
    } catch (const NetworkException &e) {
        failure = StemsError(StemsError::Kind::engineDownloadFailed, e.message().value_or(QString()));
        logger().log(e.toString());
    } catch (const FileWriteError &e) {
        failure = StemsError(StemsError::Kind::engineDownloadFailed, e.reason());
        logger().log(QStringLiteral("Audio engine download: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        failure = StemsError(StemsError::Kind::engineDownloadFailed, l10n(L10n::failureUnexpected));
        logger().log(QStringLiteral("Audio engine download: ") + QString::fromUtf8(e.what()));
    }
    if (failure) {
        setStage(ProvisionStage::failed);
        setErrorText(failure->message());
        fireAndForget(ClientErrorReporter::report(QStringLiteral("Audio engine download failed: ")
                                                      + failure->message(),
                                                  std::nullopt, false));
        throw *failure;
    }
    // Progress and time left get their final values before the stage turns ready, so a
    // stageChanged handler already reads 1.0 and 0 seconds.
    setProgress(1.0);
    setTimeLeft(std::chrono::seconds(0));
    setStage(ProvisionStage::ready);
    co_return target;
}

// Returns the live engine if there is one, otherwise launches the saved executable. An engine
// enters m_running only once it is healthy; one that fails is stopped, deleted and reported by a
// StemsError carrying the tail of its log.
QCoro::Task<RunningEngine *> AudioEngineProvisioner::start()
{
    if (RunningEngine *running = m_running.value(EngineKind::stems); running && !running->exited())
        co_return running;
    const auto folder = savedDirectory();
    if (!folder)
        throw StemsError(StemsError::Kind::engineNoFolder);
    const QString executable = QDir(*folder).filePath(executableName());
    if (!QFileInfo(executable).isFile())
        throw StemsError(StemsError::Kind::engineNotInstalled);
    // Anyone who can write to the folder can put a file there; only the service's signed
    // engine runs. What fails the check goes, so the next attempt downloads a signed one.
    if (const auto refusal = refusalToRun(executable)) {
        QFile::remove(executable);
        QFile::remove(signaturePath(executable));
        logger().log(QStringLiteral("Audio engine not started: its signature does not hold"));
        throw *refusal;
    }
    // A live engine was returned above, so an entry found here has exited. Taking it out of the
    // map first keeps later calls from finding a deleted engine.
    if (RunningEngine *old = m_running.take(EngineKind::stems))
        old->deleteLater();

    const QByteArray token = newEngineToken();
    RunningEngine *engine = co_await launch(*folder, token, false);
    bool healthy = co_await waitForHealth(engine);
    // The health request carries no token, so a healthy engine may still refuse it and is probed.
    // A second launch follows when the probe answers 403 or when the engine exited by itself with
    // code 2; one that merely stayed silent is not launched again.
    const bool again = healthy ? co_await tokenRefused(engine)
                               : engine->exited() && engine->exitCode() == 2;
    if (again) {
        // Some builds take the token only from the command line.
        co_await stop(engine);
        engine->deleteLater();
        engine = co_await launch(*folder, token, true);
        healthy = co_await waitForHealth(engine);
    }
    if (healthy) {
        m_running.insert(EngineKind::stems, engine);
        co_return engine;
    }
    // Read before stop(): killing a silent engine runs the finished handler, which sets exited to
    // true and the code to -1. Asked afterwards, it would be reported as engineExited instead of
    // engineNoAnswer.
    const bool exited = engine->exited();
    const int code = engine->exitCode();
    const QString tail = engine->logTail();
    co_await stop(engine);
    engine->deleteLater();
    if (exited)
        throw StemsError(StemsError::Kind::engineExited, QString::number(code), tail);
    throw StemsError(StemsError::Kind::engineNoAnswer, {}, tail);
}

// Starts the process without waiting for it; waitForHealth() finds out whether it came up. The
// token goes into the environment in either case, and onto the command line as well when
// tokenArgument is set.
QCoro::Task<RunningEngine *> AudioEngineProvisioner::launch(const QString &folder, const QByteArray &token,
                                                           bool tokenArgument)
{
    const quint16 port = freeLoopbackPort();
    auto *engine = new RunningEngine(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), token, this);
    QProcess *process = engine->process();
    QStringList args{QStringLiteral("--port"), QString::number(port)};
    if (tokenArgument)
        args << QStringLiteral("--token") << QString::fromLatin1(token);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVALUNE_ENGINE_TOKEN"), QString::fromLatin1(token));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(folder);
#ifdef Q_OS_LINUX
    // The engine ends with the client even when the client does not end cleanly (a crash, a
    // kill): otherwise each such run leaves an engine behind.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    logger().log(QStringLiteral("Starting the audio engine on port %1%2")
                     .arg(port)
                     .arg(tokenArgument ? QStringLiteral(" with the token argument") : QString()));
    // Not awaited until started: a file that cannot run reports it through errorOccurred, which
    // marks the engine exited, and the health wait ends at once instead of after a time-out.
    process->start(QDir(folder).filePath(executableName()), args);
    co_return engine;
}

// Polls until the health address answers 200, the engine exits or m_healthDeadline passes. The
// deadline is tested only between rounds, so a round begun just before it still completes, its 400
// ms pause included. The engine may be deleted while this coroutine is suspended; guard is then
// null and is tested before engine is touched.
QCoro::Task<bool> AudioEngineProvisioner::waitForHealth(RunningEngine *engine)
{
    QPointer<RunningEngine> guard(engine);
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager nam;
    GuardedHttpClient::prepareManager(&nam);
    while (guard && !engine->exited() && clock.elapsed() < m_healthDeadline.count()) {
        QNetworkRequest request(QUrl(engine->baseUrl().toString() + QStringLiteral("/api/health")));
        request.setTransferTimeout(int(std::chrono::milliseconds(kHealthTimeout).count()));
        QNetworkReply *reply = nam.get(request);
        // The body is never read: a large one stalls and the transfer time-out ends it.
        reply->setReadBufferSize(StreamedResponse::kReadBufferBytes);
        co_await reply;
        // Without any HTTP answer the attribute is unset and reads as 0, which counts as not
        // healthy yet.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status == 200)
            co_return guard && !engine->exited();
        co_await QCoro::sleepFor(kHealthPause);
    }
    co_return false;
}

// Sends the token with a status request for a job named "probe" and looks only for 403. Any other
// outcome, a 404 or no answer included, counts as not refused.
QCoro::Task<bool> AudioEngineProvisioner::tokenRefused(RunningEngine *engine)
{
    QNetworkAccessManager nam;
    GuardedHttpClient::prepareManager(&nam);
    QNetworkRequest request(QUrl(engine->baseUrl().toString() + QStringLiteral("/api/jobs/probe/status")));
    request.setRawHeader("X-App-Token", engine->token());
    request.setTransferTimeout(int(std::chrono::milliseconds(kProbeTimeout).count()));
    QNetworkReply *reply = nam.get(request);
    reply->setReadBufferSize(StreamedResponse::kReadBufferBytes);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    co_return status == 403;
}

// Kills the process and waits up to 5 seconds without blocking the event loop, so the finished
// handler can run meanwhile. Does nothing for a process that is not running; deleting the
// RunningEngine is left to the caller.
QCoro::Task<void> AudioEngineProvisioner::stop(RunningEngine *engine)
{
    QProcess *process = engine->process();
    if (process->state() == QProcess::NotRunning)
        co_return;
    process->kill();
    co_await qCoro(process).waitForFinished(5000);
}
