/*
 * Drives one client socket through a cycle of reading a head, reading a body, asking the server
 * for an answer and writing it, then starts over or closes. m_state decides what arriving bytes
 * and the read timer mean, so it is set before any call that could bring either back. A second
 * timer watches outgoing bytes independently and drops a client that stops reading. The object is
 * a child of its socket and goes with it, which is why callbacks that may run later hold a guarded
 * pointer.
 */
#include "http_connection.h"

#include "file_sender.h"
#include "http_head_parser.h"
#include "http_server.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kMaxDrain = 64ll << 20;
constexpr int kDrainMs = 10000;

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, ServiceHttpServer *server)
    : QObject(socket)
    , m_socket(socket)
    , m_server(server)
    , m_peer(socket->peerAddress()) {
    m_server->enlist(this, m_peer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    m_writeTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, &HttpConnection::onWriteCheck);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { m_written += n; });
    nextRequest();
}

HttpConnection::~HttpConnection() {
    m_server->discharge(this, m_peer);
}

// Idle and draining connections rank 3, a partly received request 2 and an answer on its way out
// 1. A request still being worked on gives -1, as does a connection in Gone, event streams
// included.
int HttpConnection::evictionRank() const {
    switch (m_state) {
    case State::Draining:
        return 3;
    case State::Head:
        return m_headStarted ? 2 : 3;
    case State::Body:
        return 2;
    case State::Busy:
        return m_sendingFile || m_socket->bytesToWrite() > 0 ? 1 : -1;
    case State::Gone:
        break;
    }
    return -1;
}

void HttpConnection::evict() {
    // Judged before the state changes: a 503 may be written only where no other answer is under
    // way, or it would land in the middle of that answer's bytes.
    const bool answerable =
        (m_state == State::Head || m_state == State::Body) && m_socket->bytesToWrite() == 0;
    m_state = State::Gone;
    m_timer.stop();
    m_writeTimer.stop();
    if (answerable) {
        m_socket->write(ServiceHttpServer::plainAnswer(503, "Service busy"));
        m_socket->flush();
    }
    // Whatever the client did not take is not waited for: the slot is wanted now.
    if (m_socket->bytesToWrite() == 0 && !m_sendingFile)
        m_socket->disconnectFromHost();
    else
        abortConnection();
}

void HttpConnection::abortConnection() {
    m_state = State::Gone;
    m_timer.stop();
    m_writeTimer.stop();
    // The sender watches the descriptor itself, which the abort closes and the system may
    // hand to the next client.
    delete m_sender;
    m_sendingFile = false;
    m_socket->abort();
}

void HttpConnection::watchWrites() {
    const int timeout = m_server->limits().writeTimeoutMs;
    if (timeout <= 0 || m_writeTimer.isActive())
        return;
    m_writtenAtCheck = m_written;
    // Bytes are taken as pending from the start, so the first check can already end a connection
    // whose client took nothing for a whole period.
    m_pendingAtCheck = true;
    m_writeTimer.start(timeout);
}

void HttpConnection::onWriteCheck() {
    const bool pending = m_sendingFile || m_socket->bytesToWrite() > 0;
    // Bytes that waited through a whole period without any going out: nobody reads them.
    if (pending && m_pendingAtCheck && m_written == m_writtenAtCheck) {
        abortConnection();
        return;
    }
    m_pendingAtCheck = pending;
    m_writtenAtCheck = m_written;
    // An event stream is written to from outside this class, so its watch never ends.
    if (pending || m_stream)
        m_writeTimer.start(m_server->limits().writeTimeoutMs);
}

qint64 HttpConnection::bodyAllowanceMs() const {
    const HttpLimits &limits = m_server->limits();
    if (limits.minBodyRate <= 0)
        return limits.bodyTimeoutMs;
    // With a grace of 5000 ms and a minimum rate of 1000 bytes per second, 20000 received bytes
    // allow 5000 + 20000 = 25000 ms in total, unless bodyTimeoutMs is lower. A rate of 0 leaves
    // just the fixed timeout.
    return std::min<qint64>(limits.bodyTimeoutMs,
                            limits.bodyGraceMs + m_bodyReceived * 1000 / limits.minBodyRate);
}

void HttpConnection::onReadyRead() {
    switch (m_state) {
    case State::Head:
        readHead();
        break;
    case State::Body:
        readBody();
        break;
    case State::Draining:
        m_drainLeft -= m_socket->read(m_socket->bytesAvailable()).size();
        if (m_drainLeft <= 0)
            close();
        break;
    case State::Gone:
        m_socket->read(m_socket->bytesAvailable()); // nothing more is expected
        break;
    case State::Busy:
        break; // a pipelined request waits in the socket until this answer is out
    }
}

