/*
 * Streams a body into a free ".part" name and gives it a final name only once it is complete, so a
 * partial file never looks finished.
 */
#include "core/platform/new_file_download.h"

#include "core/error/file_write_error.h"
#include "core/platform/file_names.h"

#include <QFile>
#include <QFileInfo>

QCoro::Task<QString> saveBodyAsNew(StreamedResponse &response, QString path, qint64 ceiling,
                                   StreamedResponse::Progress progress)
{
    const QFileInfo wanted(path);
    const QString partial =
        FileNames::freePath(wanted.absolutePath(), wanted.fileName() + QStringLiteral(".part"));
    QFile file(partial);
    // NewOnly: a name that appeared since it was found free is somebody else's.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // The body will not be read, so the response is ended here.
        response.abort();
        throw FileWriteError(path, file.errorString());
    }
    qint64 size = 0;
    try {
        auto writing = response.writeBodyTo(file, path, ceiling, std::move(progress));
        size = co_await std::move(writing);
        // Flushing first makes file.size() count the buffered bytes too; a full disk shows up
        // here.
        if (!file.flush() || file.size() != size)
            throw FileWriteError(path, file.errorString());
        file.close();
    } catch (...) {
        // Closed before removal, since Windows does not delete an open file.
        file.close();
        QFile::remove(partial);
        throw;
    }
    try {
        co_return FileNames::moveToFreeName(partial, path);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}
