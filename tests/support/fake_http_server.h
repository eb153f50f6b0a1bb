#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// A scriptable HTTP/1.1 server on 127.0.0.1 for exact request/response tests: answers are
// queued by method and path, and every request is recorded with its headers and body.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;   // path with query, as sent
        QByteArray path;     // without the query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const;
    };

    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;            // wait before answering
        int cutAfterBytes = -1;     // announce the whole body, send this many bytes, then close
        bool closeWithoutAnswer = false;
        bool noBody = false;        // status line and headers only, no Content-Length
        int holdAfterBytes = -1;    // announce the whole body, send this many bytes, keep open
        bool omitLength = false;    // no Content-Length: the body ends when the connection closes
        // A body made while it is sent, for bodies too large to hold: asked for the next piece
        // whenever the connection's queue runs low (so a client that stops reading stops it
        // too); an empty piece ends the body and the connection. Pieces go out as they are,
        // framing included; `headers` say how the body is framed (no Content-Length is added).
        std::function<QByteArray()> produce{};

        static Response json(const QByteArray &body, int status = 200);
        static Response text(const QByteArray &body, int status = 200);
        static Response withStatus(int status);
    };

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QUrl baseUrl() const;

    void enqueue(const QByteArray &method, const QByteArray &path, Response response);
    // Used when nothing is queued for a request (404 unless set).
    void setFallback(Response response);

    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Waits (spinning the event loop) until `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);

Q_SIGNALS:
    void requestReceived(const FakeHttpServer::Request &request);

private:
    void onNewConnection();
    void processBuffer(class QTcpSocket *socket);
    void answer(class QTcpSocket *socket, const Response &response);

    QTcpServer m_server;
    QHash<QByteArray, QQueue<Response>> m_queues;
    Response m_fallback = Response::withStatus(404);
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Test tables carry canned answers as row data.
Q_DECLARE_METATYPE(FakeHttpServer::Response)
