/*
 * Builds file names that can be used on disk and puts finished files under names not yet taken.
 * Titles are cleaned as plain text, without touching the disk; the free-name search looks at the
 * disk, and the move repeats that search when its choice is taken meanwhile. Copies leave the same
 * duty to AtomicFileWriter.
 */
#include "core/platform/file_names.h"

#include "core/error/file_write_error.h"
#include "core/platform/atomic_file_writer.h"
#include "core/platform/file_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace FileNames {

QString sanitize(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        // Replaced one for one, so the length stays the same: "a/b" becomes "a_b".
        if (c.unicode() < 32 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

QString safeName(const QString &title)
{
    QString name = sanitize(title);
    // Windows drops trailing dots and blanks, and a name of dots alone names a folder.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace()))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    if (name.size() > 120)
        name.truncate(120);
    // A title such as "..." has been trimmed to nothing by now.
    if (name.isEmpty())
        return QStringLiteral("track");
    // Windows reserves these names with an extension too: "con.txt" becomes "_con.txt", while
    // "console" stays.
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(name).hasMatch())
        name.prepend(QLatin1Char('_'));
    return name;
}

QString timeStamp(std::chrono::milliseconds time)
{
    // A negative time counts as zero.
    const qint64 ms = std::max<qint64>(0, time.count());
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // 3725040 ms gives 62 minutes, 3725 % 60 = 5 seconds and 40 ms: "62-05.040".
    return two(ms / 60000) + QLatin1Char('-') + two(ms / 1000 % 60) + QLatin1Char('.')
           + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

namespace {

// "name (n).ext" of "name.ext"; a leading dot is part of the name, not an extension.
QString numbered(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + suffix;
    // Only the last dot counts: "a.tar.gz" becomes "a.tar (2).gz".
    return name.left(dot) + suffix + name.mid(dot);
}

} // namespace

QString freePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    // exists() follows links and is false for a broken one, so isSymLink() keeps that name taken
    // as well. Each number is added to the original name, so suffixes don't pile up.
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
        // With the candidate still absent, the name was not the obstacle and another one would not
        // help.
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
