#pragma once

// What every group of routes shares: the options, the router with the session gate, the
// catalogue in memory, the per-user streams and the service's own public address.
// Owned by ServiceApi, which outlives every route.

#include "catalogue.h"
#include "service_options.h"
#include "session_gate.h"
#include "stream_counter.h"

struct ServiceContext {
    ServiceContext(ServiceOptions o, ServiceHttpServer &server)
        : options(std::move(o))
        , http(server)
        , routes(server.routes())
        , sessions(server.routes(), options.sessionTtlSeconds)
        , streams(options.limits.streamsPerUser) {
        streams.setSessionCheck([this](const QByteArray &sessionHash) {
            return sessions.authenticateHash(sessionHash).valid();
        });
    }

    // A stored file's absolute path when it lies inside the media folder, else empty.
    QString resolveMediaPath(const QString &relative) const;

    const ServiceOptions options;
    ServiceHttpServer &http;
    Router &routes;
    SessionGate sessions;
    Catalogue catalogue;
    StreamCounter streams;
    QString publicBase; // "http://host:port/", known once listening
};
