/*
 * Answers HTTP requests on a loopback port with prepared responses and keeps each parsed request
 * for later checks. Bytes from a socket gather in m_buffers until processBuffer() finds a whole
 * request; it takes the next response queued for that method and path, or the fallback, and gives
 * it to answer() at once or after a delay. Everything runs from the Qt event loop, so nothing is
 * answered while the test blocks without one. An answer leads to the connection being closed,
 * except where holdAfterBytes keeps it open.
 */
#include "fake_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

bool FakeHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Gives the first match. An absent header and one with an empty value both yield an empty array;
// hasHeader() tells them apart.
QByteArray FakeHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

FakeHttpServer::Response FakeHttpServer::Response::json(const QByteArray &body, int status)
{
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    r.body = body;
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::text(const QByteArray &body, int status)
{
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    r.body = body;
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::withStatus(int status)
{
    Response r;
    r.status = status;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    // Sockets die with the server; their signals must not reach a half-destroyed server.
    const auto sockets = findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool FakeHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so port() and baseUrl() are of use only after this
    // has succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

// The path is matched without the query: an answer queued for "GET" and "/a" also serves "/a?x=1".
// Several answers for one key go out in the order they were added, each once.
void FakeHttpServer::enqueue(const QByteArray &method, const QByteArray &path, Response response)
{
    m_queues[method + ' ' + path].enqueue(std::move(response));
}

void FakeHttpServer::setFallback(Response response)
{
    m_fallback = std::move(response);
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    // Runs the event loop while waiting, which the server needs to receive anything. More requests
    // than asked for also count as success.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Makes the socket a child of this object, where the destructor looks for it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_buffers[socket] += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Handles at most one request in a call. While the head or the body is incomplete it leaves the
// buffer as it is, and the next readyRead tries again with more bytes.
void FakeHttpServer::processBuffer(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    request.path = request.target.left(request.target.indexOf('?') >= 0
                                           ? request.target.indexOf('?')
                                           : request.target.size());
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line that ends the head: with headEnd at 100 and a length of 20, the
    // request is complete at 124 bytes.
    if (buffer.size() < headEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headEnd + 4, contentLength);
    buffer.remove(0, headEnd + 4 + contentLength);

    const QByteArray key = request.method + ' ' + request.path;
    Response response = m_fallback;
    auto it = m_queues.find(key);
    if (it != m_queues.end() && !it->isEmpty())
        response = it->dequeue();

    // Recorded before the answer goes out, so a client that has its answer finds the request
    // already listed.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    // The client may hang up during the delay. Its socket is then deleted, the guard turns null
    // and the answer is dropped.
    QPointer<QTcpSocket> guard(socket);
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                answer(guard, response);
        });
    } else {
        answer(socket, response);
    }
}

void FakeHttpServer::answer(QTcpSocket *socket, const Response &response)
{
    if (response.closeWithoutAnswer) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (response.produce) {
        out += "Connection: close\r\n\r\n";
        socket->write(out);
        auto produce = response.produce;
        // Tops up the socket to about 256 KiB and stops; bytesWritten calls it again as data
        // leaves, so a long body is not held in memory whole. An empty piece ends the body, and
        // closing the connection marks that end, as no length is added here.
        auto pump = [socket, produce] {
            constexpr qint64 kQueued = 256 * 1024;
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueued) {
                const QByteArray piece = produce();
                if (piece.isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(piece);
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
        return;
    }
    if (!response.noBody && !response.omitLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (response.noBody) {
        socket->write(out);
        socket->disconnectFromHost();
        return;
    }
    // The announced length is that of the full body, so the client sees a body that breaks off.
    // Zero counts too and cuts right after the head.
    if (response.cutAfterBytes >= 0) {
        socket->write(out + response.body.left(response.cutAfterBytes));
        socket->flush();
        QPointer<QTcpSocket> guard(socket);
        // Give the client time to see the head before the connection dies.
        QTimer::singleShot(50, this, [guard] {
            if (guard)
                guard->abort();
        });
        return;
    }
    // Sends the first part and then leaves the connection open, so the client is kept waiting for
    // the rest.
    if (response.holdAfterBytes >= 0) {
        socket->write(out + response.body.left(response.holdAfterBytes));
        socket->flush();
        return;
    }
    socket->write(out + response.body);
    // Closes only after the pending bytes are written, unlike abort(), which would drop them.
    socket->disconnectFromHost();
}
