#include "audio_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString ffmpegProgram()
{
    const QString fromEnv = qEnvironmentVariable("KORVALUNE_FFMPEG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    for (const char *name : {"ffmpeg", "ffmpeg.exe"}) {
        const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name)));
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return onPath.isEmpty() ? QStringLiteral("ffmpeg") : onPath;
}

namespace {

std::optional<PcmAudio> runDecoder(const QString &path, bool toStereo, QString *error)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-i"), path,
                     QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn")};
    if (toStereo)
        args << QStringLiteral("-ac") << QStringLiteral("2");
    args << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le") << QStringLiteral("-f")
         << QStringLiteral("wav") << QStringLiteral("-");
    QProcess process;
    process.start(ffmpegProgram(), args);
    if (!process.waitForStarted(-1)) {
        *error = QStringLiteral("ffmpeg did not start: ") + process.errorString();
        return std::nullopt;
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg: ") +
                 QString::fromUtf8(process.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    QString wavError;
    auto audio = readWav(output, &wavError);
    if (!audio)
        *error = QStringLiteral("decoded audio unreadable: ") + wavError;
    return audio;
}

} // namespace

std::optional<PcmAudio> decodeAudio(const QString &path, QString *error)
{
    auto audio = runDecoder(path, false, error);
    if (audio && audio->channels > 2)
        audio = runDecoder(path, true, error);
    return audio;
}
