#include "core/services/temp_files_janitor.h"

#include "core/platform/async_task.h"
#include "core/services/client_error_reporter.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>

namespace {
QString tempFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}
} // namespace

bool TempFilesJanitor::isOurs(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    static const QRegularExpression fragment(
        QStringLiteral("_\\d{2}-\\d{2}-\\d{2}-\\d{2}\\.[A-Za-z0-9]+$"));
    static const QStringList audio{QStringLiteral(".mp3"),  QStringLiteral(".wav"),
                                   QStringLiteral(".aiff"), QStringLiteral(".aif"),
                                   QStringLiteral(".m4a"),  QStringLiteral(".flac"),
                                   QStringLiteral(".ogg")};
    if (fileName.endsWith(QStringLiteral(".part")) || fragment.match(fileName).hasMatch())
        return true;
    for (const QString &ext : audio) {
        if (fileName.endsWith(ext))
            return true;
    }
    return false;
}

QStringList TempFilesJanitor::ourFiles(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    if (!QFileInfo(folder).isReadable())
        throw std::runtime_error("cannot list " + folder.toStdString());
    QStringList out;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Links are not followed: a link to a file elsewhere is not ours to measure or delete.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        if (isOurs(entry.fileName()))
            out.append(entry.absoluteFilePath());
    }
    return out;
}

QCoro::Task<qint64> TempFilesJanitor::cacheSize()
{
    try {
        qint64 total = 0;
        for (const QString &path : ourFiles(tempFolder())) {
            const QFileInfo info(path);
            if (info.exists())
                total += info.size();
        }
        co_return total;
    } catch (const std::exception &error) {
        fireAndForget(ClientErrorReporter::report(
            QStringLiteral("Cache size check failed: ") + QString::fromUtf8(error.what())));
        co_return 0;
    }
}

QCoro::Task<qint64> TempFilesJanitor::clearCache()
{
    try {
        qint64 total = 0;
        for (const QString &path : ourFiles(tempFolder())) {
            const QFileInfo info(path);
            if (!info.exists())
                continue;
            const qint64 size = info.size();
            if (QFile::remove(path))
                total += size;
        }
        co_return total;
    } catch (const std::exception &error) {
        fireAndForget(ClientErrorReporter::report(
            QStringLiteral("Cache clear failed: ") + QString::fromUtf8(error.what())));
        co_return 0;
    }
}

QString TempFilesJanitor::formatBytes(qint64 bytes)
{
    const auto withUnit = [](const QString &number, L10n::Key unit) -> QString {
        return number + QLatin1Char(' ') + l10n(unit);
    };
    if (bytes >= 1073741824)
        return withUnit(QString::number(double(bytes) / 1073741824.0, 'f', 1), L10n::unitGigabytes);
    if (bytes >= 1048576)
        return withUnit(QString::number(double(bytes) / 1048576.0, 'f', 0), L10n::unitMegabytes);
    if (bytes < 1024)
        return withUnit(QString::number(bytes), L10n::unitBytes);
    return withUnit(QString::number(double(bytes) / 1024.0, 'f', 0), L10n::unitKilobytes);
}
