/*
 * Tracks a download's progress behind one mutex and one condition variable. The writer raises the
 * byte count and ends with finish() or fail(); each change wakes the readers blocked in waitFor(),
 * which then ask for the state.
 */
#include "core/audio/growing_file.h"

#include <QFile>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

class GrowingFile::Private {
public:
    QString path;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    qint64 available = 0;
    bool finished = false;
    bool cancelled = false;
    std::optional<QString> failure;
    int fd = -1;

    ~Private() {
        if (fd >= 0)
            ::close(fd);
    }
};

GrowingFile::GrowingFile(QString path)
    : d(std::make_shared<Private>()) {
    d->path = std::move(path);
}

QString GrowingFile::path() const {
    return d->path;
}

void GrowingFile::setAvailable(qint64 bytes) {
    {
        std::lock_guard lock(d->mutex);
        // The count only grows. A first report of zero opens nothing, and an open that failed is
        // tried again at the next larger report.
        if (bytes <= d->available)
            return;
        // Reported bytes are on disk under this name: the download renames the file only
        // after its last report.
        if (d->fd < 0)
            d->fd = ::open(QFile::encodeName(d->path).constData(), O_RDONLY | O_CLOEXEC);
        d->available = bytes;
    }
    d->changed.notify_all();
}

void GrowingFile::finish() {
    {
        std::lock_guard lock(d->mutex);
        d->finished = true;
    }
    d->changed.notify_all();
}

void GrowingFile::fail(const QString &reason) {
    {
        std::lock_guard lock(d->mutex);
        // The first reason is kept; later ones are often just its consequences.
        if (!d->failure)
            d->failure = reason;
    }
    d->changed.notify_all();
}

void GrowingFile::cancel() {
    {
        std::lock_guard lock(d->mutex);
        d->cancelled = true;
    }
    d->changed.notify_all();
}

// The result can be less than `end`: with 3000 bytes on disk and the file finished, waiting for
// 5000 returns 3000 at once. The caller has to tell end, failure, cancel and timeout apart.
qint64 GrowingFile::waitFor(qint64 end, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    d->changed.wait_for(lock, timeout, [&] {
        return d->available >= end || d->finished || d->cancelled || d->failure.has_value();
    });
    return d->available;
}

qint64 GrowingFile::available() const {
    std::lock_guard lock(d->mutex);
    return d->available;
}

bool GrowingFile::isFinished() const {
    std::lock_guard lock(d->mutex);
    return d->finished;
}

bool GrowingFile::isCancelled() const {
    std::lock_guard lock(d->mutex);
    return d->cancelled;
}

std::optional<QString> GrowingFile::failure() const {
    std::lock_guard lock(d->mutex);
    return d->failure;
}

int GrowingFile::openDescriptor() const {
    std::lock_guard lock(d->mutex);
    // The duplicate outlives this object's own descriptor and a rename of the file, but shares its
    // read offset with other duplicates.
    return d->fd >= 0 ? ::fcntl(d->fd, F_DUPFD_CLOEXEC, 0) : -1;
}
