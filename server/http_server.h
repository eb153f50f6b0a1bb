#pragma once

// The service's HTTP/1.1 front. It parses every request itself, so the limits it enforces
// (head size, body size, lengths, time-outs) apply to exactly what was parsed; answers
// pipelined requests one at a time, in order, each after the previous answer has been
// handed to the socket in full; writes answers itself (so byte ranges, event streams and
// deliberate faults can be shaped exactly) and, in test mode, applies the fault injector's
// rules. Owned by the service; main thread only.

#include <QHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QWebSocketServer>

#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
    bool http10 = false;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    // The value of one cookie, or an empty text.
    QByteArray cookie(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A file range streamed from disk instead of `body`.
    QString filePath;
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    // Keeps the connection after the head is written (event streams); no length is sent.
    std::function<void(QTcpSocket *)> takeOver;
    // The answer is not known yet: the function starts the work and calls its argument,
    // on the main thread, with the real answer. The connection waits meanwhile.
    std::function<void(std::function<void(HttpResponse)>)> deferred;
    // Sends the body without Content-Length and ends it by closing the connection.
    bool withoutLength = false;

    HttpResponse &header(const QByteArray &name, const QByteArray &value) {
        headers.append({name, value});
        return *this;
    }

    static HttpResponse text(int status, const QString &text);
    static HttpResponse json(const QJsonValue &value, int status = 200);
    static HttpResponse bytes(const QByteArray &data, const QByteArray &contentType,
                              int status = 200);
};

struct HttpLimits {
    qint64 maxBodyBytes = 1 << 20;
    qsizetype maxHeadBytes = 64 * 1024;
    // From a request's first byte until its head is complete.
    int headTimeoutMs = 10000;
    // Between requests on a kept connection, and between pieces of a body.
    int idleTimeoutMs = 60000;
    int maxConnections = 1024; // 0: no cap, as below
    int maxConnectionsPerClient = 64;
};

class ServiceHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &, const QStringList &)>;

    explicit ServiceHttpServer(QObject *parent = nullptr);
    ~ServiceHttpServer() override;

    // Listens and answers the bound port, or 0.
    quint16 listenOn(const QHostAddress &address, quint16 port);

    // Pattern segments: literal text, "<int>" (digits) or "<str>" (any non-empty text).
    void route(const QByteArray &method, const QString &pattern, Handler handler);

    void setTestMode(bool on);
    // Prints each request's method, path and status to standard output. Long path segments
    // (tokens) and the query are left out, so the log holds no secret.
    void setRequestLog(bool on) { m_requestLog = on; }
    static QString loggablePath(const QString &path);
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    const HttpLimits &limits() const { return m_limits; }

    static QByteArray reasonPhrase(int status);

    // Websocket handshakes on these paths are handed to webSockets(); an upgrade asked for
    // on any other path is ignored and the request is answered as plain HTTP. New sockets
    // are announced by the websocket server's newConnection signal.
    void addWebSocketPath(const QString &path) { m_webSocketPaths.insert(path); }
    QWebSocketServer *webSockets() { return &m_webSockets; }

    int openConnections() const { return m_connections; }

private:
    friend class HttpConnection;

    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    struct FaultRule {
        int id = 0;
        QByteArray method;
        QRegularExpression path;
        int remaining = 1; // below 0: every request
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        int delayMs = 0;
        qint64 cutAfter = -1;
        bool close = false;
        bool withoutLength = false;
    };
    struct Fault {
        qint64 cutAfter = -1;
        bool abort = false;
    };

    void accept();
    // Answers one parsed request; `fault` tells the connection how to damage the answer.
    HttpResponse answer(const HttpRequest &request, Fault *fault);
    HttpResponse answerUnlogged(const HttpRequest &request, Fault *fault);
    HttpResponse dispatch(const HttpRequest &request);
    HttpResponse addFault(const HttpRequest &request);
    void adoptWebSocket(QTcpSocket *socket);

    QList<QTcpServer *> m_listeners;
    QList<Route> m_routes;
    QList<FaultRule> m_faults;
    QSet<QString> m_webSocketPaths;
    QHash<QHostAddress, int> m_perClient;
    int m_connections = 0;
    int m_nextFaultId = 1;
    bool m_testMode = false;
    bool m_requestLog = false;
    HttpLimits m_limits;
    QWebSocketServer m_webSockets{QStringLiteral("korvalune-service"),
                                  QWebSocketServer::NonSecureMode};
};
