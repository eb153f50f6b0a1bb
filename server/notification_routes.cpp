/*
 * Notifications reach a user by two paths: a request for the pending list, or a long-lived event
 * stream. A stream starts as an ordinary request; once the session is accepted, the response hands
 * its socket to openEventStream, which files it under the user's id. From then on pushNew and the
 * keep-alive timer write to the filed sockets, and a disconnect takes them out again. Since
 * sockets can vanish at any time, each write first checks that the pointer is live and the socket
 * connected.
 */
#include "notification_routes.h"

#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

// Starting from the newest stored id means pushNew skips what was there before; clients get those
// from the pending list.
NotificationRoutes::NotificationRoutes(ServiceContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_lastNotificationId(store::lastNotificationId()) {
    using Auth = SessionGate::Auth;
    SessionGate &sessions = m_context.sessions;
    sessions.userRoute(
        "GET", QStringLiteral("/v1/notifications/pending"), 403,
        [](const HttpRequest &, const QStringList &, const Auth &a) {
            QJsonArray out;
            for (const store::Notification &n : store::pendingNotifications(a.userId))
                out.append(QJsonObject{{QStringLiteral("id"), n.id},
                                       {QStringLiteral("type"), replies::textOrNull(n.type)},
                                       {QStringLiteral("title"), replies::textOrNull(n.title)},
                                       {QStringLiteral("body"), replies::textOrNull(n.body)}});
            return HttpResponse::json(out);
        });
    sessions.userRoute("POST", QStringLiteral("/v1/notifications/<int>/dismiss"), 403,
                       [](const HttpRequest &, const QStringList &p, const Auth &a) {
                           // Three outcomes are told apart: no value means the store failed, zero
                           // means nothing matched this id for this user, and anything else is a
                           // success.
                           const std::optional<int> dismissed =
                               store::dismissNotification(p[0].toLongLong(), a.userId, db::nowMs());
                           if (!dismissed)
                               return replies::storageFailure();
                           if (*dismissed == 0)
                               return HttpResponse::text(
                                   404, QStringLiteral("No such pending notification"));
                           return HttpResponse::text(200, QStringLiteral("success"));
                       });
    // The "login" header names whose stream this is, but only the session cookie proves it.
    m_context.routes.add(
        "GET", QStringLiteral("/sse"), [this](const HttpRequest &r, const QStringList &) {
            const Auth auth = m_context.sessions.authenticate(r);
            const QString login = QString::fromUtf8(r.header("login"));
            // A missing login header is accepted, since the session already names the user. One
            // that is present must match, letter case aside.
            if (!auth.valid() ||
                (!login.isEmpty() && login.compare(auth.login, Qt::CaseInsensitive) != 0))
                return HttpResponse::text(403, QStringLiteral("Session not accepted"));
            // Asked after the session check because the allowance is counted by user id.
            if (!m_context.streams.allowed(auth.userId))
                return replies::tooManyRequests(60);
            HttpResponse resp;
            resp.header("Content-Type", "text/event-stream; charset=utf-8");
            // The user id and session hash are copied into the callback, because auth ends with
            // this handler and the socket is handed over later.
            resp.takeOver = [this, userId = auth.userId, session = auth.sessionHash](
                                QTcpSocket *socket) { openEventStream(socket, userId, session); };
            return resp;
        });
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &NotificationRoutes::sendKeepAlive);
    m_keepAliveTimer.start(m_context.options.keepAliveMs);
}

void NotificationRoutes::openEventStream(QTcpSocket *socket, qint64 userId,
                                         const QByteArray &sessionHash) {
    // In an event stream a line starting with a colon is a comment, which clients ignore. It gets
    // bytes moving at once without raising an event.
    socket->write(": connected\n\n");
    // The stream is registered with its session hash and a way to close it. Closing ends in the
    // disconnected signal, so the cleanup below runs for streams closed from here too.
    m_context.streams.opened(userId, sessionHash, socket,
                             [socket] { socket->disconnectFromHost(); });
    // One user may have several streams open, so the hash keeps multiple sockets under one id.
    m_eventStreams.insert(userId, QPointer<QTcpSocket>(socket));
    // The whole hash is walked because entries whose socket is already destroyed are dropped as
    // well. Erasing returns the next position, so the iterator advances only when nothing was
    // removed.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        for (auto it = m_eventStreams.begin(); it != m_eventStreams.end();) {
            if (!it.value() || it.value() == socket)
                it = m_eventStreams.erase(it);
            else
                ++it;
        }
    });
}

void NotificationRoutes::sendKeepAlive() {
    // Sessions that expired since the last round take their streams with them.
    m_context.streams.closeEnded();
    for (const QPointer<QTcpSocket> &s : std::as_const(m_eventStreams))
        if (s && s->state() == QAbstractSocket::ConnectedState)
            s->write(": keep-alive\n\n");
}

void NotificationRoutes::pushNew() {
    // The stored id ends up at the last one handled, so this relies on the store returning
    // notifications in ascending order. After 41 and 42, the next call asks for those after 42.
    for (const store::Notification &n : store::notificationsAfter(m_lastNotificationId)) {
        // The id moves on even when the user has no open stream, so a notification isn't pushed
        // later when one opens; it has to be picked up from the pending list.
        m_lastNotificationId = n.id;
        const QJsonObject event{{QStringLiteral("id"), n.id},
                                {QStringLiteral("type"), n.type.toString()},
                                {QStringLiteral("title"), n.title.toString()},
                                {QStringLiteral("body"), n.body.toString()}};
        // A line break ends a data field and a blank line ends the event. Compact JSON stays on
        // one line, with breaks inside the texts escaped, so a body of several lines can't split
        // the frame.
        const QByteArray frame =
            "event: message\ndata: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
        const auto streams = m_eventStreams.values(n.userId);
        for (const QPointer<QTcpSocket> &s : streams)
            if (s && s->state() == QAbstractSocket::ConnectedState)
                s->write(frame);
    }
}
