#include "core/platform/file_names.h"

#include "core/error/file_write_error.h"
#include "core/platform/atomic_file_writer.h"
#include "core/platform/file_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FileNames {

QString sanitize(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        if (c.unicode() < 32 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

namespace {

// "name (n).ext" of "name.ext"; a leading dot is part of the name, not an extension.
QString numbered(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

} // namespace

QString freePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(numbered(name, n));
    return candidate;
}

QString moveToFreeName(const QString &from, const QString &wanted)
{
    const QFileInfo target(wanted);
    const QString folder = target.absolutePath();
    // QFile::rename never replaces an existing file; a name taken between the look and the
    // move is passed over for the next one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString candidate = freePath(folder, target.fileName());
        QFile file(from);
        if (file.rename(candidate))
            return candidate;
        if (!QFileInfo::exists(candidate))
            throw FileWriteError(wanted, fileErrorText(file));
    }
    throw FileWriteError(wanted, fileErrorText(QFileDevice::RenameError));
}

QString copyToFreeName(const QString &from, const QString &wanted)
{
    return AtomicFileWriter::copy(from, wanted, AtomicFileWriter::Naming::keepOthers);
}

} // namespace FileNames
