#include "test_routes.h"

#include "request_readers.h"
#include "router.h"
#include "service_database.h"
#include "service_store.h"

#include <QJsonArray>

namespace {

// The user named by the body's "login", or `error` set.
std::optional<qint64> namedUser(const HttpRequest &r, QJsonObject *body, HttpResponse *error) {
    const std::optional<QJsonObject> o = readers::object(r.body, error);
    if (!o)
        return std::nullopt;
    *body = *o;
    const std::optional<qint64> user =
        store::userIdByLogin(o->value(QStringLiteral("login")).toString());
    if (!user)
        *error = HttpResponse::text(404, QStringLiteral("No such user"));
    return user;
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
                   store::setSimulatedFull(body->value(QStringLiteral("full")).toBool());
                   return HttpResponse::text(200, QStringLiteral("set"));
               });
    router.add(
        "GET", QStringLiteral("/__test/outbox"), [](const HttpRequest &, const QStringList &) {
            QJsonArray out;
            for (const store::OutboxEntry &e : store::outbox())
                out.append(QJsonObject{{QStringLiteral("channel"), e.channel},
                                       {QStringLiteral("recipient"), e.recipient},
                                       {QStringLiteral("purpose"), e.purpose},
                                       {QStringLiteral("code"), e.code},
                                       {QStringLiteral("created_at"), db::isoTime(e.createdAt)}});
            return HttpResponse::json(out);
        });
    router.add("POST", QStringLiteral("/__test/sessions/expire"),
               [](const HttpRequest &r, const QStringList &) {
                   HttpResponse error;
                   QJsonObject body;
                   const std::optional<qint64> user = namedUser(r, &body, &error);
                   if (!user)
                       return error;
                   store::expireSessions(*user, db::nowMs() - 1);
                   return HttpResponse::text(200, QStringLiteral("expired"));
               });
    // Makes the user's sessions look opened {"seconds": N} earlier.
    router.add("POST", QStringLiteral("/__test/sessions/age"),
               [](const HttpRequest &r, const QStringList &) {
                   HttpResponse error;
                   QJsonObject body;
                   const std::optional<qint64> user = namedUser(r, &body, &error);
                   if (!user)
                       return error;
                   const qint64 seconds = body.value(QStringLiteral("seconds")).toInteger();
                   if (!store::ageSessions(*user, seconds * 1000))
                       return replies::storageFailure();
                   return HttpResponse::text(200, QStringLiteral("aged"));
               });
    router.add("POST", QStringLiteral("/__test/notify"),
               [](const HttpRequest &r, const QStringList &) {
                   HttpResponse error;
                   QJsonObject body;
                   const std::optional<qint64> user = namedUser(r, &body, &error);
                   if (!user)
                       return error;
                   const qint64 id = store::addNotification(
                       *user, body.value(QStringLiteral("type")).toString(QStringLiteral("info")),
                       body.value(QStringLiteral("title")).toString(),
                       body.value(QStringLiteral("body")).toString(), db::nowMs());
                   return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id}}, 201);
               });
    router.add("GET", QStringLiteral("/__test/client-errors"),
               [](const HttpRequest &, const QStringList &) {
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
