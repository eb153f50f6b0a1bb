#pragma once

// The profile (read and change) and the client's error reports, whose stored bytes are
// capped with the oldest dropped first. Owned by ServiceApi.

#include "rate_limiter.h"
#include "service_context.h"

class ProfileRoutes {
public:
    explicit ProfileRoutes(ServiceContext &context);

private:
    HttpResponse storeClientError(const HttpRequest &request, const QJsonObject &body);

    ServiceContext &m_context;
    RateLimiter<QHostAddress> m_errorReportLimiter;
    qint64 m_errorReportBytes = 0;
};