void HttpConnection::nextRequest() {
    m_state = State::Head;
    m_request = HttpRequest();
    m_scanned = 0;
    m_headStarted = false;
    m_timer.start(m_server->limits().idleTimeoutMs);
    // Called directly, because a pipelined request already in the socket's buffer raises no new
    // readyRead.
    readHead();
}

void HttpConnection::onTimeout() {
    if (m_state == State::Head && !m_headStarted) {
        close(); // an idle kept connection ends quietly
    } else if (m_state == State::Body) {
        // The allowance grows with what arrives, so the timer is set again rather than on
        // every piece: a body that drips one byte at a time still ends at its deadline.
        const qint64 left = bodyAllowanceMs() - m_bodyClock.elapsed();
        if (left > 0)
            m_timer.start(int(left));
        else
            refuse(408, "Request timed out", 0);
    } else if (m_state == State::Head) {
        refuse(408, "Request timed out", 0);
    } else if (m_state == State::Draining) {
        abortConnection();
    }
}

void HttpConnection::readHead() {
    const HttpLimits &limits = m_server->limits();
    // Blank lines before a request are allowed and skipped.
    while (m_socket->bytesAvailable() > 0) {
        char c = 0;
        if (!m_socket->peek(&c, 1) || (c != '\r' && c != '\n'))
            break;
        m_socket->getChar(&c);
    }
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    // The head timer starts once, at the first byte that is not a blank line, so a head arriving
    // in drips cannot extend its deadline.
    if (!m_headStarted) {
        m_headStarted = true;
        m_timer.start(limits.headTimeoutMs);
    }
    // Only peeked, so an incomplete head stays in the socket and a WebSocket upgrade can be handed
    // over with its request unread. m_scanned carries the scan's progress to the next call.
    const QByteArray data = m_socket->peek(std::min<qint64>(available, limits.maxHeadBytes + 4));
    const http::HeadScan scan = http::scanHead(data, m_scanned, limits.maxHeadBytes);
    m_scanned = scan.scanned;
    if (scan.tooLarge) {
        refuse(431, "Request header too large", 0);
        return;
    }
    if (scan.end < 0)
        return;
    http::ParsedHead head =
        http::parseHead(QByteArrayView(data).first(scan.end), limits.maxBodyBytes);
    if (head.status == 0 && head.webSocketUpgrade && m_server->isWebSocketPath(head.request.path)) {
        m_state = State::Gone;
        m_timer.stop();
        QTcpSocket *socket = m_socket;
        ServiceHttpServer *server = m_server;
        // From here the socket belongs to the WebSocket side, so this object must stop hearing its
        // signals. Deletion is deferred because this code may be running inside one of them.
        disconnect(socket, nullptr, this, nullptr);
        deleteLater();
        server->adoptWebSocket(socket);
        return;
    }
    // Exactly the head is consumed; the body or the next request stays in the socket.
    m_socket->read(scan.end);
    if (head.status == 0)
        m_closeAfter = head.closeAfter;
    const int refusal = head.status != 0 ? head.status : head.framingStatus;
    if (refusal != 0) {
        const QByteArray text = refusal == 413   ? QByteArray("Request body too large")
                                : refusal == 411 ? QByteArray("Length required")
                                : refusal == 505 ? QByteArray("HTTP version not supported")
                                                 : QByteArray("Malformed request");
        refuse(refusal, text, refusal == 413 ? head.bodyLength : 0);
        return;
    }
    m_request = std::move(head.request);
    m_request.peer = m_socket->peerAddress();
    m_bodyLeft = head.bodyLength;
    if (m_bodyLeft > 0) {
        // A client that waits for leave to send its body gets it only once the head has
        // passed every check.
        if (head.expectsContinue) {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            watchWrites();
        }
        m_state = State::Body;
        m_request.body.reserve(qsizetype(m_bodyLeft));
        m_bodyClock.start();
        m_bodyReceived = 0;
        m_timer.start(int(bodyAllowanceMs()));
        // Body bytes that came along with the head raise no further signal, so they are taken now.
        readBody();
        return;
    }
    dispatchRequest();
}

void HttpConnection::readBody() {
    // With 10 bytes of body left and 25 available, 10 are read and 15 remain for the next request.
    const qint64 take = std::min(m_bodyLeft, m_socket->bytesAvailable());
    if (take > 0) {
        m_request.body += m_socket->read(take);
        m_bodyLeft -= take;
        m_bodyReceived += take;
    }
    if (m_bodyLeft == 0)
        dispatchRequest();
}

