/*
 * Walks the cache folder to total its file sizes or to delete what is not pinned. ourFiles()
 * supplies the list for both cacheSize() and clearFolder(), and clearCache() wraps the latter in a
 * temporary pin on the hand-out record. Both cache tasks report a std::exception in the background
 * and answer 0, so 0 can mean an empty cache or a failed run.
 */
#include "core/services/temp_files_janitor.h"

#include "core/platform/async_task.h"
#include "core/platform/client_cache.h"
#include "core/services/client_error_reporter.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

QStringList TempFilesJanitor::ourFiles(const QString &folder)
{
    QDir dir(folder);
    // A folder that does not exist yet counts as empty; one that exists but cannot be read is an
    // error.
    if (!dir.exists())
        return {};
    if (!QFileInfo(folder).isReadable())
        throw std::runtime_error("cannot list " + folder.toStdString());
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // A link is not followed: what it points to may be anybody's.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        out.append(entry.absoluteFilePath());
    }
    return out;
}

qint64 TempFilesJanitor::clearFolder(const QString &folder)
{
    qint64 total = 0;
    // ourFiles() finishes its walk before the first removal, so deleting never disturbs a running
    // iterator.
    for (const QString &path : ourFiles(folder)) {
        if (ClientCache::isPinned(path))
            continue;
        const QFileInfo info(path);
        // The size is read before the removal, since afterwards there is no file to measure, and
        // it counts only if the removal succeeds.
        const qint64 size = info.size();
        if (QFile::remove(path))
            total += size;
    }
    // Folders left empty (those of earlier drags) go too, deepest first; the folder itself stays.
    QStringList folders;
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (!entry.isSymLink())
            folders.append(entry.absoluteFilePath());
    }
    // A folder's absolute path is longer than its parent's, so sorting by falling length puts
    // /c/a/b before /c/a, and the parent can already be empty when its turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // rmdir() refuses a folder that still has content, so one that holds a pinned file stays.
    for (const QString &path : folders)
        QDir().rmdir(path);
    return total;
}

QCoro::Task<qint64> TempFilesJanitor::cacheSize()
{
    try {
        qint64 total = 0;
        for (const QString &path : ourFiles(ClientCache::root()))
            total += QFileInfo(path).size();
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
        // The record of handed-out files outlives the cleaning for the files it keeps.
        ClientCache::pin(ClientCache::handedOutList());
        qint64 freed = 0;
        try {
            freed = clearFolder(ClientCache::root());
        } catch (...) {
            // The pin is released on this path too, before the outer handler turns the exception
            // into a report.
            ClientCache::unpin(ClientCache::handedOutList());
            throw;
        }
        ClientCache::unpin(ClientCache::handedOutList());
        ClientCache::pruneHandedOut();
        co_return freed;
    } catch (const std::exception &error) {
        fireAndForget(ClientErrorReporter::report(
            QStringLiteral("Cache clear failed: ") + QString::fromUtf8(error.what())));
        co_return 0;
    }
}

QCoro::Task<int> TempFilesJanitor::handedOutCount()
{
    int count = 0;
    for (const QString &path : ClientCache::handedOut()) {
        if (!ClientCache::isPinned(path))
            ++count;
    }
    co_return count;
}

QString TempFilesJanitor::formatBytes(qint64 bytes)
{
    const auto withUnit = [](const QString &number, L10n::Key unit) -> QString {
        return number + QLatin1Char(' ') + l10n(unit);
    };
    // Units step by 1024, largest first: 1610612736 bytes shows 1.5 in gigabytes, 5242880 shows 5
    // in megabytes, and 1023 stays in bytes.
    if (bytes >= 1073741824)
        return withUnit(QString::number(double(bytes) / 1073741824.0, 'f', 1), L10n::unitGigabytes);
    if (bytes >= 1048576)
        return withUnit(QString::number(double(bytes) / 1048576.0, 'f', 0), L10n::unitMegabytes);
    if (bytes < 1024)
        return withUnit(QString::number(bytes), L10n::unitBytes);
    return withUnit(QString::number(double(bytes) / 1024.0, 'f', 0), L10n::unitKilobytes);
}
