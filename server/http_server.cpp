#include "http_server.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kHighWater = 256 * 1024;
constexpr qint64 kMaxDrain = 64ll << 20;
constexpr int kDrainMs = 10000;

QByteArray plainAnswer(int status, const QByteArray &text) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' +
           ServiceHttpServer::reasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

bool isToken(const QByteArray &s) {
    if (s.isEmpty())
        return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c))
            return false;
    }
    return true;
}

// Sends a file range in chunks as the socket drains, so a large file costs little memory
// and a client that goes away stops the work (the streamer dies with its socket).
class FileStreamer : public QObject {
public:
    FileStreamer(QTcpSocket *socket, std::unique_ptr<QFile> file, qint64 length,
                 std::function<void()> done)
        : QObject(socket)
        , m_socket(socket)
        , m_file(std::move(file))
        , m_left(length)
        , m_done(std::move(done)) {
        connect(socket, &QTcpSocket::bytesWritten, this, &FileStreamer::pump);
        pump();
    }

private:
    void pump() {
        while (m_left > 0 && m_socket->bytesToWrite() < kHighWater) {
            const QByteArray chunk = m_file->read(std::min(kChunk, m_left));
            if (chunk.isEmpty()) {
                m_left = -1;
                m_socket->abort();
                return;
            }
            m_socket->write(chunk);
            m_left -= chunk.size();
        }
        if (m_left == 0) {
            m_left = -1;
            const auto done = std::move(m_done);
            deleteLater();
            done();
        }
    }

    QTcpSocket *m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_left;
    std::function<void()> m_done;
};

} // namespace

// One client connection: reads one request at a time (the next one stays unread in the
// socket until the answer to this one has been written), enforces the limits on what it
// parsed and hands websocket handshakes over untouched.
class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket *socket, ServiceHttpServer *server)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
        nextRequest();
    }

