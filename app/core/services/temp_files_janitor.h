#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Measures and removes the client's own files in the system temporary folder: edit copies
// (audio extensions), cuts (the cut-name ending) and interrupted downloads (".part"). Nothing
// else there is touched, and nothing below it. Used by the profile page's cache button.
class TempFilesJanitor {
public:
    static QCoro::Task<qint64> cacheSize();
    // Bytes freed.
    static QCoro::Task<qint64> clearCache();
    static QString formatBytes(qint64 bytes);

    // Whether a file of this name is one of ours (case-sensitive).
    static bool isOurs(const QString &fileName);
    // Our files directly in `folder`, as absolute paths; throws when the folder cannot be read.
    static QStringList ourFiles(const QString &folder);
};
