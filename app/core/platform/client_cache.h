#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The one folder the client keeps its files in (edit copies, cuts, files offered by drag, stems),
// under the platform's cache location and written by nobody else. The cache cleaning measures
// and empties this folder alone, so no other program's file is ever ours to delete.
//
// Files in use are pinned by whoever uses them (the playing track's edit copy and cuts, the
// open stems page's stems); a pinned file survives a cleaning. Files handed to another program
// by drag are remembered across runs, so a cleaning can say how many an editing project may
// still refer to.
class ClientCache {
public:
    enum class Area { tracks, cuts, dragOut, stems };

    // The cache root; the environment of tests moves it with XDG_CACHE_HOME.
    static QString root();
    // The folder of one kind of file, created when missing; throws FileWriteError when it
    // cannot be.
    static QString folder(Area area);

    static void pin(const QString &path);
    static void unpin(const QString &path);
    // Pinned itself, or offered by drag (offerAs) from a pinned file.
    static bool isPinned(const QString &path);

    // `file` as another program receives it, under `name`: a hard link (a copy where links
    // cannot be made) in a folder of its own below the drag-out area, keyed by the file's own
    // name. Made once and never replaced, since a program may already use it; remembered as
    // handed out. Empty when it cannot be made.
    static QString offerAs(const QString &file, const QString &name);

    // Remembers that `path` was offered to another program.
    static void recordHandedOut(const QString &path);
    // The remembered files that still exist.
    static QStringList handedOut();
    // Forgets every remembered file that no longer exists.
    static void pruneHandedOut();
    // Where that record is kept, inside the root.
    static QString handedOutList();
};

// Pins files for as long as it lives; the owner of a set of files keeps one.
class CachePins {
public:
    CachePins() = default;
    CachePins(const CachePins &) = delete;
    CachePins &operator=(const CachePins &) = delete;
    ~CachePins() { clear(); }

    void add(const QString &path);
    void clear();

private:
    QSet<QString> m_paths;
};
