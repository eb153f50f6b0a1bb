#include "core/services/audio_engine_provisioner.h"

#include "core/error/exception.h"
#include "core/platform/app_settings.h"
#include "core/error/exception.h"
#include "core/platform/async_task.h"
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
#include <QSaveFile>
#include <QTcpServer>

#include <openssl/evp.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#include <cmath>

namespace {

std::unique_ptr<AudioEngineProvisioner> &instanceSlot()
{
    static std::unique_ptr<AudioEngineProvisioner> slot;
    return slot;
}

constexpr auto kHealthTimeout = std::chrono::seconds(2);
constexpr auto kHealthPause = std::chrono::milliseconds(400);
constexpr auto kProbeTimeout = std::chrono::seconds(5);
constexpr qint64 kSpeedSampleMs = 700;

} // namespace

// ---- RunningEngine ---------------------------------------------------------------------

RunningEngine::RunningEngine(QUrl baseUrl, QByteArray token, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_baseUrl(std::move(baseUrl))
    , m_token(std::move(token))
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        appendOutput(m_pendingOut, m_process->readAllStandardOutput(), false);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        appendOutput(m_pendingErr, m_process->readAllStandardError(), false);
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        appendOutput(m_pendingOut, m_process->readAllStandardOutput(), true);
        appendOutput(m_pendingErr, m_process->readAllStandardError(), true);
        m_exitCode = status == QProcess::NormalExit ? code : -1;
        m_exited = true;
        logger().log(QStringLiteral("Audio engine exited with code %1").arg(m_exitCode));
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_log.append(m_process->errorString());
            m_exitCode = -1;
            m_exited = true;
        }
    });
}

RunningEngine::~RunningEngine()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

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

bool verifyEngineSignature(const QString &path, const QByteArray &publicKey, const QByteArray &signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    QByteArray copy;
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (!data && size > 0) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar *>(copy.constData());
    }
    static const uchar empty = 0;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const uchar *>(publicKey.constData()), 32);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const uchar *>(signature.constData()),
                                     size_t(signature.size()), data ? data : &empty, size_t(size)) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

QByteArray newEngineToken()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 6);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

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

