#include "http_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kHighWater = 256 * 1024;

// Watches one connection's raw bytes and refuses a request whose declared body is too
// large before the HTTP layer buffers it. It sees every byte once, in order, because it
// is connected to readyRead before the HTTP layer is.
class RequestSizeGuard : public QObject {
public:
    RequestSizeGuard(QTcpSocket *socket, ServiceHttpServer *server)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server) {
        connect(socket, &QTcpSocket::readyRead, this, &RequestSizeGuard::inspect);
    }

private:
    enum class State { Head, Body, Draining, Done };

    void inspect() {
        if (m_state == State::Done)
            return;
        if (m_state == State::Draining) {
            m_drainLeft -= m_socket->readAll().size();
            if (m_drainLeft <= 0)
                m_socket->disconnectFromHost();
            return;
        }
        QByteArray data = m_socket->peek(m_socket->bytesAvailable());
        while (!data.isEmpty()) {
            if (m_state == State::Body) {
                const qint64 take = std::min<qint64>(m_bodyLeft, data.size());
                m_bodyLeft -= take;
                data.remove(0, take);
                if (m_bodyLeft == 0)
                    m_state = State::Head;
                continue;
            }
            m_head += data;
            data.clear();
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > kMaxHeadBytes)
                    refuse(431, "Request header too large", 0);
                return;
            }
            const QByteArray head = m_head.left(end + 4);
            data = m_head.mid(end + 4);
            m_head.clear();
            qint64 length = 0;
            bool chunked = false;
            bool upgrade = false;
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                    chunked = true;
                else if (name == "upgrade")
                    upgrade = true;
            }
            if (upgrade) { // a websocket takes the connection over
                m_state = State::Done;
                m_server->adoptWebSocket(m_socket);
                return;
            }
            if (chunked) {
                refuse(411, "Length required", 0);
                return;
            }
            if (length < 0 || length > m_server->maxBodySize()) {
                refuse(413, "Request body too large", std::max<qint64>(0, length) - data.size());
                return;
            }
            m_bodyLeft = length;
            m_state = length > 0 ? State::Body : State::Head;
        }
    }

    void refuse(int status, const QByteArray &text, qint64 bodyStillComing) {
        m_socket->readAll();
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' +
                            ServiceHttpServer::reasonPhrase(status) +
                            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                            QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" +
                            text;
        m_socket->write(answer);
        // Reading the rest of the refused body lets the client see the answer instead of a reset.
        m_drainLeft = std::min<qint64>(bodyStillComing, 64ll << 20);
        if (m_drainLeft <= 0) {
            m_state = State::Done;
            m_socket->disconnectFromHost();
            return;
        }
        m_state = State::Draining;
        QTimer::singleShot(10000, m_socket, [s = QPointer<QTcpSocket>(m_socket)] {
            if (s)
                s->abort();
        });
    }

    QTcpSocket *m_socket;
    ServiceHttpServer *m_server;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;
};

class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(ServiceHttpServer *http, QObject *parent)
        : QTcpServer(parent)
        , m_http(http) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Answers go out as head and body in separate writes; without this the second write
        // waits for the client's delayed acknowledgement (tens of milliseconds per request).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new RequestSizeGuard(socket, m_http);
        addPendingConnection(socket);
    }

private:
    ServiceHttpServer *m_http;
};

// Sends a file range in chunks as the socket drains, so a large file costs little memory
// and a client that goes away stops the work (the streamer dies with its socket).
class FileStreamer : public QObject {
public:
    FileStreamer(QTcpSocket *socket, std::unique_ptr<QFile> file, qint64 length, bool closeAfter)
        : QObject(socket)
        , m_socket(socket)
        , m_file(std::move(file))
        , m_left(length)
        , m_closeAfter(closeAfter) {
        connect(socket, &QTcpSocket::bytesWritten, this, &FileStreamer::pump);
        pump();
    }

private:
    void pump() {
        while (m_left > 0 && m_socket->bytesToWrite() < kHighWater) {
            const QByteArray chunk = m_file->read(std::min(kChunk, m_left));
            if (chunk.isEmpty()) {
                m_socket->abort();
                return;
            }
            m_socket->write(chunk);
            m_left -= chunk.size();
        }
        if (m_left == 0) {
            m_left = -1;
            if (m_closeAfter)
                m_socket->disconnectFromHost();
            deleteLater();
        }
    }

