/*
 * Serves a signed-in user's sets, favourites and activity as JSON, plus one public HTML page for a
 * shared set. The constructor registers the routes; from then on each request passes the session
 * gate, has its body checked, reaches the store with the session's user id, and is answered from
 * the store's result. Track ids become full entries through the shared catalogue. The handlers
 * keep references to this object or to the catalogue, so both must live as long as the routes do.
 */
#include "user_list_routes.h"

#include "crypto_util.h"
#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QJsonArray>

namespace {

using Auth = SessionGate::Auth;

// A request body {"<key>": integer}; false with `error` set otherwise.
bool integerField(const HttpRequest &r, const QString &key, qint64 *out, HttpResponse *error) {
    const std::optional<QJsonObject> body = readers::object(r.body, error);
    if (!body)
        return false;
    // An absent key takes this path too, since its value is undefined and is no integer: {} is
    // answered with the type error for `key`.
    if (!readers::integer(body->value(key), out)) {
        *error = replies::typeError(key, QStringLiteral("integer"));
        return false;
    }
    return true;
}

// The body's "id" when it names a track of the catalogue, or `error` set (a type error, or 404).
std::optional<qint64> knownTrackId(const HttpRequest &r, const Catalogue &catalogue,
                                   HttpResponse *error) {
    qint64 id = 0;
    if (!integerField(r, QStringLiteral("id"), &id, error))
        return std::nullopt;
    // Checked before any store call, so lists that go through here take in only ids the catalogue
    // knows.
    if (!catalogue.track(int(id))) {
        *error = HttpResponse::text(404, QStringLiteral("No such track"));
        return std::nullopt;
    }
    return id;
}

} // namespace

UserListRoutes::UserListRoutes(ServiceContext &context)
    : m_context(context) {
    // The order of the three calls does not matter: their paths do not overlap.
    addSetRoutes();
    addFavouriteRoutes();
    addActivityRoutes();
}

// The creation time goes out under "exp", and each set's tracks under "stores", already expanded
// by the catalogue. A user without sets gets an empty array.
QJsonArray UserListRoutes::setsJson(qint64 userId) const {
    QJsonArray out;
    for (const store::SetRow &s : store::sets(userId))
        out.append(
            QJsonObject{{QStringLiteral("id"), s.id},
                        {QStringLiteral("name"), s.name},
                        {QStringLiteral("exp"), db::isoTime(s.createdAt)},
                        {QStringLiteral("stores"), m_context.catalogue.listJson(s.tracks, true)}});
    return out;
}

void UserListRoutes::addSetRoutes() {
    SessionGate &sessions = m_context.sessions;
    const Catalogue &catalogue = m_context.catalogue;
    sessions.userRoute("GET", QStringLiteral("/v1/set"), 403,
                       [this](const HttpRequest &, const QStringList &, const Auth &a) {
                           return HttpResponse::json(setsJson(a.userId));
                       });
    sessions.userRoute(
        "POST", QStringLiteral("/v1/set"), 403,
        [](const HttpRequest &r, const QStringList &, const Auth &a) {
            const std::optional<QString> name = readers::utf8Text(r.body);
            // Trimming serves the check alone: "  mix " is accepted and stored with its spaces,
            // while a name of nothing but spaces is refused. The limit counts UTF-16 units, so an
            // emoji outside the basic plane takes two of the 200.
            if (!name || name->trimmed().isEmpty() || name->size() > 200)
                return HttpResponse::text(400,
                                          QStringLiteral("Set name must be 1 to 200 characters"));
            // Read once, so that the stored creation time and the "exp" in the answer are the same
            // moment.
            const qint64 now = db::nowMs();
            const std::optional<qint64> id =
                store::createSet(a.userId, *name, crypto::randomHex(16), now);
            if (!id)
                return replies::storageFailure();
            return HttpResponse::json(QJsonObject{{QStringLiteral("id"), *id},
                                                  {QStringLiteral("name"), *name},
                                                  {QStringLiteral("exp"), db::isoTime(now)},
                                                  {QStringLiteral("stores"), QJsonArray{}}});
        });
    sessions.userRoute("DELETE", QStringLiteral("/v1/set/<int>"), 403,
                       [](const HttpRequest &, const QStringList &p, const Auth &a) {
                           // No value means the store failed; 0 means no set was removed for this
                           // id and user. Another user's set therefore looks the same as one that
                           // does not exist.
                           const std::optional<int> removed =
                               store::deleteSet(p[0].toInt(), a.userId);
                           if (!removed)
                               return replies::storageFailure();
                           if (*removed == 0)
                               return HttpResponse::text(404, QStringLiteral("No such set"));
                           return HttpResponse::json(true);
                       });
    // Builds the add and the remove handler from one body of checks. The captured reference is to
    // the catalogue itself, not to the local name, so it stays good after this method returns.
    const auto membership = [&catalogue](bool add) {
        return [&catalogue, add](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = readers::object(r.body, &error);
            if (!body)
                return error;
            qint64 soundId = 0, setId = 0;
            if (!readers::integer(body->value(QStringLiteral("sound_id")), &soundId))
                return replies::typeError(QStringLiteral("sound_id"), QStringLiteral("integer"));
            if (!readers::integer(body->value(QStringLiteral("set_id")), &setId))
                return replies::typeError(QStringLiteral("set_id"), QStringLiteral("integer"));
            // The store calls below take a set id but no user, so ownership has to be settled here
            // first. Moving them above this line would let one user change another's set.
            if (!store::ownsSet(setId, a.userId))
                return HttpResponse::text(404, QStringLiteral("No such set"));
            if (add) {
                // Asked only when adding, so a track that has since left the catalogue can still
                // be taken out of a set.
                if (!catalogue.track(int(soundId)))
                    return HttpResponse::text(404, QStringLiteral("No such track"));
                // Adding a track that is already there keeps one entry and still succeeds.
                if (!store::addToSet(setId, soundId, db::nowMs()))
                    return replies::storageFailure();
                return HttpResponse::json(true);
            }
            const std::optional<int> removed = store::removeFromSet(setId, soundId);
            if (!removed)
                return replies::storageFailure();
            if (*removed == 0)
                return HttpResponse::text(404, QStringLiteral("Track is not in the set"));
            return HttpResponse::json(true);
        };
    };
    sessions.userRoute("POST", QStringLiteral("/v1/set/add"), 403, membership(true));
    sessions.userRoute("POST", QStringLiteral("/v1/set/remove"), 403, membership(false));
    sessions.userRoute("GET", QStringLiteral("/v1/set/link/<int>"), 403,
                       [this](const HttpRequest &, const QStringList &p, const Auth &a) {
                           const std::optional<QString> token =
                               store::shareToken(p[0].toInt(), a.userId);
                           if (!token)
                               return HttpResponse::text(404, QStringLiteral("No such set"));
                           // The path is appended as it is, so publicBase has to end in a slash.
                           return HttpResponse::text(
                               200, m_context.publicBase + QStringLiteral("share/set/") + *token);
                       });
    // Registered on the router directly, not through the session gate: whoever has the token sees
    // the page without signing in.
    m_context.routes.add(
        "GET", QStringLiteral("/share/set/<str>"),
        [&catalogue](const HttpRequest &, const QStringList &p) {
            const std::optional<store::SharedSet> set = store::sharedSet(p[0]);
            if (!set)
                return HttpResponse::text(404, QStringLiteral("No such set"));
            // Both %1 marks are filled by the one arg() call. The name is the user's own text, so
            // it is escaped before it becomes markup: "<b>" shows as those three characters.
            QString html =
                QStringLiteral(
                    "<!doctype html><meta charset=\"utf-8\"><title>%1</title><h1>%1</h1><ol>")
                    .arg(set->name.toHtmlEscaped());
            // Ids the catalogue no longer knows are left out, and the list numbers close up: three
            // ids with one unknown show as 1 and 2.
            for (int id : set->trackIds)
                if (const CatalogueTrack *track = catalogue.track(id))
                    html += QStringLiteral("<li>%1</li>").arg(track->title.toHtmlEscaped());
            html += QStringLiteral("</ol>");
            return HttpResponse::bytes(html.toUtf8(), "text/html; charset=utf-8");
        });
}

