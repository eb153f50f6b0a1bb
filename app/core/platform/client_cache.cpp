#include "core/platform/client_cache.h"

#include "core/error/file_write_error.h"
#include "core/platform/atomic_file_writer.h"
#include "core/platform/file_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace {

QHash<QString, int> &pins()
{
    static QHash<QString, int> counts;
    return counts;
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString areaName(ClientCache::Area area)
{
    switch (area) {
    case ClientCache::Area::tracks:
        return QStringLiteral("tracks");
    case ClientCache::Area::cuts:
        return QStringLiteral("cuts");
    case ClientCache::Area::dragOut:
        return QStringLiteral("drag-out");
    case ClientCache::Area::stems:
        return QStringLiteral("stems");
    }
    return QStringLiteral("other");
}

} // namespace

QString ClientCache::root()
{
    // A folder of its own inside the cache location: Qt or a later version of the program may
    // keep other things beside it, and those are not the cleaning's to delete.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("files"));
}

QString ClientCache::folder(Area area)
{
    const QString path = QDir(root()).filePath(areaName(area));
    if (!QDir().mkpath(path))
        throw FileWriteError(path, fileErrorText(QFileDevice::OpenError));
    return path;
}

void ClientCache::pin(const QString &path)
{
    if (!path.isEmpty())
        ++pins()[normalised(path)];
}

void ClientCache::unpin(const QString &path)
{
    const QString key = normalised(path);
    auto it = pins().find(key);
    if (it == pins().end())
        return;
    if (--it.value() <= 0)
        pins().erase(it);
}

bool ClientCache::isPinned(const QString &path)
{
    const QString key = normalised(path);
    if (pins().contains(key))
        return true;
    // A file offered by drag lives in a folder named after the file it was made of
    // (offerAs), and stays as long as that file is in use: the current selection's offer
    // is not made again on the next drag while a program may still hold it.
    const QString offers = normalised(QDir(root()).filePath(areaName(Area::dragOut))) + u'/';
    if (!key.startsWith(offers))
        return false;
    const QString below = key.mid(offers.size());
    const qsizetype slash = below.indexOf(u'/');
    if (slash <= 0)
        return false;
    const QString source = below.left(slash);
    for (auto it = pins().cbegin(); it != pins().cend(); ++it) {
        if (QFileInfo(it.key()).fileName() == source)
            return true;
    }
    return false;
}

QString ClientCache::offerAs(const QString &file, const QString &name)
{
    const QFileInfo source(file);
    if (!source.isFile() || name.isEmpty() || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name == QLatin1String("..")) {
        return {};
    }
    QString own;
    try {
        own = QDir(folder(Area::dragOut)).filePath(source.fileName());
    } catch (const FileWriteError &) {
        return {};
    }
    if (!QDir().mkpath(own))
        return {};
    const QString offered = QDir(own).filePath(name);
    const QFileInfo existing(offered);
    if (!(existing.isFile() && existing.size() == source.size())) {
        // A half-made file under the name is ours to replace; a whole one never is.
        if (existing.exists())
            QFile::remove(offered);
        std::error_code error;
        std::filesystem::create_hard_link(std::filesystem::path(file.toStdU16String()),
                                          std::filesystem::path(offered.toStdU16String()), error);
        if (error) {
            try {
                AtomicFileWriter::copy(file, offered, AtomicFileWriter::Naming::replace);
            } catch (const FileWriteError &) {
                return {};
            }
        }
    }
    recordHandedOut(offered);
    return offered;
}

QString ClientCache::handedOutList()
{
    return QDir(root()).filePath(QStringLiteral("handed-out.list"));
}

void ClientCache::recordHandedOut(const QString &path)
{
    const QString file = normalised(path);
    if (handedOut().contains(file))
        return;
    QDir().mkpath(root());
    QFile list(handedOutList());
    // Losing this record costs only the count a later cleaning shows, never a file.
    if (list.open(QIODevice::Append | QIODevice::Text))
        list.write(file.toUtf8() + '\n');
}

QStringList ClientCache::handedOut()
{
    QFile list(handedOutList());
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList out;
    const QString inside = normalised(root()) + QLatin1Char('/');
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.trimmed());
        // Only files of our own folder are counted, whatever the list was made to say.
        if (!path.startsWith(inside) || out.contains(path))
            continue;
        if (QFileInfo(path).isFile())
            out.append(path);
    }
    return out;
}

void ClientCache::pruneHandedOut()
{
    const QStringList still = handedOut();
    if (still.isEmpty()) {
        QFile::remove(handedOutList());
        return;
    }
    try {
        AtomicFileWriter list(handedOutList());
        list.open();
        list.write(QByteArray(still.join(QLatin1Char('\n')).toUtf8() + '\n'));
        list.commit();
    } catch (const FileWriteError &) {
        // The list is kept as it was and pruned again next time.
    }
}

void CachePins::add(const QString &path)
{
    if (path.isEmpty() || m_paths.contains(path))
        return;
    m_paths.insert(path);
    ClientCache::pin(path);
}

void CachePins::clear()
{
    for (const QString &path : std::as_const(m_paths))
        ClientCache::unpin(path);
    m_paths.clear();
}
