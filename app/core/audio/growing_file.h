#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

// A file that a download is still writing, shared by the writer (interface thread) and the
// decoder thread, which waits for bytes instead of taking the current end for the real one.
// The file is held open from its first bytes on, so the writer may give it its final name the
// moment it is complete, even before the decoder got round to opening it.
class GrowingFile {
public:
    explicit GrowingFile(QString path);
    QString path() const;
    // The writer reports how many bytes are on disk, then the end or a failure.
    void setAvailable(qint64 bytes);
    void finish();
    void fail(const QString &reason);
    // Ends every wait (the deck is going away).
    void cancel();
    // Decoder side: blocks until at least `end` bytes are on disk, or the file is finished,
    // failed or cancelled, or the timeout passes; returns the bytes available then.
    qint64 waitFor(qint64 end, std::chrono::milliseconds timeout) const;
    qint64 available() const;
    bool isFinished() const;
    bool isCancelled() const;
    std::optional<QString> failure() const;
    // Decoder side: a descriptor of its own on the file (close it), or -1 while no bytes were
    // reported or the file could not be opened.
    int openDescriptor() const;

private:
    class Private;
    std::shared_ptr<Private> d;
};
