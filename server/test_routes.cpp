/*
 * Adds POST routes that force states a test cannot reach quickly, and GET routes that read back
 * what the service has stored. The handlers keep no state of their own: each one works directly on
 * the store. Routes that act on a user go through addUserRoute, which turns the body's login into
 * a user id before the handler runs. None of them asks for a session.
 */
#include "test_routes.h"

#include "request_readers.h"
#include "router.h"
#include "service_database.h"
#include "service_store.h"

#include <QJsonArray>

namespace {

// A test route for the user the body's "login" names: a body that is no JSON object gets the
// reader's answer, an unknown login 404; otherwise `handle` answers with the user and the body.
template <typename Handle>
void addUserRoute(Router &router, const QString &path, Handle handle) {
    // The handler is copied into the route, so it must be copyable and must not refer to locals of
    // the function that registers it.
    router.add("POST", path, [handle](const HttpRequest &r, const QStringList &) {
        HttpResponse error;
        const std::optional<QJsonObject> body = readers::object(r.body, &error);
        if (!body)
            return error;
        const std::optional<qint64> user =
            store::userIdByLogin(body->value(QStringLiteral("login")).toString());
        if (!user)
            return HttpResponse::text(404, QStringLiteral("No such user"));
        return handle(*user, *body);
    });
}

} // namespace

void addTestRoutes(Router &router) {
    // Makes every write fail as on a full disk ({"full": true}) or work again.
    router.add("POST", QStringLiteral("/__test/storage"),
               [](const HttpRequest &r, const QStringList &) {
                   HttpResponse error;
                   const std::optional<QJsonObject> body = readers::object(r.body, &error);
                   if (!body)
                       return error;
                   // A missing or non-boolean "full" reads as false, so the body {} makes writes
                   // work again.
                   store::setSimulatedFull(body->value(QStringLiteral("full")).toBool());
                   return HttpResponse::text(200, QStringLiteral("set"));
               });
    router.add(
        "GET", QStringLiteral("/__test/outbox"), [](const HttpRequest &, const QStringList &) {
            // The codes are listed as stored, so a test can read the one it has to type in next.
            QJsonArray out;
            for (const store::OutboxEntry &e : store::outbox())
                out.append(QJsonObject{{QStringLiteral("channel"), e.channel},
                                       {QStringLiteral("recipient"), e.recipient},
                                       {QStringLiteral("purpose"), e.purpose},
                                       {QStringLiteral("code"), e.code},
                                       {QStringLiteral("created_at"), db::isoTime(e.createdAt)}});
            return HttpResponse::json(out);
        });
    addUserRoute(router, QStringLiteral("/__test/sessions/expire"),
                 [](qint64 user, const QJsonObject &) {
                     // One millisecond in the past is enough: SessionGate calls a session valid
                     // only while its expiry is later than the current time.
                     store::expireSessions(user, db::nowMs() - 1);
                     return HttpResponse::text(200, QStringLiteral("expired"));
                 });
    // Makes the user's sessions look opened {"seconds": N} earlier.
    addUserRoute(router, QStringLiteral("/__test/sessions/age"),
                 [](qint64 user, const QJsonObject &body) {
                     // The store takes milliseconds, so {"seconds": 60} passes 60000. A missing or
                     // non-numeric value reads as 0.
                     const qint64 seconds = body.value(QStringLiteral("seconds")).toInteger();
                     if (!store::ageSessions(user, seconds * 1000))
                         return replies::storageFailure();
                     return HttpResponse::text(200, QStringLiteral("aged"));
                 });
    addUserRoute(router, QStringLiteral("/__test/notify"),
                 [](qint64 user, const QJsonObject &body) {
                     // Without a text "type" the notification is an "info" one; a missing title or
                     // body becomes an empty text.
                     const qint64 id = store::addNotification(
                         user, body.value(QStringLiteral("type")).toString(QStringLiteral("info")),
                         body.value(QStringLiteral("title")).toString(),
                         body.value(QStringLiteral("body")).toString(), db::nowMs());
                     return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id}}, 201);
                 });
    router.add("GET", QStringLiteral("/__test/client-errors"),
               [](const HttpRequest &, const QStringList &) {
                   // An empty store gives an empty array with the usual answer, not an error.
                   QJsonArray out;
                   for (const store::ClientError &e : store::clientErrors())
                       out.append(QJsonObject{{QStringLiteral("platform"), e.platform},
                                              {QStringLiteral("app_version"), e.appVersion},
                                              {QStringLiteral("message"), e.message},
                                              {QStringLiteral("stack_trace"), e.stackTrace},
                                              {QStringLiteral("fatal"), e.fatal}});
                   return HttpResponse::json(out);
               });
}
