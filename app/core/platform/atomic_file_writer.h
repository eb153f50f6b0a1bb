#pragma once

#include <QFile>
#include <QString>

// The one way a file the user keeps (or the client runs) is written: the bytes go to a ".part"
// file beside the final name, are flushed and their size checked, and only then does the file
// take its name in one rename. A writer that is dropped before commit() leaves nothing behind,
// neither the ".part" nor anything under the final name. Used on one thread by whoever writes.
class AtomicFileWriter
{
public:
    enum class Naming {
        // The file takes exactly the final name, replacing what had it (the client's own files:
        // the cache, the engine).
        replace,
        // The file never replaces another: a taken name becomes "name (2).ext", "name (3).ext"…
        // (files handed to the user, FileNames).
        keepOthers,
    };

    explicit AtomicFileWriter(QString path, Naming naming = Naming::replace);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Creates the ".part" file (a free name beside the final one, never somebody else's);
    // throws FileWriteError naming the final path.
    void open();
    // The open ".part" file, for writers that take a device.
    QFile &device() { return m_part; }
    const QString &path() const { return m_path; }
    QString partPath() const { return m_part.fileName(); }
    qint64 written() const { return m_written; }

    // Appends `bytes`; throws FileWriteError when not all of them were taken.
    void write(QByteArrayView bytes);
    // Flushes, checks that `expectedSize` bytes are on disk (the bytes written when negative)
    // and gives the file its final name, which it returns. Throws FileWriteError and leaves
    // nothing behind when any step fails.
    QString commit(qint64 expectedSize = -1);
    // Drops what was written. Safe to call more than once.
    void discard();

    // Copies the file `from` to `to` through a writer; returns the final path. Throws
    // FileWriteError naming `to` (for a failed read of `from` as well).
    static QString copy(const QString &from, const QString &to, Naming naming);

private:
    QString m_path;
    Naming m_naming;
    QFile m_part;
    qint64 m_written = 0;
    bool m_done = false;
};
