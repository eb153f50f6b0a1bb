#pragma once

// The service's HTTP front: a QAbstractHttpServer that checks request sizes before any
// body is buffered, routes requests to handlers, writes answers itself (so byte ranges,
// event streams and deliberate faults can be shaped exactly) and, in test mode, applies
// the fault injector's rules. Owned by the service; main thread only.

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QWebSocketServer>

#include <functional>

class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;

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

    HttpResponse &header(const QByteArray &name, const QByteArray &value) {
        headers.append({name, value});
        return *this;
    }

    static HttpResponse text(int status, const QString &text);
    static HttpResponse json(const QJsonValue &value, int status = 200);
    static HttpResponse bytes(const QByteArray &data, const QByteArray &contentType,
                              int status = 200);
};

class ServiceHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &, const QStringList &)>;

    explicit ServiceHttpServer(QObject *parent = nullptr);

    // Listens and answers the bound port, or 0.
    quint16 listenOn(const QHostAddress &address, quint16 port);

    // Pattern segments: literal text, "<int>" (digits) or "<str>" (any non-empty text).
    void route(const QByteArray &method, const QString &pattern, Handler handler);

    void setTestMode(bool on);
    void setMaxBodySize(qint64 bytes) { m_maxBody = bytes; }
    qint64 maxBodySize() const { return m_maxBody; }

    static QByteArray reasonPhrase(int status);

    // Websocket upgrades are taken over before the HTTP layer sees them; new sockets are
    // announced by this server's newConnection signal.
    QWebSocketServer *webSockets() { return &m_webSockets; }
    void adoptWebSocket(QTcpSocket *socket);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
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
    };

    HttpResponse dispatch(const HttpRequest &request);
    void proceed(const HttpRequest &request, QTcpSocket *socket, const FaultRule *rule);
    void writeResponse(QTcpSocket *socket, const HttpRequest &request, HttpResponse response,
                       qint64 cutAfter);
    HttpResponse addFault(const HttpRequest &request);

    QList<Route> m_routes;
    QList<FaultRule> m_faults;
    int m_nextFaultId = 1;
    bool m_testMode = false;
    qint64 m_maxBody = 1 << 20;
    QWebSocketServer m_webSockets{QStringLiteral("korvalune-service"),
                                  QWebSocketServer::NonSecureMode};
};
