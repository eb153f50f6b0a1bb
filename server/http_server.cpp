/*
 * Admits sockets and runs requests through the answer chain. accept() groups each new socket by
 * client, checks it against the caps and either refuses it with a plain answer or counts it and
 * gives it an HttpConnection. Two maps share the same client key: m_perClient counts sockets until
 * they are destroyed, while m_readers lists the connections that makeRoomFor may evict. Parsed
 * requests enter through answer(), which builds the chain anew for each call, so changes to the
 * log or test mode apply from the next request.
 */
#include "http_server.h"

#include "client_address.h"
#include "fault_injector.h"
#include "http_connection.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

ServiceHttpServer::ServiceHttpServer(QObject *parent)
    : QObject(parent) {}

// Accepted sockets are children of their listener and go with it. Their destroyed handlers change
// m_connections and m_perClient, so this must happen before the members are torn down.
ServiceHttpServer::~ServiceHttpServer() {
    // Sockets report their end to this object while it still exists.
    for (QTcpServer *listener : std::as_const(m_listeners))
        delete listener;
}

QByteArray ServiceHttpServer::plainAnswer(int status, const QByteArray &text) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpResponse::reasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

void ServiceHttpServer::adoptWebSocket(QTcpSocket *socket) {
    // The websocket owns the socket from here on; the websocket server reads the
    // handshake, which is still unread in the socket.
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_webSockets.handleConnection(socket);
    // The handshake bytes have already arrived, so the socket may never signal them again; the
    // signal is repeated once control is back in the event loop. With the socket as context, the
    // call is dropped if the socket is deleted first.
    QTimer::singleShot(0, socket, [socket] { Q_EMIT socket->readyRead(); });
}

// May be called several times; all listeners share the same caps and counts. With port 0 the
// system picks a free port, which is why the bound one is returned.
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
            const QHostAddress peer = clientGroup(socket->peerAddress());
            // Connected before the caps are checked, because a refused socket needs it too:
            // disconnectFromHost first sends the pending answer, and the socket then deletes
            // itself.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            int status = 0;
            // makeRoomFor runs only when the total cap is reached. Even when it frees a slot, the
            // client's own cap is still checked next.
            if (m_limits.maxConnections > 0 && m_connections >= m_limits.maxConnections &&
                !makeRoomFor(peer))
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
            // Slots are released when the socket is destroyed, not when it disconnects, so an
            // evicted connection counts until then. Entries that reach zero are erased, or the map
            // would grow with every client ever seen.
            connect(socket, &QObject::destroyed, this, [this, peer] {
                --m_connections;
                auto it = m_perClient.find(peer);
                if (it != m_perClient.end() && --it.value() <= 0)
                    m_perClient.erase(it);
            });
            // A file's head and body go out in separate writes; without this the body
            // waits for the client's delayed acknowledgement.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // Unread pipelined requests stop being taken from the network past this.
            socket->setReadBufferSize(std::max<qint64>(256 * 1024, 2 * m_limits.maxHeadBytes));
            new HttpConnection(socket, this);
        }
    }
}

// Keyed by clientGroup like m_perClient, so makeRoomFor can look up an address from one map in the
// other.
void ServiceHttpServer::enlist(HttpConnection *connection, const QHostAddress &peer) {
    m_readers[clientGroup(peer)].append(connection);
}

void ServiceHttpServer::discharge(HttpConnection *connection, const QHostAddress &peer) {
    auto it = m_readers.find(clientGroup(peer));
    if (it == m_readers.end())
        return;
    it->removeOne(connection);
    if (it->isEmpty())
        m_readers.erase(it);
}

bool ServiceHttpServer::makeRoomFor(const QHostAddress &peer) {
    // Example: a client holding 3 would have 4, so only holders of 5 or more qualify. Losing one
    // leaves them at least 4, so two clients cannot keep evicting each other in turn.
    const int own = m_perClient.value(peer);
    QList<QPair<int, QHostAddress>> heaviest;
    for (auto it = m_perClient.cbegin(); it != m_perClient.cend(); ++it)
        if (it.value() > own + 1)
            heaviest.append({it.value(), it.key()});
    std::sort(heaviest.begin(), heaviest.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[count, address] : std::as_const(heaviest)) {
        HttpConnection *victim = nullptr;
        int victimRank = -1;
        for (HttpConnection *c : m_readers.value(address)) {
            const int rank = c->evictionRank();
            // Starting from -1 with a strict comparison leaves out connections that rank -1, and
            // among equals the one enlisted first is chosen. If an address offers no victim, the
            // next heaviest is tried.
            if (rank > victimRank) {
                victim = c;
                victimRank = rank;
            }
        }
        if (victim) {
            victim->evict();
            return true;
        }
    }
    return false;
}

void ServiceHttpServer::setTestMode(bool on) {
    if (!on) {
        m_faults.reset();
        return;
    }
    m_faults = std::make_unique<FaultInjector>();
    m_faults->addRoutes(m_router);
}

// Numbers that fit a qlonglong stay readable at any length, other segments only up to 16
// characters: "/files/abcdefghijklmnopq/1" becomes "/files/…/1".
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

HttpResponse ServiceHttpServer::answer(const HttpRequest &request) {
    const HttpHandler routes = [this](const HttpRequest &r) { return m_router.dispatch(r); };
    const HttpHandler inner = m_faults ? HttpHandler([this, routes](const HttpRequest &r) {
        return m_faults->answer(r, routes);
    })
                                       : routes;
    return m_requestLog ? logged(request, inner) : inner(request);
}

// The line is written after the rest of the chain has run, so it shows the status the fault
// injector left. A deferred answer has no final status yet and is logged as "(later)".
HttpResponse ServiceHttpServer::logged(const HttpRequest &request, const HttpHandler &next) const {
    HttpResponse response = next(request);
    const QByteArray line =
        QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + request.method +
        ' ' + loggablePath(request.path).toUtf8() + ' ' +
        (response.deferred ? QByteArray("(later)") : QByteArray::number(response.status)) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return response;
}
