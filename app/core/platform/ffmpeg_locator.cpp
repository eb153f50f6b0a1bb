/*
 * Picks the FFmpeg path afresh on each call, so a new override counts from the next one. The
 * override is returned without a check that it exists; otherwise the program's folders are
 * searched before the PATH.
 */
#include "core/platform/ffmpeg_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace FfmpegLocator {

namespace {
QString &overridden()
{
    static QString path;
    return path;
}
} // namespace

QString program()
{
    if (!overridden().isEmpty())
        return overridden();
    // The resolved folder: a program started through a link finds what lies beside the real one.
    const QString real = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    // canonicalPath() is empty when the file can't be resolved, hence the skip below.
    for (const QString &folder : {real, QCoreApplication::applicationDirPath()}) {
        if (folder.isEmpty())
            continue;
        for (const char *name : {"ffmpeg.exe", "ffmpeg"}) {
            const QFileInfo beside(QDir(folder).filePath(QLatin1String(name)));
            if (beside.isFile() && beside.isExecutable())
                return beside.absoluteFilePath();
        }
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The result is never empty: with nothing found, the bare name is returned and starting it is
    // what fails.
    return onPath.isEmpty() ? QStringLiteral("ffmpeg") : onPath;
}

void setOverride(const QString &path)
{
    overridden() = path;
}

} // namespace FfmpegLocator