    QTcpSocket *m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_left;
    bool m_closeAfter;
};

QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

} // namespace

QByteArray HttpRequest::cookie(const QByteArray &name) const {
    for (const QByteArray &part : header("cookie").split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq) == name)
            return p.mid(eq + 1);
    }
    return {};
}

HttpResponse HttpResponse::text(int status, const QString &text) {
    return bytes(text.toUtf8(), "text/plain; charset=utf-8", status);
}

HttpResponse HttpResponse::json(const QJsonValue &value, int status) {
    QByteArray body;
    if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isNull() || value.isUndefined())
        body = "null";
    else if (value.isBool())
        body = value.toBool() ? "true" : "false";
    else if (value.isString())
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    else
        body = QByteArray::number(value.toDouble(), 'g', 17);
    return bytes(body, "application/json; charset=utf-8", status);
}

HttpResponse HttpResponse::bytes(const QByteArray &data, const QByteArray &contentType,
                                 int status) {
    HttpResponse r;
    r.status = status;
    r.body = data;
    r.headers.append({"Content-Type", contentType});
    return r;
}

ServiceHttpServer::ServiceHttpServer(QObject *parent)
    : QAbstractHttpServer(parent) {}

void ServiceHttpServer::adoptWebSocket(QTcpSocket *socket) {
    // The HTTP layer lets go of the socket (its reading and its delete-on-disconnect);
    // the websocket server reads the handshake that is still unread in the socket.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, nullptr, nullptr);
    m_webSockets.handleConnection(socket);
    QTimer::singleShot(0, socket, [socket] { Q_EMIT socket->readyRead(); });
}

quint16 ServiceHttpServer::listenOn(const QHostAddress &address, quint16 port) {
    auto *tcp = new GuardedTcpServer(this, this);
    if (!tcp->listen(address, port)) {
        delete tcp;
        return 0;
    }
    bind(tcp);
    return tcp->serverPort();
}

void ServiceHttpServer::route(const QByteArray &method, const QString &pattern, Handler handler) {
    m_routes.append(Route{method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler)});
}

void ServiceHttpServer::setTestMode(bool on) {
    m_testMode = on;
    if (!on)
        return;
    route("POST", QStringLiteral("/__test/faults"),
          [this](const HttpRequest &r, const QStringList &) { return addFault(r); });
    route("DELETE", QStringLiteral("/__test/faults"),
          [this](const HttpRequest &, const QStringList &) {
              m_faults.clear();
              return HttpResponse::text(200, QStringLiteral("cleared"));
          });
}

QByteArray ServiceHttpServer::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

HttpResponse ServiceHttpServer::addFault(const HttpRequest &request) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return HttpResponse::text(400, QStringLiteral("Malformed JSON"));
    const QJsonObject o = doc.object();
    const QString path = o.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return HttpResponse::text(400, QStringLiteral("`path`: expected text"));
    FaultRule rule;
    rule.id = m_nextFaultId++;
    rule.method =
        o.value(QStringLiteral("method")).toString(QStringLiteral("*")).toUpper().toLatin1();
    // "*" stands for any text, "/" included, so one rule can cover a family of paths.
    QString pattern = QRegularExpression::escape(path);
    pattern.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    rule.path = QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
    rule.remaining = o.value(QStringLiteral("times")).toInt(1);
    if (rule.remaining == 0)
        rule.remaining = -1;
    rule.status = o.value(QStringLiteral("status")).toInt(0);
    rule.body = o.value(QStringLiteral("body")).toString().toUtf8();
    rule.contentType = o.value(QStringLiteral("content_type"))
                           .toString(QStringLiteral("text/plain; charset=utf-8"))
                           .toLatin1();
    rule.delayMs = std::clamp(o.value(QStringLiteral("delay_ms")).toInt(0), 0, 120000);
    rule.cutAfter = o.contains(QStringLiteral("cut_after"))
                        ? qint64(o.value(QStringLiteral("cut_after")).toDouble(-1))
                        : -1;
    rule.close = o.value(QStringLiteral("close")).toBool(false);
    if (rule.status != 0 && (rule.status < 100 || rule.status > 599))
        return HttpResponse::text(400, QStringLiteral("`status`: expected 100 to 599"));
    m_faults.append(rule);
    return HttpResponse::json(QJsonObject{{QStringLiteral("id"), rule.id}}, 201);
}

