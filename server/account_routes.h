#pragma once

// Accounts: login, sign-up, password recovery and change, the session check, and the
// phone-confirmation websocket. Password hashes are made on a pool of their own, so a
// burst of logins cannot hold up other answers. Owned by ServiceApi.

#include "rate_limiter.h"
#include "service_context.h"

#include <QObject>
#include <QThreadPool>

class AccountRoutes : public QObject {
public:
    explicit AccountRoutes(ServiceContext &context, QObject *parent = nullptr);

private:
    void addLoginRoutes();
    void addRecoveryRoutes();
    void acceptWebSockets();
    // Runs `work` (a password hash) on the hashing pool and answers with `then(result)` on
    // the main thread; 503 when too many are waiting already.
    template <typename T>
    HttpResponse afterHashing(std::function<T()> work, std::function<HttpResponse(T)> then);

    ServiceContext &m_context;
    QThreadPool m_hashPool;
    int m_hashesWaiting = 0;
    RateLimiter<QHostAddress> m_loginLimiter;
    RateLimiter<QHostAddress> m_signupLimiter;
    RateLimiter<QHostAddress> m_passwordChangeLimiter;
};