std::optional<QString> AudioEngineProvisioner::refusalToRun(const QString &executable) const
{
    const QByteArray key = publicKey();
    if (key.isEmpty())
        return l10n(L10n::engineNoKey);
    QFile kept(signaturePath(executable));
    // A signature is 64 bytes, 88 in Base64; anything much longer is not one.
    const QByteArray signature = kept.open(QIODevice::ReadOnly)
                                     ? QByteArray::fromBase64(kept.read(256).trimmed())
                                     : QByteArray();
    if (signature.isEmpty() || !verifyEngineSignature(executable, key, signature))
        return l10n(L10n::engineBadSignature);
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

QCoro::Task<QString> AudioEngineProvisioner::ensureDownloaded(QString folder)
{
    if (m_downloading) {
        const auto [path, error] = co_await qCoro(this, &AudioEngineProvisioner::downloadEnded);
        if (!error.isEmpty())
            throw EngineException(error);
        co_return path;
    }
    m_downloading = true;
    QString path;
    try {
        path = co_await download(folder);
    } catch (...) {
        m_downloading = false;
        Q_EMIT downloadEnded({}, m_errorText.value_or(QStringLiteral("?")));
        throw;
    }
    m_downloading = false;
    Q_EMIT downloadEnded(path, {});
    co_return path;
}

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
        throw EngineException(l10n(L10n::engineUnavailableText));
    }
    setStage(ProvisionStage::downloading);
    setProgress(0.0);
    setTimeLeft(std::nullopt);
    setErrorText(std::nullopt);

    const QString partPath = target + QStringLiteral(".part");
    QFile part(partPath);
    GuardedHttpClient client;
    std::optional<QString> failure;
    try {
        if (part.exists() && !part.remove())
            throw EngineException(l10n(L10n::engineCouldNotDownload) + fileErrorText(part));
        if (!part.open(QIODevice::WriteOnly))
            throw EngineException(l10n(L10n::engineCouldNotDownload) + fileErrorText(part));
        HttpRequest request;
        request.url = AppSettings::apiUrl(QStringLiteral("v1/stems/engine?platform=") + platformName());
        request.headers = {{"Cookie", Account::instance().session().toUtf8()}};
        StreamedResponse response = co_await client.send(std::move(request));
        const int status = response.statusCode();
        if (status == 403)
            throw EngineException(l10n(L10n::engineSignInAgain));
        if (status == 404)
            throw EngineException(l10n(L10n::engineNoBuild));
        if (status != 200)
            throw EngineException(l10n(L10n::engineServerError) + QString::number(status) + u')');
        const QByteArray signature = QByteArray::fromBase64(response.header("X-Engine-Signature"));
        const qint64 length = response.contentLength().value_or(0);
        const qint64 ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::engine);
        if (length > ceiling) {
            response.abort();
            throw EngineException(l10n(L10n::engineCouldNotDownload)
                                  + QStringLiteral("%1 > %2 bytes").arg(length).arg(ceiling));
        }
        qint64 bytes = 0;
        qint64 sampleBytes = 0;
        double speed = 0;
        QElapsedTimer sample;
        sample.start();
        while (auto chunk = co_await response.readChunk()) {
            if (part.write(*chunk) != chunk->size())
                throw EngineException(l10n(L10n::engineCouldNotDownload) + fileErrorText(part));
            bytes += chunk->size();
            if (bytes > ceiling) {
                response.abort();
                throw EngineException(l10n(L10n::engineCouldNotDownload)
                                      + QStringLiteral("%1 > %2 bytes").arg(bytes).arg(ceiling));
            }
            if (length > 0)
                setProgress(double(bytes) / double(length));
            const qint64 elapsed = sample.elapsed();
            if (elapsed >= kSpeedSampleMs) {
                const double instant = double(bytes - sampleBytes) / (elapsed / 1000.0);
                speed = speed != 0 ? 0.6 * speed + 0.4 * instant : instant;
                if (length > 0 && speed > 0)
                    setTimeLeft(std::chrono::seconds(qint64(std::ceil(std::max<qint64>(0, length - bytes) / speed))));
                sample.restart();
                sampleBytes = bytes;
            }
        }
        if (!part.flush())
            throw EngineException(l10n(L10n::engineCouldNotDownload) + fileErrorText(part));
        part.close();
        // The file is run as a program: nothing that the service did not sign gets that far.
        const QByteArray key = publicKey();
        if (key.isEmpty())
            throw EngineException(l10n(L10n::engineNoKey));
        if (signature.isEmpty())
            throw EngineException(l10n(L10n::engineUnsigned));
        if (!verifyEngineSignature(partPath, key, signature))
            throw EngineException(l10n(L10n::engineBadSignature));
        const QString keptSignature = signaturePath(target);
        QFile::remove(keptSignature);
        QFile::remove(target);
        if (!part.rename(target))
            throw EngineException(l10n(L10n::engineCouldNotDownload) + fileErrorText(part));
        // Kept for the check before each start.
        QSaveFile signatureFile(keptSignature);
        const QByteArray signatureText = signature.toBase64();
        if (!signatureFile.open(QIODevice::WriteOnly)
            || signatureFile.write(signatureText) != signatureText.size() || !signatureFile.commit()) {
            QFile::remove(target);
            throw EngineException(l10n(L10n::engineCouldNotDownload) + fileErrorText(signatureFile));
        }
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    } catch (const EngineException &e) {
        failure = e.message();
    } catch (const NetworkException &e) {
        failure = l10n(L10n::engineCouldNotDownload) + e.message().value_or(QString());
        logger().log(e.toString());
    } catch (const std::exception &e) {
        failure = l10n(L10n::engineCouldNotDownload) + l10n(L10n::failureUnexpected);
        logger().log(QStringLiteral("Audio engine download: ") + QString::fromUtf8(e.what()));
    }
    client.close();
    if (failure) {
        part.close();
        QFile::remove(partPath);
        setStage(ProvisionStage::failed);
        setErrorText(failure);
        fireAndForget(ClientErrorReporter::report(QStringLiteral("Audio engine download failed: ") + *failure,
                                                  std::nullopt, false));
        throw EngineException(*failure);
    }
    setProgress(1.0);
    setTimeLeft(std::chrono::seconds(0));
    setStage(ProvisionStage::ready);
    co_return target;
}

QCoro::Task<RunningEngine *> AudioEngineProvisioner::start()
{
    if (RunningEngine *running = m_running.value(EngineKind::stems); running && !running->exited())
        co_return running;
    const auto folder = savedDirectory();
    if (!folder)
        throw EngineException(l10n(L10n::engineNoFolder));
    const QString executable = QDir(*folder).filePath(executableName());
    if (!QFileInfo(executable).isFile())
        throw EngineException(l10n(L10n::engineNotInstalled));
    // Anyone who can write to the folder can put a file there; only the service's signed
    // engine runs. What fails the check goes, so the next attempt downloads a signed one.
    if (const auto refusal = refusalToRun(executable)) {
        QFile::remove(executable);
        QFile::remove(signaturePath(executable));
        logger().log(QStringLiteral("Audio engine not started: its signature does not hold"));
        throw EngineException(*refusal);
    }
    if (RunningEngine *old = m_running.take(EngineKind::stems))
        old->deleteLater();

    const QByteArray token = newEngineToken();
    RunningEngine *engine = co_await launch(*folder, token, false);
    bool healthy = co_await waitForHealth(engine);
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
    const bool exited = engine->exited();
    const int code = engine->exitCode();
    const QString tail = engine->logTail();
    co_await stop(engine);
    engine->deleteLater();
    QString message = exited ? l10n(L10n::engineExited) + QString::number(code)
                             : l10n(L10n::engineNoAnswer);
    if (!tail.isEmpty())
        message += QStringLiteral(".\n") + tail;
    throw EngineException(message);
}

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
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status == 200)
            co_return guard && !engine->exited();
        co_await QCoro::sleepFor(kHealthPause);
    }
    co_return false;
}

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

QCoro::Task<void> AudioEngineProvisioner::stop(RunningEngine *engine)
{
    QProcess *process = engine->process();
    if (process->state() == QProcess::NotRunning)
        co_return;
    process->kill();
    co_await qCoro(process).waitForFinished(5000);
}