bool ServiceHttpServer::handleRequest(const QHttpServerRequest &raw, QTcpSocket *socket) {
    HttpRequest request;
    request.method = methodName(raw.method());
    request.path = raw.url().path();
    request.query = QUrlQuery(raw.url());
    for (const auto &h : raw.headers())
        request.headers.insert(h.first.toLower(), h.second);
    request.body = raw.body();
    request.peer = raw.remoteAddress();

    const FaultRule *rule = nullptr;
    if (m_testMode && !request.path.startsWith(QStringLiteral("/__test/"))) {
        for (FaultRule &f : m_faults) {
            if (f.remaining == 0 || (f.method != "*" && f.method != request.method) ||
                !f.path.match(request.path).hasMatch())
                continue;
            if (f.remaining > 0)
                --f.remaining;
            rule = &f;
            break;
        }
    }
    if (rule && rule->delayMs > 0) {
        const FaultRule copy = *rule;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(copy.delayMs, this, [this, request, guard, copy] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                proceed(request, guard, &copy);
        });
        return true;
    }
    proceed(request, socket, rule);
    return true;
}

void ServiceHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    HttpRequest r;
    writeResponse(socket, r, HttpResponse::text(404, QStringLiteral("Not found")), -1);
}

void ServiceHttpServer::proceed(const HttpRequest &request, QTcpSocket *socket,
                                const FaultRule *rule) {
    if (rule && rule->close) {
        socket->abort();
        return;
    }
    if (rule && rule->status != 0) {
        writeResponse(socket, request,
                      HttpResponse::bytes(rule->body, rule->contentType, rule->status),
                      rule->cutAfter);
        return;
    }
    writeResponse(socket, request, dispatch(request), rule ? rule->cutAfter : -1);
}

HttpResponse ServiceHttpServer::dispatch(const HttpRequest &request) {
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    bool pathKnown = false;
    for (const Route &r : m_routes) {
        if (r.segments.size() != segments.size())
            continue;
        QStringList params;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString &p = r.segments[i];
            if (p == u"<int>") {
                bool isInt = false;
                segments[i].toInt(&isInt);
                ok = isInt && segments[i].size() <= 9 &&
                     std::all_of(segments[i].begin(), segments[i].end(),
                                 [](QChar c) { return c.isDigit(); });
                params.append(segments[i]);
            } else if (p == u"<str>") {
                params.append(segments[i]);
            } else {
                ok = p == segments[i];
            }
        }
        if (!ok)
            continue;
        pathKnown = true;
        if (r.method != method)
            continue;
        return r.handler(request, params);
    }
    if (pathKnown)
        return HttpResponse::text(405, QStringLiteral("Method not allowed"));
    return HttpResponse::text(404, QStringLiteral("Not found"));
}

void ServiceHttpServer::writeResponse(QTcpSocket *socket, const HttpRequest &request,
                                      HttpResponse response, qint64 cutAfter) {
    const bool closeAfter = request.header("connection").toLower() == "close" || cutAfter >= 0;
    const bool headOnly = request.method == "HEAD";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        head += h.first + ": " + h.second + "\r\n";

    if (response.takeOver) {
        head += "Cache-Control: no-cache\r\n\r\n";
        socket->write(head);
        response.takeOver(socket);
        return;
    }

    std::unique_ptr<QFile> file;
    qint64 length = response.body.size();
    if (!response.filePath.isEmpty()) {
        file = std::make_unique<QFile>(response.filePath);
        if (!file->open(QIODevice::ReadOnly) || !file->seek(response.fileOffset)) {
            writeResponse(socket, request,
                          HttpResponse::text(500, QStringLiteral("Stored file unavailable")),
                          cutAfter);
            return;
        }
        length = response.fileLength;
    }
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    if (headOnly) {
        if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    const qint64 send = cutAfter >= 0 ? std::min(cutAfter, length) : length;
    if (file) {
        if (send > 0)
            new FileStreamer(socket, std::move(file), send, closeAfter);
        else if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    socket->write(response.body.left(send));
    if (closeAfter)
        socket->disconnectFromHost();
}
