#pragma once

#include "fake_http_server.h"

#include "core/services/account.h"

#include <memory>

// A scripted service that the client's base address points at, with a fresh account signed in
// under `session`; null when no port could be had.
inline std::unique_ptr<FakeHttpServer> startSignedInFake(const QString &session = QStringLiteral("sid=abc")) {
    auto server = std::make_unique<FakeHttpServer>();
    if (!server->listen())
        return nullptr;
    qputenv("KORVALUNE_API_BASE", server->baseUrl().toString().toUtf8());
    Account::resetForTests();
    Account::instance().setSession(session);
    return server;
}
