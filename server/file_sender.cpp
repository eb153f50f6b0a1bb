/*
 * Moves a file range into a socket in steps, each started by the socket or the kernel having room
 * again. `pump` is the single step and can be called at any time: it sends what fits, then returns
 * until the next signal. m_left holds the bytes still to send and turns -1 once the work has
 * finished or failed, which makes late calls harmless.
 */
#include "file_sender.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/sendfile.h>
#endif

FileSender::FileSender(QTcpSocket *socket, std::unique_ptr<QFile> file, qint64 length,
                       std::function<void()> done, std::function<void(qint64)> progressed)
    : QObject(socket)
    , m_socket(socket)
    , m_file(std::move(file))
    , m_offset(m_file->pos())
    , m_left(length)
    , m_done(std::move(done))
    , m_progressed(std::move(progressed)) {
    // Queued: the socket turns its own write notifier off only after announcing the
    // written bytes, and one descriptor must not have two.
    connect(socket, &QTcpSocket::bytesWritten, this, &FileSender::pump, Qt::QueuedConnection);
    pump();
}

FileSender::~FileSender() = default;

void FileSender::fail() {
    m_left = -1;
    // The notifier goes before the abort closes the descriptor it watches.
    m_writable.reset();
    m_socket->abort();
}

void FileSender::pump() {
    if (m_left < 0)
        return;
#ifdef Q_OS_LINUX
    // The head and anything else the socket holds go first.
    if (m_socket->bytesToWrite() > 0)
        return;
    const int fd = int(m_socket->socketDescriptor());
    while (m_left > 0) {
        off_t offset = off_t(m_offset);
        // sendfile advances the local offset, not the file's position, so m_offset is moved by
        // hand.
        const ssize_t sent = ::sendfile(fd, int(m_file->handle()), &offset,
                                        size_t(std::min<qint64>(m_left, 1 << 30)));
        if (sent > 0) {
            m_offset += sent;
            m_left -= sent;
            if (m_progressed)
                m_progressed(qint64(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!m_writable) {
                m_writable = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Write);
                connect(m_writable.get(), &QSocketNotifier::activated, this, [this] {
                    // The descriptor stays writable until filled, so the notifier would keep
                    // firing if left on; it is enabled again only when the kernel buffer is full.
                    m_writable->setEnabled(false);
                    pump();
                });
            }
            m_writable->setEnabled(true);
            return;
        }
        fail(); // the file shrank, or the client went away
        return;
    }
    m_writable.reset();
#else
    constexpr qint64 kChunk = 64 * 1024;
    constexpr qint64 kHighWater = 256 * 1024;
    // With 200 KiB waiting, one more 64 KiB chunk makes 264 KiB and the loop stops until
    // bytesWritten calls again.
    while (m_left > 0 && m_socket->bytesToWrite() < kHighWater) {
        const QByteArray chunk = m_file->read(std::min(kChunk, m_left));
        if (chunk.isEmpty()) {
            fail();
            return;
        }
        m_socket->write(chunk);
        m_left -= chunk.size();
        if (m_progressed)
            m_progressed(chunk.size());
    }
    if (m_left > 0)
        return;
#endif
    m_left = -1;
    // `done` may lead to the socket's deletion and this sender's with it, so the callback runs
    // from a local.
    const auto done = std::move(m_done);
    deleteLater();
    done();
}
