#pragma once

// Sends a byte range of a file to a connected socket straight from the page cache
// (sendfile), as fast as the socket drains, so a large file costs neither copies nor
// memory. Waits for the socket's own buffer to empty first, so the bytes follow the head
// written before them. A client that goes away stops the work: the sender dies with its
// socket. Linux only; elsewhere it reads and writes in chunks as the socket drains.

#include <QObject>

#include <functional>
#include <memory>

class QFile;
class QSocketNotifier;
class QTcpSocket;

class FileSender : public QObject {
public:
    // `done` runs once the last byte is with the kernel; not when the socket fails.
    // `progressed` hears of every piece handed to the kernel.
    FileSender(QTcpSocket *socket, std::unique_ptr<QFile> file, qint64 length,
               std::function<void()> done, std::function<void(qint64)> progressed = {});
    ~FileSender() override;

private:
    void pump();
    void fail();

    QTcpSocket *m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_offset = 0;
    qint64 m_left;
    std::function<void()> m_done;
    std::function<void(qint64)> m_progressed;
    std::unique_ptr<QSocketNotifier> m_writable;
};