void HttpConnection::dispatchRequest() {
    // Set before the handler is asked, so bytes that arrive meanwhile are left in the socket.
    m_state = State::Busy;
    m_timer.stop();
    deliver(m_server->answer(m_request));
}

void HttpConnection::deliver(HttpResponse response) {
    if (response.deferred) {
        const auto start = std::move(response.deferred);
        start([guard = QPointer<HttpConnection>(this)](HttpResponse later) {
            // A late answer is dropped if the connection has been deleted or aborted in the
            // meantime. A deferred answer may itself yield another deferred one, which passes
            // through here again.
            if (guard && guard->m_state == State::Busy)
                guard->deliver(std::move(later));
        });
        return;
    }
    if (response.abort) {
        abortConnection();
        return;
    }
    write(std::move(response));
}

void HttpConnection::write(HttpResponse response) {
    const qint64 cutAfter = response.cutAfter;
    // A cut body or one without a length leaves the client no way to find where the next answer
    // would begin, so the connection cannot be kept.
    const bool closeAfter = m_closeAfter || cutAfter >= 0 || response.withoutLength;
    const bool headOnly = m_request.method == "HEAD";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      HttpResponse::reasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        head += h.first + ": " + h.second + "\r\n";

    if (response.takeOver) {
        head += "Cache-Control: no-cache\r\n\r\n";
        // In Gone, anything the client still sends is read and thrown away, while the new owner
        // writes to the socket.
        m_state = State::Gone;
        m_stream = true;
        m_socket->write(head);
        watchWrites();
        response.takeOver(m_socket);
        return;
    }

    std::unique_ptr<QFile> file;
    qint64 length = response.body.size();
    if (!response.filePath.isEmpty()) {
        file = std::make_unique<QFile>(response.filePath);
        if (!file->open(QIODevice::ReadOnly) || !file->seek(response.fileOffset)) {
            HttpResponse failure =
                HttpResponse::text(500, QStringLiteral("Stored file unavailable"));
            failure.cutAfter = cutAfter;
            // The replacement has no file path, so this second call cannot fail the same way. The
            // cut is carried over so that a fault rule still applies.
            write(std::move(failure));
            return;
        }
        length = response.fileLength;
    }
    // The full length is announced even for HEAD or a cut body: with 1000 bytes and a cut at 100,
    // the client is promised 1000, gets 100 and sees the connection close.
    if (!response.withoutLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    m_closeAfter = closeAfter;
    const qint64 send = headOnly ? 0 : cutAfter >= 0 ? std::min(cutAfter, length) : length;
    if (file && send > 0) {
        m_socket->write(head);
        // Set before the sender exists, since its constructor starts sending at once and may even
        // finish there. The head is written first for the same reason.
        m_sendingFile = true;
        watchWrites();
        const QPointer<HttpConnection> guard(this);
        m_sender = new FileSender(
            m_socket, std::move(file), send,
            [guard] {
                if (!guard)
                    return;
                guard->m_sendingFile = false;
                guard->finish();
            },
            [guard](qint64 sent) {
                // sendfile bypasses the socket's own count, so without this the write check would
                // take a long download for a stalled client.
                if (guard)
                    guard->m_written += sent;
            });
        return;
    }
    // Head and a small body in one write: one packet, and no wait for the client's
    // delayed acknowledgement between them.
    if (!file && send > 0)
        head += QByteArrayView(response.body).first(send);
    m_socket->write(head);
    watchWrites();
    finish();
}

void HttpConnection::finish() {
    if (m_closeAfter) {
        close();
        return;
    }
    m_state = State::Busy; // until the queued call below starts the next request
    // Queued rather than called, so a run of pipelined requests does not nest one call inside
    // another.
    QMetaObject::invokeMethod(this, &HttpConnection::nextRequest, Qt::QueuedConnection);
}

void HttpConnection::refuse(int status, const QByteArray &text, qint64 bodyStillComing) {
    m_socket->write(ServiceHttpServer::plainAnswer(status, text));
    watchWrites();
    // Reading the rest of a refused body lets the client see the answer, not a reset.
    m_drainLeft = std::min<qint64>(bodyStillComing, kMaxDrain);
    if (m_drainLeft > 0)
        m_drainLeft -= m_socket->read(std::min(m_drainLeft, m_socket->bytesAvailable())).size();
    if (m_drainLeft <= 0) {
        close();
        return;
    }
    m_state = State::Draining;
    m_timer.start(kDrainMs);
}

void HttpConnection::close() {
    m_state = State::Gone;
    m_timer.stop();
    m_socket->disconnectFromHost();
    // A socket that closes waits for its unsent bytes, for as long as someone reads them.
    if (m_socket->state() == QAbstractSocket::ClosingState)
        watchWrites();
}