void UserListRoutes::addFavouriteRoutes() {
    SessionGate &sessions = m_context.sessions;
    const Catalogue &catalogue = m_context.catalogue;
    // Reading the list without a live session redirects to the login page (302), while the two
    // changing routes below answer 403.
    sessions.userRoute("GET", QStringLiteral("/v1/favorites"), 302,
                       [&catalogue](const HttpRequest &, const QStringList &, const Auth &a) {
                           return HttpResponse::json(
                               catalogue.listJson(store::favourites(a.userId), true));
                       });
    const auto favourite = [&catalogue](bool add) {
        return [&catalogue, add](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            // Removal needs a known track as well, unlike removal from a set: an id missing from
            // the catalogue gets 404 and the favourite is not touched.
            const std::optional<qint64> id = knownTrackId(r, catalogue, &error);
            if (!id)
                return error;
            const bool stored = add ? store::addFavourite(a.userId, *id, db::nowMs())
                                    : store::removeFavourite(a.userId, *id);
            if (!stored)
                return replies::storageFailure();
            return HttpResponse::text(200, QStringLiteral("success"));
        };
    };
    sessions.userRoute("POST", QStringLiteral("/v1/favorites/add"), 403, favourite(true));
    sessions.userRoute("POST", QStringLiteral("/v1/favorites/del"), 403, favourite(false));
}

void UserListRoutes::addActivityRoutes() {
    SessionGate &sessions = m_context.sessions;
    const Catalogue &catalogue = m_context.catalogue;
    sessions.userRoute(
        "GET", QStringLiteral("/v1/activity"), 302,
        [&catalogue](const HttpRequest &, const QStringList &, const Auth &a) {
            QJsonArray searches;
            for (const store::SearchRow &s : store::searches(a.userId)) {
                // Each result gets a distinct time just below the search's, so ordering by
                // "exp" keeps the order in which the search found them.
                QList<QPair<int, qint64>> found;
                // With a search at 5000 and three tracks the times are 5000, 4999 and 4998
                // milliseconds.
                for (qsizetype i = 0; i < s.trackIds.size(); ++i)
                    found.append({s.trackIds[i], s.at - i});
                searches.append(
                    QJsonObject{{QStringLiteral("title"), s.title},
                                {QStringLiteral("exp"), db::isoTime(s.at)},
                                {QStringLiteral("stores"), catalogue.listJson(found, true)}});
            }
            return HttpResponse::json(QJsonObject{
                {QStringLiteral("listen"), catalogue.listJson(store::listened(a.userId), true)},
                {QStringLiteral("searches"), searches}});
        });
    sessions.userRoute("POST", QStringLiteral("/v1/activity/listen"), 403,
                       [&catalogue](const HttpRequest &r, const QStringList &, const Auth &a) {
                           HttpResponse error;
                           const std::optional<qint64> id = knownTrackId(r, catalogue, &error);
                           if (!id)
                               return error;
                           store::recordListen(a.userId, *id, db::nowMs());
                           return HttpResponse::json(QJsonObject{{QStringLiteral("id"), *id}}, 201);
                       });
}
