#pragma once

// Doubles and fixtures of the player tests: a recording audio player, a console capture, a
// soundtrack description that arrives at once, and short audio files made with FFmpeg.

#include "core/platform/logger.h"
#include "feature/domain/repositories/soundtrack_repository.h"
#include "feature/presentation/widgets/shower_waveform/audio_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTest>

class FakeAudioPlayer : public AudioPlayer {
public:
    QStringList calls;
    QList<QUrl> sources;
    State current = State::stopped;
    bool failSeek = false;

    void clearSource() override { calls.append(QStringLiteral("clear")); }
    QCoro::Task<void> setSource(QUrl url) override
    {
        sources.append(url);
        calls.append(QStringLiteral("source"));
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