private:
    enum class State { Head, Body, Busy, Draining, Gone };

    const HttpLimits &limits() const { return m_server->limits(); }

    void onReadyRead() {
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

    void nextRequest() {
        m_state = State::Head;
        m_request = HttpRequest();
        m_scanned = 0;
        m_headStarted = false;
        m_timer.start(limits().idleTimeoutMs);
        readHead();
    }

    void onTimeout() {
        if (m_state == State::Head && !m_headStarted) {
            close(); // an idle kept connection ends quietly
        } else if (m_state == State::Head || m_state == State::Body) {
            refuse(408, "Request timed out", 0);
        } else if (m_state == State::Draining) {
            m_socket->abort();
        }
    }

    void readHead() {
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
        if (!m_headStarted) {
            m_headStarted = true;
            m_timer.start(limits().headTimeoutMs);
        }
        const QByteArray data = m_socket->peek(std::min<qint64>(available, limits().maxHeadBytes + 4));
        qsizetype end = -1;
        for (qsizetype i = m_scanned; i < data.size(); ++i) {
            if (data[i] != '\n')
                continue;
            if (i + 1 < data.size() && data[i + 1] == '\n') {
                end = i + 2;
                break;
            }
            if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') {
                end = i + 3;
                break;
            }
        }
        if (end < 0) {
            m_scanned = std::max<qsizetype>(0, data.size() - 2);
            if (data.size() > limits().maxHeadBytes)
                refuse(431, "Request header too large", 0);
            return;
        }
        if (end > limits().maxHeadBytes) {
            refuse(431, "Request header too large", 0);
            return;
        }
        const QByteArray head = data.left(end);
        bool webSocket = false;
        const int status = parseHead(head, &webSocket);
        if (webSocket) {
            m_state = State::Gone;
            m_timer.stop();
            QTcpSocket *socket = m_socket;
            ServiceHttpServer *server = m_server;
            disconnect(socket, nullptr, this, nullptr);
            deleteLater();
            server->adoptWebSocket(socket);
            return;
        }
        m_socket->read(end);
        if (status != 0) {
            const QByteArray text = status == 413   ? QByteArray("Request body too large")
                                    : status == 411 ? QByteArray("Length required")
                                    : status == 505 ? QByteArray("HTTP version not supported")
                                                    : QByteArray("Malformed request");
            refuse(status, text, status == 413 ? m_bodyLeft : 0);
            return;
        }
        if (m_bodyLeft > 0) {
            // A client that waits for leave to send its body gets it only once the head
            // has passed every check.
            if (m_request.header("expect").toLower() == "100-continue" && !m_request.http10)
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_state = State::Body;
            m_request.body.reserve(qsizetype(m_bodyLeft));
            m_timer.start(limits().idleTimeoutMs);
            readBody();
            return;
        }
        dispatchRequest();
    }

    // Fills m_request from the head; answers 0 or the status of a refusal.
    int parseHead(const QByteArray &head, bool *webSocket) {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &line : lines)
            if (line.endsWith('\r'))
                line.chop(1);
        const QList<QByteArray> start = lines.value(0).split(' ');
        if (start.size() != 3 || start[1].isEmpty())
            return 400;
        for (char c : start[0])
            if (c < 'A' || c > 'Z')
                return 400;
        if (start[0].isEmpty())
            return 400;
        static const QRegularExpression version(QStringLiteral("^HTTP/(\\d)\\.(\\d)$"));
        const auto v = version.match(QString::fromLatin1(start[2]));
        if (!v.hasMatch())
            return 400;
        if (v.captured(1) != u"1")
            return 505;
        // A later 1.x minor version is answered as 1.1.
        m_request.http10 = v.captured(2) == u"0";
        m_request.method = start[0];

        QList<QByteArray> lengths;
        bool transferEncoding = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            if (line.isEmpty())
                continue;
            if (line[0] == ' ' || line[0] == '\t')
                return 400; // folded header lines are not allowed in requests
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return 400;
            const QByteArray name = line.left(colon).toLower();
            if (!isToken(name))
                return 400;
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                for (const QByteArray &v : value.split(','))
                    lengths.append(v.trimmed());
            } else if (name == "transfer-encoding") {
                transferEncoding = true;
            }
            auto it = m_request.headers.find(name);
            if (it == m_request.headers.end())
                m_request.headers.insert(name, value);
            else
                it.value() += (name == "cookie" ? "; " : ", ") + value;
        }

        const QByteArray target = start[1];
        QUrl url;
        if (target.startsWith('/'))
            url = QUrl::fromEncoded("http://localhost" + target, QUrl::StrictMode);
        else if (target.startsWith("http://") || target.startsWith("https://"))
            url = QUrl::fromEncoded(target, QUrl::StrictMode);
        if (!url.isValid() || url.path().isEmpty())
            return 400;
        m_request.path = url.path();
        m_request.query = QUrlQuery(url);
        m_request.peer = m_socket->peerAddress();

        const auto hasToken = [this](const QByteArray &header, const QByteArray &token) {
            for (const QByteArray &t : m_request.header(header).split(','))
                if (t.trimmed().toLower() == token)
                    return true;
            return false;
        };
        m_closeAfter = m_request.http10 || hasToken("connection", "close");
        if (m_request.method == "GET" && hasToken("upgrade", "websocket") &&
            m_server->m_webSocketPaths.contains(m_request.path)) {
            *webSocket = true;
            return 0;
        }

        if (transferEncoding)
            return 411;
        qint64 length = 0;
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            const QByteArray &v = lengths[i];
            if (v.isEmpty() || v.size() > 18 ||
                !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return 400;
            if (i > 0 && v.toLongLong() != length)
                return 400; // lengths that disagree leave the body's end unknown
            length = v.toLongLong();
        }
        m_bodyLeft = length;
        if (length > limits().maxBodyBytes)
            return 413;
        return 0;
    }

    void readBody() {
        const qint64 take = std::min(m_bodyLeft, m_socket->bytesAvailable());
        if (take > 0) {
            m_request.body += m_socket->read(take);
            m_bodyLeft -= take;
            m_timer.start(limits().idleTimeoutMs);
        }
        if (m_bodyLeft == 0)
            dispatchRequest();
    }

    void dispatchRequest() {
        m_state = State::Busy;
        m_timer.stop();
        ServiceHttpServer::Fault fault;
        HttpResponse response = m_server->answer(m_request, &fault);
        deliver(std::move(response), fault);
    }

    void deliver(HttpResponse response, ServiceHttpServer::Fault fault) {
        if (response.deferred) {
            const auto start = std::move(response.deferred);
            start([guard = QPointer<HttpConnection>(this), fault](HttpResponse later) {
                if (guard && guard->m_state == State::Busy)
                    guard->deliver(std::move(later), fault);
            });
            return;
        }
        if (fault.abort) {
            m_state = State::Gone;
            m_socket->abort();
            return;
        }
        write(std::move(response), fault.cutAfter);
    }

    void write(HttpResponse response, qint64 cutAfter) {
        const bool closeAfter = m_closeAfter || cutAfter >= 0 || response.withoutLength;
        const bool headOnly = m_request.method == "HEAD";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          ServiceHttpServer::reasonPhrase(response.status) + "\r\n";
        for (const auto &h : response.headers)
            head += h.first + ": " + h.second + "\r\n";

        if (response.takeOver) {
            head += "Cache-Control: no-cache\r\n\r\n";
            m_state = State::Gone;
            m_socket->write(head);
            response.takeOver(m_socket);
            return;
        }

        std::unique_ptr<QFile> file;
        qint64 length = response.body.size();
        if (!response.filePath.isEmpty()) {
            file = std::make_unique<QFile>(response.filePath);
            if (!file->open(QIODevice::ReadOnly) || !file->seek(response.fileOffset)) {
                write(HttpResponse::text(500, QStringLiteral("Stored file unavailable")),
                      cutAfter);
                return;
            }
            length = response.fileLength;
        }
        if (!response.withoutLength)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        m_closeAfter = closeAfter;
        if (headOnly) {
            finish();
            return;
        }
        const qint64 send = cutAfter >= 0 ? std::min(cutAfter, length) : length;
        if (file && send > 0) {
            new FileStreamer(m_socket, std::move(file), send,
                             [guard = QPointer<HttpConnection>(this)] {
                                 if (guard)
                                     guard->finish();
                             });
            return;
        }
        if (!file)
            m_socket->write(response.body.left(send));
        finish();
    }

    // The answer is handed to the socket in full: close, or go on with the next request.
    void finish() {
        if (m_closeAfter) {
            close();
            return;
        }
        m_state = State::Busy; // until the queued call below starts the next request
        QMetaObject::invokeMethod(this, &HttpConnection::nextRequest, Qt::QueuedConnection);
    }

    void refuse(int status, const QByteArray &text, qint64 bodyStillComing) {
        m_socket->write(plainAnswer(status, text));
        // Reading the rest of a refused body lets the client see the answer, not a reset.
        m_drainLeft = std::min<qint64>(bodyStillComing, kMaxDrain);
        if (m_drainLeft > 0) {
            m_drainLeft -= m_socket->read(std::min(m_drainLeft, m_socket->bytesAvailable())).size();
        }
        if (m_drainLeft <= 0) {
            close();
            return;
        }
        m_state = State::Draining;
        m_timer.start(kDrainMs);
    }

    void close() {
        m_state = State::Gone;
        m_timer.stop();
        m_socket->disconnectFromHost();
    }

    QTcpSocket *m_socket;
    ServiceHttpServer *m_server;
    QTimer m_timer;
    State m_state = State::Head;
    HttpRequest m_request;
    qsizetype m_scanned = 0;
    bool m_headStarted = false;
    bool m_closeAfter = false;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;
};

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
    : QObject(parent) {}

