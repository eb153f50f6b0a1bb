#pragma once

// Sessions: who a request's cookie belongs to, new sessions at login, and routes that
// only a live session may use. Owned by the service; main thread only.

#include "http_message.h"
#include "router.h"

class SessionGate {
public:
    enum class State { Valid, Expired, Unknown };
    struct Auth {
        State state = State::Unknown;
        qint64 userId = 0;
        QString login;
        QByteArray sessionHash;
        qint64 createdAt = 0;
        bool valid() const { return state == State::Valid; }
    };
    using UserRoute =
        std::function<HttpResponse(const HttpRequest &, const QStringList &, const Auth &)>;

    static const QByteArray &cookieName();

    SessionGate(Router &router, qint64 ttlSeconds)
        : m_router(router)
        , m_ttlSeconds(ttlSeconds) {}

    Auth authenticate(const QByteArray &cookieValue) const;
    Auth authenticate(const HttpRequest &request) const;
    // The same check for a session known by its stored hash (an open stream's).
    Auth authenticateHash(const QByteArray &sessionHash) const;
    // Registers a route that answers `refusal` (302 or 403) when the session is not live.
    void userRoute(const QByteArray &method, const QString &pattern, int refusal, UserRoute route);
    static HttpResponse refuse(int status);

    // A new session's cookie value, or an empty text when it could not be stored.
    QString open(qint64 userId);
    qint64 ttlSeconds() const { return m_ttlSeconds; }

private:
    Router &m_router;
    qint64 m_ttlSeconds;
};
