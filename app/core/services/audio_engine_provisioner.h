#pragma once

// Gets the stem engine onto this computer and keeps it running: the folder the user chose,
// the background download, and the engine process on a free loopback port with a fresh token.
// The service's signature travels with the download and is kept beside the executable; the
// file is checked against the signing key before every start, so a file that merely has the
// engine's name is never run. One process-wide instance; the banner and the stems page watch it.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/error/stems_error.h"
#include "core/platform/preference_store.h"

enum class ProvisionStage { idle, downloading, ready, failed };
enum class EngineKind { stems };

// One started engine process and what the client needs to talk to it.
class RunningEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLogLines = 40;

    RunningEngine(QUrl baseUrl, QByteArray token, QObject *parent = nullptr);
    ~RunningEngine() override;

    QProcess *process() const { return m_process; }
    // "http://127.0.0.1:<port>"
    const QUrl &baseUrl() const { return m_baseUrl; }
    const QByteArray &token() const { return m_token; }
    bool exited() const { return m_exited; }
    int exitCode() const { return m_exitCode; }
    const QStringList &log() const { return m_log; }
    QString logTail() const { return m_log.join(QLatin1Char('\n')); }

    void appendOutput(QByteArray &pending, const QByteArray &bytes, bool flush);

private:
    QProcess *m_process;
    QUrl m_baseUrl;
    QByteArray m_token;
    bool m_exited = false;
    int m_exitCode = 0;
    QStringList m_log;
    QByteArray m_pendingOut;
    QByteArray m_pendingErr;
};

class AudioEngineProvisioner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProvisionStage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    static constexpr const char *kDirectoryKey = "audio_engine_dir";
    static constexpr std::chrono::milliseconds kHealthDeadline = std::chrono::minutes(3);

    static AudioEngineProvisioner &instance();
    // Tests start from a fresh instance (a running engine of the old one is stopped).
    static void resetForTests();

    ProvisionStage stage() const { return m_stage; }
    double progress() const { return m_progress; }
    std::optional<std::chrono::seconds> timeLeft() const { return m_timeLeft; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool isDownloading() const { return m_downloading; }

    // Whether this build can check a downloaded engine at all (a key is configured). Without
    // one, nothing is downloaded: a file that could never be started is not worth 200 MB.
    bool canVerifyEngine() const { return !publicKey().isEmpty(); }

    std::optional<QString> savedDirectory() const;
    // The executable and its signature are in the saved folder (checked in full by start()).
    bool isInstalled() const;
    // The folder picker; the interface installs one (this layer cannot show dialogs).
    using DirectoryPicker = std::function<QCoro::Task<std::optional<QString>>()>;
    void setDirectoryPicker(DirectoryPicker picker) { m_picker = std::move(picker); }
    QCoro::Task<std::optional<QString>> pickDirectory();
    void rememberDirectory(const QString &folder);

    // The executable's path once it is in `folder`; a second call while a download runs
    // waits for that same download.
    QCoro::Task<QString> ensureDownloaded(QString folder);
    // The size of the engine the service offers for this system, asked with a HEAD request;
    // none when the service does not answer it with a length.
    QCoro::Task<std::optional<qint64>> offeredSize();
    // The running engine, started when there is none; throws StemsError.
    QCoro::Task<RunningEngine *> start();

    // The engine's file name on this platform and the platform name the service knows.
    static QString executableName();
    // The service's signature of the executable at `executable`, kept beside it (Base64).
    static QString signaturePath(const QString &executable);
    static QString platformName();

    // For tests: where the folder is remembered, how long to wait for health, which key
    // signs the download.
    void setPreferenceStore(PreferenceStore *store) { m_store = store; }
    void setHealthDeadline(std::chrono::milliseconds deadline) { m_healthDeadline = deadline; }
    void setPublicKey(QByteArray key) { m_publicKey = std::move(key); }

Q_SIGNALS:
    void stageChanged(ProvisionStage stage);
    void progressChanged(double progress);
    void timeLeftChanged();
    void errorTextChanged();
    void downloadEnded(const QString &path, const QString &error);

private:
    explicit AudioEngineProvisioner(QObject *parent = nullptr);

    QCoro::Task<QString> download(QString folder);
    // The key downloads and starts are checked against (empty when none is configured).
    QByteArray publicKey() const;
    // Why the executable may not run, or nothing when its kept signature holds for the file
    // as it is now.
    std::optional<StemsError> refusalToRun(const QString &executable) const;
    void setStage(ProvisionStage stage);
    void setProgress(double progress);
    void setTimeLeft(std::optional<std::chrono::seconds> left);
    void setErrorText(std::optional<QString> text);

    QCoro::Task<RunningEngine *> launch(const QString &folder, const QByteArray &token, bool tokenArgument);
    QCoro::Task<bool> waitForHealth(RunningEngine *engine);
    QCoro::Task<bool> tokenRefused(RunningEngine *engine);
    QCoro::Task<void> stop(RunningEngine *engine);

    PreferenceStore *m_store = nullptr;
    std::unique_ptr<PreferenceStore> m_ownStore;
    DirectoryPicker m_picker;
    std::chrono::milliseconds m_healthDeadline = kHealthDeadline;
    std::optional<QByteArray> m_publicKey;

    ProvisionStage m_stage = ProvisionStage::idle;
    double m_progress = 0;
    std::optional<std::chrono::seconds> m_timeLeft;
    std::optional<QString> m_errorText;
    bool m_downloading = false;
    // Why the last download failed, for the callers that waited for it.
    std::optional<StemsError> m_downloadFailure;
    QHash<EngineKind, RunningEngine *> m_running;
};

// The service's signature of an engine file, checked as the file's bytes go by (as they arrive,
// or read from disk in pieces): the signature is Ed25519, by the raw 32-byte public key, of the
// SHA-512 digest of the file, so no check ever holds a whole file in memory.
class EngineSignatureCheck
{
public:
    EngineSignatureCheck(const QByteArray &publicKey, const QByteArray &signature);
    ~EngineSignatureCheck();
    EngineSignatureCheck(const EngineSignatureCheck &) = delete;
    EngineSignatureCheck &operator=(const EngineSignatureCheck &) = delete;

    void update(QByteArrayView piece);
    // Whether the signature holds for the bytes given so far. Ends the check: once only.
    bool holds();

private:
    QByteArray m_publicKey;
    QByteArray m_signature;
    struct evp_md_ctx_st *m_digest = nullptr;
    bool m_failed = false;
};

// The same check of a whole file on disk.
bool verifyEngineSignature(const QString &path, const QByteArray &publicKey, const QByteArray &signature);

// 24 random bytes from the system's secure generator, URL-safe Base64 without "=": 32 characters.
QByteArray newEngineToken();

// A TCP port that was free on 127.0.0.1 a moment ago.
quint16 freeLoopbackPort();
