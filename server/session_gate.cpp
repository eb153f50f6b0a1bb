/*
 * Ties cookies to stored sessions by hash: opening a session returns a random value to the caller
 * and gives the store its SHA-256, and a later request's cookie is hashed and looked up the same
 * way. Gated routes run this check on each request and reach their handler with the resulting
 * user, or answer with the refusal.
 */
#include "session_gate.h"

#include "crypto_util.h"
#include "service_database.h"
#include "service_store.h"

namespace {

// Expired sessions are kept a while so a late check still learns "expired", then dropped.
constexpr qint64 kExpiredKeptMs = 30ll * 24 * 3600 * 1000;

} // namespace

const QByteArray &SessionGate::cookieName() {
    static const QByteArray name = "kvsid";
    return name;
}

SessionGate::Auth SessionGate::authenticate(const QByteArray &value) const {
    Auth auth;
    if (value.isEmpty() || value.size() > 128)
        return auth;
    return authenticateHash(crypto::sha256(value));
}

SessionGate::Auth SessionGate::authenticateHash(const QByteArray &sessionHash) const {
    Auth auth;
    auth.sessionHash = sessionHash;
    const std::optional<store::Session> s = store::session(auth.sessionHash);
    if (!s)
        return auth;
    auth.userId = s->userId;
    auth.login = s->login;
    auth.createdAt = s->createdAt;
    // An expiry equal to the current millisecond already counts as expired. The user's fields are
    // filled in for an expired session too, so callers must ask valid(), not look at userId.
    auth.state = s->expiresAt > db::nowMs() ? State::Valid : State::Expired;
    return auth;
}

SessionGate::Auth SessionGate::authenticate(const HttpRequest &request) const {
    return authenticate(request.cookie(cookieName()));
}

HttpResponse SessionGate::refuse(int status) {
    HttpResponse r = HttpResponse::text(status, QStringLiteral("Session not accepted"));
    if (status == 302)
        r.header("Location", "/0/user/login");
    return r;
}

void SessionGate::userRoute(const QByteArray &method, const QString &pattern, int refusal,
                            UserRoute route) {
    m_router.add(
        method, pattern,
        [this, refusal, route = std::move(route)](const HttpRequest &r, const QStringList &p) {
            const Auth auth = authenticate(r);
            if (!auth.valid())
                return refuse(refusal);
            return route(r, p, auth);
        });
}

QString SessionGate::open(qint64 userId) {
    const QString value = crypto::randomHex(32);
    const qint64 now = db::nowMs();
    // The last argument is the cut-off for old sessions, 30 days before now. The lifetime goes
    // from seconds to milliseconds: 3600 adds 3600000.
    if (value.isEmpty() || !store::openSession(crypto::sha256(value.toLatin1()), userId, now,
                                               now + m_ttlSeconds * 1000, now - kExpiredKeptMs))
        return {};
    return value;
}
