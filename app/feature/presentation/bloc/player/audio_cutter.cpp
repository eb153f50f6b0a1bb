#include "feature/presentation/bloc/player/audio_cutter.h"

#include "core/audio/growing_file.h"
#include "core/error/file_write_error.h"
#include "core/platform/ffmpeg_locator.h"
#include "core/platform/file_error_text.h"
#include "core/platform/file_names.h"
#include "core/platform/logger.h"
#include "feature/presentation/bloc/player/player_texts.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <stdexcept>

AudioCutter::AudioCutter(QString trackPath, qint64 durationMs, QString ext, QString fileName,
                         QObject *parent)
    : QObject(parent)
    , m_trackPath(std::move(trackPath))
    , m_durationMs(durationMs)
    , m_ext(PlayerTexts::audioExtension(ext))
    , m_fileName(std::move(fileName))
{
    m_pins.add(m_trackPath);
    m_pins.add(m_trackPath + QStringLiteral(".part"));
}

void AudioCutter::setTrackReady(bool ready)
{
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
    return FfmpegLocator::program();
}

void AudioCutter::setFfmpegPathOverride(const QString &path)
{
    FfmpegLocator::setOverride(path);
}

QString AudioCutter::cutExtension(Micros length)
{
    // WAV is what every editing program imports without asking; past twenty minutes a clip is
    // hundreds of megabytes as WAV and half that as FLAC, equally lossless, and a WAV of a long
    // multichannel source would also run into the 4 GiB a RIFF size field can say.
    return length >= kFlacFrom ? QStringLiteral(".flac") : QStringLiteral(".wav");
}

