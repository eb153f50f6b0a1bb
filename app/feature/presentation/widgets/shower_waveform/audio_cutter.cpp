/*
 * Cuts a range out of a local audio track with an external ffmpeg process, copies the track to a
 * folder, and holds the download and readiness state that a view watches. The setters signal real
 * changes only and go quiet after dispose. cutAudio is a coroutine that may outlive this object or
 * be overtaken by a newer call, so it checks both after its waits before publishing a path.
 * createSnippet works synchronously and independently of any cut.
 */
#include "feature/presentation/widgets/shower_waveform/audio_cutter.h"

#include "core/error/file_write_error.h"
#include "core/platform/file_error_text.h"
#include "core/platform/logger.h"
#include "feature/presentation/widgets/shower_waveform/player_texts.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>

namespace {
// One path for the whole process, shared by all cutters; empty means no override.
QString &ffmpegOverride()
{
    static QString path;
    return path;
}
} // namespace

AudioCutter::AudioCutter(QString trackPath, qint64 durationMs, QString ext, QString fileName,
                         QObject *parent)
    : QObject(parent)
    , m_trackPath(std::move(trackPath))
    , m_durationMs(durationMs)
    , m_ext(PlayerTexts::audioExtension(ext))
    , m_fileName(std::move(fileName))
{
}

void AudioCutter::setTrackReady(bool ready)
{
    // This guard recurs in each setter: a disposed cutter keeps its last values, and setting an
    // equal value emits nothing, so listeners are not woken for nothing.
    if (m_isDisposed || m_isTrackReady == ready)
        return;
    m_isTrackReady = ready;
    Q_EMIT trackReadyChanged(ready);
}

void AudioCutter::setDownloadProgress(double progress)
{
    if (m_isDisposed || m_downloadProgress == progress)
        return;
    m_downloadProgress = progress;
    Q_EMIT downloadChanged();
}

void AudioCutter::setDownloadedBytes(qint64 bytes)
{
    // Progress, bytes and remaining time share one signal, so a listener has to read all three
    // again.
    if (m_isDisposed || m_downloadedBytes == bytes)
        return;
    m_downloadedBytes = bytes;
    Q_EMIT downloadChanged();
}

void AudioCutter::setDownloadEta(std::optional<std::chrono::seconds> eta)
{
    if (m_isDisposed || m_downloadEta == eta)
        return;
    m_downloadEta = eta;
    Q_EMIT downloadChanged();
}

void AudioCutter::setDownloadFailed(bool failed)
{
    if (m_isDisposed || m_downloadFailed == failed)
        return;
    m_downloadFailed = failed;
    Q_EMIT downloadFailedChanged(failed);
}

void AudioCutter::setCutReady(bool ready)
{
    if (m_isDisposed || m_isCutReady == ready)
        return;
    m_isCutReady = ready;
    Q_EMIT cutReadyChanged(ready);
}

QString AudioCutter::ffmpegPath()
{
    if (!ffmpegOverride().isEmpty())
        return ffmpegOverride();
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    // canonicalPath resolves symbolic links, so an application started through a link still finds
    // the ffmpeg beside the real executable. It is empty when the file cannot be resolved, and the
    // plain application directory is used then.
    const QString dir = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    return QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir).filePath(name);
}

void AudioCutter::setFfmpegPathOverride(const QString &path)
{
    ffmpegOverride() = path;
}

