#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

// A file that a download is still writing, shared by the writer (interface thread) and the
// decoder thread, which waits for bytes instead of taking the current end for the real one.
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

private:
    class Private;
    std::shared_ptr<Private> d;
};