ServiceHttpServer::~ServiceHttpServer() {
    // Sockets report their end to this object while it still exists.
    for (QTcpServer *listener : std::as_const(m_listeners))
        delete listener;
}

void ServiceHttpServer::adoptWebSocket(QTcpSocket *socket) {
    // The websocket owns the socket from here on; the websocket server reads the
    // handshake, which is still unread in the socket.
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_webSockets.handleConnection(socket);
    QTimer::singleShot(0, socket, [socket] { Q_EMIT socket->readyRead(); });
}

quint16 ServiceHttpServer::listenOn(const QHostAddress &address, quint16 port) {
    auto *tcp = new QTcpServer(this);
    // Refusals beyond the caps happen here, so the backlog only needs to absorb bursts.
    tcp->setMaxPendingConnections(256);
    if (!tcp->listen(address, port)) {
        delete tcp;
        return 0;
    }
    connect(tcp, &QTcpServer::newConnection, this, &ServiceHttpServer::accept);
    m_listeners.append(tcp);
    return tcp->serverPort();
}

void ServiceHttpServer::accept() {
    for (QTcpServer *listener : std::as_const(m_listeners)) {
        while (QTcpSocket *socket = listener->nextPendingConnection()) {
            const QHostAddress peer = socket->peerAddress();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            int status = 0;
            if (m_limits.maxConnections > 0 && m_connections >= m_limits.maxConnections)
                status = 503;
            else if (m_limits.maxConnectionsPerClient > 0 &&
                     m_perClient.value(peer) >= m_limits.maxConnectionsPerClient)
                status = 429;
            if (status != 0) {
                socket->write(plainAnswer(status, "Too many connections"));
                socket->disconnectFromHost();
                continue;
            }
            ++m_connections;
            ++m_perClient[peer];
            connect(socket, &QObject::destroyed, this, [this, peer] {
                --m_connections;
                auto it = m_perClient.find(peer);
                if (it != m_perClient.end() && --it.value() <= 0)
                    m_perClient.erase(it);
            });
            // Answers go out as head and body in separate writes; without this the second
            // write waits for the client's delayed acknowledgement.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // Unread pipelined requests stop being taken from the network past this.
            socket->setReadBufferSize(std::max<qint64>(256 * 1024, 2 * m_limits.maxHeadBytes));
            new HttpConnection(socket, this);
        }
    }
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
    case 408:
        return "Request Timeout";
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
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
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
    rule.withoutLength = o.value(QStringLiteral("no_length")).toBool(false);
    if (rule.status != 0 && (rule.status < 100 || rule.status > 599))
        return HttpResponse::text(400, QStringLiteral("`status`: expected 100 to 599"));
    m_faults.append(rule);
    return HttpResponse::json(QJsonObject{{QStringLiteral("id"), rule.id}}, 201);
}