QCoro::Task<void> AudioCutter::cutAudio(Micros start, Micros end)
{
    // Equal points pass this check. The exception is kept in the task and reaches the caller when
    // the task is awaited.
    if (end < start)
        throw std::invalid_argument("The starting point cannot be greater than the ending point");
    // Each call takes the next number and compares it after the process ends. If call 1 is still
    // running when call 2 starts, the member holds 2, and call 1 drops its result.
    const int request = ++m_cutRequestId;
    setCutReady(false);

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the temporary folder " + folder.toStdString());
    const QString output =
        QDir(folder).filePath(PlayerTexts::cutFileName(m_trackPath, start, end, m_ext));
    // Creating the file first shows that the place is writable before a process is started. An
    // existing file is left for ffmpeg to overwrite.
    if (!QFileInfo::exists(output)) {
        QFile create(output);
        if (!create.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot create " + output.toStdString() + ": "
                                     + create.errorString().toStdString());
    }

    const QString program = ffmpegPath();
    // The output exists by now, so "-y" is needed to keep ffmpeg from asking about overwriting.
    // "-ss" and "-to" stand after the input, so both are positions in the track and the second is
    // not a length: 10 s and 25 s give a 15 s piece. "-vn" leaves out video streams such as cover
    // art, and "copy" keeps the audio without encoding it again.
    const QStringList arguments{QStringLiteral("-y"),
                                QStringLiteral("-i"),
                                m_trackPath,
                                QStringLiteral("-vn"),
                                QStringLiteral("-ss"),
                                PlayerTexts::ffmpegTime(start),
                                QStringLiteral("-to"),
                                PlayerTexts::ffmpegTime(end),
                                QStringLiteral("-acodec"),
                                QStringLiteral("copy"),
                                output};
    // Taken before the first wait, because the cutter can be destroyed while the process runs.
    QPointer<AudioCutter> self(this);
    try {
        logger().log(QStringLiteral("FFmpeg path: ") + program);
        logger().log(QStringLiteral("FFmpeg args: ") + arguments.join(QLatin1Char(' ')));
        if (!QFileInfo(program).isExecutable())
            throw std::runtime_error("FFmpeg not found at " + program.toStdString());
        // The process lives in the coroutine's frame, not in the cutter, so it stays valid across
        // the waits even if the cutter goes.
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const bool started = co_await qCoro(process).start();
        if (!started)
            throw std::runtime_error(process.errorString().toStdString());
        // -1 switches off the time limit, so a long track is not cut short.
        co_await qCoro(process).waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit)
            throw std::runtime_error("FFmpeg crashed: " + process.errorString().toStdString());
        const int exitCode = process.exitCode();
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        logger().log(QStringLiteral("Exit code: ") + QString::number(exitCode));
        logger().log(QStringLiteral("Stdout: ") + out);
        logger().log(QStringLiteral("Stderr: ") + err);
        // Up to here nothing after the waits has used a member. From here on members are read, so
        // the object must still exist.
        if (!self)
            co_return;
        // Checked before the exit code, so a non-zero code from an overtaken call is not reported
        // as an error.
        if (m_cutRequestId != request) {
            logger().log(QStringLiteral("Discarding stale cut result for request %1 (current is %2)")
                             .arg(request)
                             .arg(m_cutRequestId));
            co_return;
        }
        if (exitCode != 0)
            throw std::runtime_error(QStringLiteral("FFmpeg failed with exit code %1: %2")
                                         .arg(exitCode)
                                         .arg(err)
                                         .toStdString());
        // setCutReady checks this itself, but the two paths below are assigned directly and need
        // the check here.
        if (m_isDisposed)
            co_return;
        // The paths are set before the signal, so a listener reacting to it already finds the new
        // file.
        m_fileCut = output;
        m_cutPath = output;
        setCutReady(true);
        logger().log(QStringLiteral("Output file path: ") + output);
        logger().log(QStringLiteral("Output file size: %1 bytes").arg(QFileInfo(output).size()));
    } catch (const std::exception &error) {
        // Logged here and passed on, so the caller still has to handle it. Errors raised before
        // the try block reach the caller without this log entry.
        logger().log(QStringLiteral("Error during audio cutting: ") + QString::fromUtf8(error.what()));
        throw;
    }
}

// Copies the whole track, not the result of cutAudio, and returns the final path. Failures come as
// FileWriteError with a readable reason.
QString AudioCutter::createSnippet(const QString &folder) const
{
    logger().log(QStringLiteral("Download folder: ") + folder);
    // QDir takes an empty path as the current directory, so an empty folder is refused before a
    // path is built from it.
    if (folder.isEmpty())
        throw FileWriteError(folder, fileErrorText(QFileDevice::OpenError));
    QString name = m_fileName;
    // The case is ignored: if m_ext is ".mp3", "Rain.MP3" stays as it is and "Rain" becomes
    // "Rain.mp3".
    if (!name.endsWith(m_ext, Qt::CaseInsensitive))
        name += m_ext;
    const QString target = QDir(folder).filePath(name);
    if (!QDir().mkpath(folder))
        throw FileWriteError(folder, fileErrorText(QFileDevice::OpenError));
    // Written beside the target and moved over it, so an interrupted copy never takes the
    // final name.
    const QString partial = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a partial file left by an interrupted run would make this
    // copy fail.
    QFile::remove(partial);
    QFile track(m_trackPath);
    if (!track.copy(partial))
        throw FileWriteError(target, fileErrorText(track));
    // QFile::rename does not replace an existing file either, so an earlier copy has to go first.
    // This happens after the new data is completely written.
    QFile::remove(target);
    QFile written(partial);
    if (!written.rename(target)) {
        const QString reason = fileErrorText(written);
        // A failed move leaves no partial file in the user's folder.
        QFile::remove(partial);
        throw FileWriteError(target, reason);
    }
    return target;
}

void AudioCutter::dispose()
{
    // The flag also holds back a cut still in progress: its process is not stopped, but its result
    // is not published.
    m_isDisposed = true;
    // Whoever still watches this cutter hears nothing more from it.
    disconnect(this, nullptr, nullptr, nullptr);
}