namespace {

Micros wholeMs(Micros time)
{
    return Micros(((std::max<qint64>(0, time.count()) + 500) / 1000) * 1000);
}

QString seconds(Micros time)
{
    const qint64 ms = time.count() / 1000;
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QStringList AudioCutter::cutArguments(Micros start, Micros end, const QString &output) const
{
    const bool flac = cutExtension(end - start) == QLatin1String(".flac");
    // Decoded and trimmed by samples: the first asetpts counts time from the first decoded
    // sample (as the player does), so the trim starts and ends on the selection's frames
    // whatever the source's packets or start time; a copied stream could only cut at packets.
    const QString filter = QStringLiteral("asetpts=N/SR/TB,atrim=start=%1:end=%2,asetpts=N/SR/TB")
                               .arg(seconds(start), seconds(end));
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-i"), m_trackPath,
                     QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn"),
                     // The source's own tags describe the whole track, not this clip.
                     QStringLiteral("-map_metadata"), QStringLiteral("-1"),
                     QStringLiteral("-af"), filter};
    // 24-bit PCM holds a 16- or 24-bit source exactly and a decoded lossy one far below hearing.
    if (flac)
        args << QStringLiteral("-c:a") << QStringLiteral("flac") << QStringLiteral("-sample_fmt")
             << QStringLiteral("s32") << QStringLiteral("-bits_per_raw_sample")
             << QStringLiteral("24");
    else
        args << QStringLiteral("-c:a") << QStringLiteral("pcm_s24le");
    const ClipSource &src = m_source;
    QStringList summary;
    if (!src.title.isEmpty())
        summary << src.title;
    if (!src.library.isEmpty())
        summary << src.library;
    if (src.trackId > 0)
        summary << QStringLiteral("track %1").arg(src.trackId);
    if (!src.link.isEmpty())
        summary << src.link;
    const auto tag = [&args](const QString &key, const QString &value) {
        if (!value.isEmpty())
            args << QStringLiteral("-metadata") << key + QLatin1Char('=') + value;
    };
    tag(QStringLiteral("title"), src.title);
    tag(QStringLiteral("album"), src.library);
    tag(QStringLiteral("comment"), summary.join(QStringLiteral(" | ")));
    tag(QStringLiteral("copyright"), src.licence);
    if (flac) {
        // Vorbis comments take any field name: each fact gets its own.
        tag(QStringLiteral("LIBRARY"), src.library);
        if (src.trackId > 0)
            tag(QStringLiteral("TRACK_ID"), QString::number(src.trackId));
        tag(QStringLiteral("SOURCE_URL"), src.link);
        tag(QStringLiteral("LICENSE"), src.licence);
        args << QStringLiteral("-f") << QStringLiteral("flac");
    } else {
        // The broadcast extension's description is what editing programs show for a clip;
        // it holds 256 characters.
        tag(QStringLiteral("description"), summary.join(QStringLiteral(" | ")).left(256));
        args << QStringLiteral("-write_bext") << QStringLiteral("1") << QStringLiteral("-f")
             << QStringLiteral("wav");
    }
    args << output;
    return args;
}

QCoro::Task<void> AudioCutter::cutAudio(Micros start, Micros end)
{
    if (end < start)
        throw std::invalid_argument("The starting point cannot be greater than the ending point");
    const int request = ++m_cutRequestId;
    setCutReady(false);

    // The name says the selection to the millisecond; the audio is cut to that same
    // millisecond, so one name always holds one clip.
    const Micros from = wholeMs(start);
    const Micros to = wholeMs(end);
    const QString output = QDir(ClientCache::folder(ClientCache::Area::cuts))
                               .filePath(PlayerTexts::cutFileName(m_trackPath, from, to,
                                                                  cutExtension(to - from)));
    m_pins.add(output);

    QPointer<AudioCutter> self(this);
    try {
        // A clip once made may already sit in an editing project: it is reused, never rewritten.
        if (QFileInfo(output).size() <= 0) {
            // Its own name per run and request: two cuts of one selection never share a file.
            const QString partial = output
                                    + QStringLiteral(".%1-%2.part")
                                          .arg(QCoreApplication::applicationPid())
                                          .arg(request);
            QFile::remove(partial);
            const QString program = ffmpegPath();
            const QStringList arguments = cutArguments(from, to, partial);
            logger().log(QStringLiteral("FFmpeg path: ") + program);
            logger().log(QStringLiteral("FFmpeg args: ") + arguments.join(QLatin1Char(' ')));
            if (!QFileInfo(program).isExecutable())
                throw std::runtime_error("FFmpeg not found at " + program.toStdString());
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            process.setProcessChannelMode(QProcess::SeparateChannels);
            const bool started = co_await qCoro(process).start();
            if (!started)
                throw std::runtime_error(process.errorString().toStdString());
            co_await qCoro(process).waitForFinished(-1);
            const bool crashed = process.exitStatus() != QProcess::NormalExit;
            const int exitCode = process.exitCode();
            const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
            const QString err = QString::fromLocal8Bit(process.readAllStandardError());
            logger().log(QStringLiteral("Exit code: ") + QString::number(exitCode));
            logger().log(QStringLiteral("Stdout: ") + out);
            logger().log(QStringLiteral("Stderr: ") + err);
            if (crashed || exitCode != 0 || QFileInfo(partial).size() <= 0) {
                QFile::remove(partial);
                if (self && m_cutRequestId == request) {
                    if (crashed)
                        throw std::runtime_error("FFmpeg crashed: "
                                                 + process.errorString().toStdString());
                    throw std::runtime_error(QStringLiteral("FFmpeg failed with exit code %1: %2")
                                                 .arg(exitCode)
                                                 .arg(err)
                                                 .toStdString());
                }
            } else if (!QFile::rename(partial, output)) {
                // Another cut of the same selection got there first: its file is the clip.
                QFile::remove(partial);
                if (QFileInfo(output).size() <= 0)
                    throw std::runtime_error("cannot name the cut " + output.toStdString());
            }
        }
        if (!self)
            co_return;
        if (m_cutRequestId != request) {
            logger().log(QStringLiteral("Discarding stale cut result for request %1 (current is %2)")
                             .arg(request)
                             .arg(m_cutRequestId));
            co_return;
        }
        if (m_isDisposed)
            co_return;
        m_fileCut = output;
        m_cutPath = output;
        setCutReady(true);
        logger().log(QStringLiteral("Output file path: ") + output);
        logger().log(QStringLiteral("Output file size: %1 bytes").arg(QFileInfo(output).size()));
    } catch (const std::exception &error) {
        logger().log(QStringLiteral("Error during audio cutting: ") + QString::fromUtf8(error.what()));
        throw;
    }
}

QString AudioCutter::createSnippet(const QString &folder) const
{
    logger().log(QStringLiteral("Download folder: ") + folder);
    if (folder.isEmpty())
        throw FileWriteError(folder, fileErrorText(QFileDevice::OpenError));
    QString name = m_fileName;
    if (!name.endsWith(m_ext, Qt::CaseInsensitive))
        name += m_ext;
    if (!QDir().mkpath(folder))
        throw FileWriteError(folder, fileErrorText(QFileDevice::OpenError));
    // A track downloaded before keeps its file: this copy takes the next free name.
    return FileNames::copyToFreeName(m_trackPath, QDir(folder).filePath(name));
}

void AudioCutter::requestRetry()
{
    if (!m_isDisposed)
        Q_EMIT retryRequested();
}

void AudioCutter::dispose()
{
    m_isDisposed = true;
    m_pins.clear();
    // Whoever still watches this cutter hears nothing more from it.
    disconnect(this, nullptr, nullptr, nullptr);
}

void AudioCutter::feed(std::shared_ptr<GrowingFile> file)
{
    const auto update = [this, file] {
        file->setAvailable(downloadedBytes());
        if (downloadFailed())
            file->fail(QStringLiteral("the edit copy download failed"));
        else if (isTrackReady())
            file->finish();
    };
    connect(this, &AudioCutter::downloadChanged, this, update);
    connect(this, &AudioCutter::trackReadyChanged, this, update);
    connect(this, &AudioCutter::downloadFailedChanged, this, update);
}