QString ServiceHttpServer::loggablePath(const QString &path) {
    QStringList segments = path.section(u'?', 0, 0).split(u'/');
    for (QString &segment : segments) {
        bool number = false;
        segment.toLongLong(&number);
        if (!number && segment.size() > 16)
            segment = QStringLiteral("…");
    }
    return segments.join(u'/');
}

HttpResponse ServiceHttpServer::answer(const HttpRequest &request, Fault *fault) {
    if (m_requestLog) {
        HttpResponse response = answerUnlogged(request, fault);
        const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() +
                                ' ' + request.method + ' ' + loggablePath(request.path).toUtf8() +
                                ' ' +
                                (response.deferred ? QByteArray("(later)")
                                                   : QByteArray::number(response.status)) +
                                '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return response;
    }
    return answerUnlogged(request, fault);
}

HttpResponse ServiceHttpServer::answerUnlogged(const HttpRequest &request, Fault *fault) {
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
    if (!rule)
        return dispatch(request);
    const FaultRule copy = *rule;
    fault->cutAfter = copy.cutAfter;
    fault->abort = copy.close;
    const auto produce = [this, request, copy]() {
        if (copy.close)
            return HttpResponse();
        HttpResponse r = copy.status != 0
                             ? HttpResponse::bytes(copy.body, copy.contentType, copy.status)
                             : dispatch(request);
        r.withoutLength = r.withoutLength || copy.withoutLength;
        return r;
    };
    if (copy.delayMs <= 0)
        return produce();
    HttpResponse later;
    later.deferred = [this, produce, delay = copy.delayMs](
                         std::function<void(HttpResponse)> done) {
        QTimer::singleShot(delay, this, [produce, done] { done(produce()); });
    };
    return later;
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
