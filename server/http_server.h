#pragma once

// The service's HTTP/1.1 front: listens, caps connections in total and per client (an IPv4
// address or an IPv6 /64, see clientGroup), makes room for a new client when full by closing a
// connection of the client that holds the most, gives each connection its reader
// (HttpConnection), hands websocket handshakes to the websocket server and answers requests
// through one chain: the request log, then in test mode the fault injector, then the router.
// Owned by the service; main thread only.

#include "http_message.h"
#include "router.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QWebSocketServer>

#include <memory>

class FaultInjector;
class HttpConnection;
class QTcpServer;
class QTcpSocket;

struct HttpLimits {
    qint64 maxBodyBytes = 1 << 20;
    qsizetype maxHeadBytes = 64 * 1024;
    // From a request's first byte until its head is complete.
    int headTimeoutMs = 10000;
    // Between requests on a kept connection.
    int idleTimeoutMs = 60000;
    // A body may take bodyGraceMs plus one second for every minBodyRate bytes that arrived,
    // and never more than bodyTimeoutMs in all: a body that drips cannot hold its slot.
    int bodyTimeoutMs = 60000;
    int bodyGraceMs = 10000;
    int minBodyRate = 1024; // bytes per second; 0: only the deadline
    // An answer whose unsent bytes have not moved for this long is dropped with its
    // connection: nobody reads it.
    int writeTimeoutMs = 30000;
    int maxConnections = 1024; // 0: no cap, as below
    int maxConnectionsPerClient = 64;
};

class ServiceHttpServer : public QObject {
    Q_OBJECT
public:
    explicit ServiceHttpServer(QObject *parent = nullptr);
    ~ServiceHttpServer() override;

    // Listens and answers the bound port, or 0.
    quint16 listenOn(const QHostAddress &address, quint16 port);

    Router &routes() { return m_router; }

    // Puts the fault injector in front of the routes and adds its own routes.
    void setTestMode(bool on);
    // Prints each request's method, path and status to standard output. Long path segments
    // (tokens) and the query are left out, so the log holds no secret.
    void setRequestLog(bool on) { m_requestLog = on; }
    static QString loggablePath(const QString &path);
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    const HttpLimits &limits() const { return m_limits; }

    // Websocket handshakes on these paths are handed to webSockets(); an upgrade asked for
    // on any other path is ignored and the request is answered as plain HTTP. New sockets
    // are announced by the websocket server's newConnection signal.
    void addWebSocketPath(const QString &path) { m_webSocketPaths.insert(path); }
    bool isWebSocketPath(const QString &path) const { return m_webSocketPaths.contains(path); }
    QWebSocketServer *webSockets() { return &m_webSockets; }
    void adoptWebSocket(QTcpSocket *socket);

    // Answers one parsed request through the chain.
    HttpResponse answer(const HttpRequest &request);

    int openConnections() const { return m_connections; }
    // Connections announce themselves so that a full service can close one of the address
    // that holds the most slots.
    void enlist(HttpConnection *connection, const QHostAddress &peer);
    void discharge(HttpConnection *connection, const QHostAddress &peer);

    // A complete answer that closes the connection, for refusals made before any route.
    static QByteArray plainAnswer(int status, const QByteArray &text);

private:
    void accept();
    // Closes a connection of the address holding the most slots, when it holds more than
    // `peer` would after taking one; true when a slot is being freed.
    bool makeRoomFor(const QHostAddress &peer);
    HttpResponse logged(const HttpRequest &request, const HttpHandler &next) const;

    QList<QTcpServer *> m_listeners;
    Router m_router;
    std::unique_ptr<FaultInjector> m_faults;
    QSet<QString> m_webSocketPaths;
    QHash<QHostAddress, int> m_perClient;
    QHash<QHostAddress, QList<HttpConnection *>> m_readers;
    int m_connections = 0;
    bool m_requestLog = false;
    HttpLimits m_limits;
    QWebSocketServer m_webSockets{QStringLiteral("korvalune-service"),
                                  QWebSocketServer::NonSecureMode};
};
