#pragma once

// The stem engine download: the build for the asked platform, signed with the service's
// Ed25519 key (the signature is made again only when the file changes). Owned by ServiceApi.

#include "service_context.h"

class EngineRoutes {
public:
    explicit EngineRoutes(ServiceContext &context);

private:
    HttpResponse engine(const HttpRequest &request);

    ServiceContext &m_context;
    struct SignatureCache {
        QString path;
        qint64 size = -1;
        qint64 modified = 0;
        QByteArray signature;
    } m_signature;
};
