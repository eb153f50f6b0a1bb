#pragma once

// Doubles and fixtures of the player tests: a recording audio player, a console capture, a
// soundtrack description that arrives at once, and short audio files made with FFmpeg.

#include "core/platform/logger.h"
#include "feature/domain/repositories/soundtrack_repository.h"
#include "feature/presentation/bloc/player/audio_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

class FakeAudioPlayer : public AudioPlayer {
public:
    QStringList calls;
    QList<QUrl> sources;
    State current = State::stopped;
    bool failSeek = false;
    // setSource() throws, as a player does with a file it cannot decode.
    bool refuseSource = false;

    void clearSource() override { calls.append(QStringLiteral("clear")); }
    QCoro::Task<void> setSource(QUrl url) override
    {
        sources.append(url);
        calls.append(QStringLiteral("source"));
        if (refuseSource)
            throw std::runtime_error("no such codec");
        co_return;
    }
    void seek(std::chrono::microseconds position) override
    {
        calls.append(QStringLiteral("seek %1").arg(position.count() / 1000));
        if (failSeek)
            throw std::runtime_error("not seekable");
    }
    void setVolume(double) override {}
    void setPlaybackRate(double) override {}
    State state() const override { return current; }
    void resume() override { calls.append(QStringLiteral("resume")); }
    void pause() override { calls.append(QStringLiteral("pause")); }
    void stop() override { calls.append(QStringLiteral("stop")); }

    void report(State state)
    {
        current = state;
        Q_EMIT stateChanged(state);
    }
};

// Captures console lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        logger().setSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { logger().setSink({}); }
    bool contains(const QString &part) const
    {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    QStringList lines;
};

class ImmediateSoundtrackRepository : public SoundtrackRepository {
public:
    SoundtrackEntity answer;
    QCoro::Task<Outcome<SoundtrackEntity>> getSoundtrack(int) override { co_return answer; }
};

inline QString binDir()
{
    const QString dir = qEnvironmentVariable("KORVALUNE_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

// A mono sine tone of `seconds` in the format the extension names.
inline bool makeTone(const QString &path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// The duration of an audio file in seconds by ffprobe; negative when it is not one.
inline double probeSeconds(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    const double value = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? value : -1;
}

// A stereo 48 kHz fixture of `seconds` whose every frame differs from its neighbours (two
// sawtooth ramps of unrelated periods), so a cut shifted by one frame cannot pass for exact.
inline bool makeRamp(const QString &path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=exprs=0.9*(mod(n\\,4801)/2400.5-1)|"
                                 "0.9*(mod(n\\,1237)/618.5-1):s=48000:d=%1")
                      .arg(seconds),
                  path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// The audio of a file decoded to interleaved 16-bit frames, as FFmpeg gives them.
inline QByteArray decodeFrames(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-c:a"),
                  QStringLiteral("pcm_s16le"), QStringLiteral("-")});
    QByteArray out;
    while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.bytesAvailable() > 0) {
        ffmpeg.waitForReadyRead(1000);
        out += ffmpeg.readAllStandardOutput();
        if (ffmpeg.state() == QProcess::NotRunning && ffmpeg.bytesAvailable() == 0)
            break;
    }
    ffmpeg.waitForFinished(60000);
    out += ffmpeg.readAllStandardOutput();
    return ffmpeg.exitCode() == 0 ? out : QByteArray();
}

// The largest difference between two runs of 16-bit samples of equal length; -1 when the
// lengths differ.
inline int largestSampleDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return -1;
    const auto *x = reinterpret_cast<const qint16 *>(a.constData());
    const auto *y = reinterpret_cast<const qint16 *>(b.constData());
    int largest = 0;
    for (qsizetype i = 0; i < a.size() / 2; ++i)
        largest = std::max(largest, std::abs(int(x[i]) - int(y[i])));
    return largest;
}

// A file's tags as ffprobe reads them back (the container's and the first stream's).
inline QJsonObject probeTags(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                 QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"),
                 path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    const QJsonObject doc = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    QJsonObject tags = doc.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    const QJsonObject stream = doc.value(QStringLiteral("streams")).toArray().at(0).toObject();
    const QJsonObject streamTags = stream.value(QStringLiteral("tags")).toObject();
    for (auto it = streamTags.begin(); it != streamTags.end(); ++it)
        tags.insert(it.key().toLower(), it.value());
    // Keys in lower case, whatever the container spells them.
    QJsonObject lower;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return lower;
}

// The description of a WAV file's broadcast extension ("bext" chunk): its first 256 bytes, up
// to the first zero; empty without one.
inline QByteArray bextDescription(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64 * 1024);
    const qsizetype at = head.indexOf("bext");
    if (at < 0)
        return {};
    const QByteArray text = head.mid(at + 8, 256);
    const qsizetype end = text.indexOf('\0');
    return end < 0 ? text : text.left(end);
}
