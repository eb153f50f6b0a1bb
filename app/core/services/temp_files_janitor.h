#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Measures and empties the client's own cache folder (ClientCache): edit copies, cuts, files
// offered by drag, stems. Nothing outside that folder is looked at, the system temporary folder
// included, and files in use (pinned) are kept. Used by the profile page's cache button.
class TempFilesJanitor {
public:
    static QCoro::Task<qint64> cacheSize();
    // Bytes freed.
    static QCoro::Task<qint64> clearCache();
    // How many of the files handed to other programs by drag a cleaning would delete: an
    // editing project may still refer to them.
    static QCoro::Task<int> handedOutCount();
    static QString formatBytes(qint64 bytes);

    // Every plain file below `folder` (links are not followed), as absolute paths; throws when
    // the folder cannot be read.
    static QStringList ourFiles(const QString &folder);
    // Deletes every file below `folder` that is not pinned, and the folders left empty below
    // it; answers the bytes freed. Throws when the folder cannot be read.
    static qint64 clearFolder(const QString &folder);
};
