/*
 * Turns authenticated HTTP requests into catalogue queries and wraps the answers as JSON. The
 * constructor registers the handlers with the session gate. Most of them just pass a locale or
 * nothing to the catalogue, while the sound search goes through search(), which checks the body
 * field by field, builds one query, runs it and cuts a page from the result. The only thing
 * written is the activity record of a search with a keyword, and that happens before the reply is
 * built.
 */
#include "catalogue_routes.h"

#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QJsonArray>

// The registered handlers keep this object's pointer and a reference to the context's catalogue,
// so both must outlive the session gate's use of the routes.
CatalogueRoutes::CatalogueRoutes(ServiceContext &context)
    : m_context(context) {
    SessionGate &sessions = m_context.sessions;
    const Catalogue &catalogue = m_context.catalogue;
    using Auth = SessionGate::Auth;
    sessions.userRoute(
        "POST", QStringLiteral("/v1/sound/search"), 403,
        [this](const HttpRequest &r, const QStringList &, const Auth &a) { return search(r, a); });
    sessions.userRoute("GET", QStringLiteral("/v1/sound/titles"), 403,
                       [&catalogue](const HttpRequest &, const QStringList &, const Auth &) {
                           return HttpResponse::json(catalogue.titles());
                       });

    // The route without a suffix captures nothing, so its locale is the empty string and goes
    // through the same isKnownLocale() check as a named one.
    const auto localeOf = [](const QStringList &p) { return p.isEmpty() ? QString() : p.first(); };
    const auto unknownLocale = [] {
        return HttpResponse::text(404, QStringLiteral("Unknown locale"));
    };
    // Registers each tag path twice, for example /v1/tag/count and /v1/tag/count/<str>. The
    // handlers copy the two small lambdas above because those are locals that end with the
    // constructor.
    for (const QString &suffix : {QString(), QStringLiteral("/<str>")}) {
        sessions.userRoute(
            "GET", QStringLiteral("/v1/tag/suggest") + suffix, 403,
            [=, &catalogue](const HttpRequest &r, const QStringList &p, const Auth &) {
                if (!Catalogue::isKnownLocale(localeOf(p)))
                    return unknownLocale();
                return HttpResponse::json(catalogue.suggestTags(
                    r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), localeOf(p)));
            });
        sessions.userRoute(
            "GET", QStringLiteral("/v1/tag/super") + suffix, 403,
            [=, &catalogue](const HttpRequest &, const QStringList &p, const Auth &) {
                if (!Catalogue::isKnownLocale(localeOf(p)))
                    return unknownLocale();
                return HttpResponse::json(catalogue.superTags(localeOf(p)));
            });
        sessions.userRoute(
            "GET", QStringLiteral("/v1/tag/count") + suffix, 403,
            [=, &catalogue](const HttpRequest &, const QStringList &p, const Auth &) {
                if (!Catalogue::isKnownLocale(localeOf(p)))
                    return unknownLocale();
                return HttpResponse::json(catalogue.tagCounts(localeOf(p)));
            });
    }
    // For lists that need nothing from the request. The handler holds its own copy of `read`,
    // since the parameter is gone once registration returns; `refusal` is 403 or 302 depending on
    // the route.
    const auto list = [&](const char *path, int refusal, std::function<QJsonValue()> read) {
        sessions.userRoute("GET", QString::fromLatin1(path), refusal,
                           [read](const HttpRequest &, const QStringList &, const Auth &) {
                               return HttpResponse::json(read());
                           });
    };
    list("/v1/tag/moods/count", 403, [&catalogue] { return catalogue.moodCounts(); });
    list("/v1/genres", 403, [&catalogue] { return catalogue.genres(); });
    list("/v1/collection", 403, [&catalogue] { return catalogue.collectionCounts(); });
    list("/v1/collections", 302, [&catalogue] { return catalogue.selectionTree(); });
    list("/v1/pack", 302, [&catalogue] { return catalogue.packs(); });
    list("/v1/lib", 302, [&catalogue] { return catalogue.libraries(); });
}

// Checks run in a fixed order and the first failure is the answer, so nothing is searched or
// recorded for a malformed body.
HttpResponse CatalogueRoutes::search(const HttpRequest &r, const SessionGate::Auth &auth) const {
    using replies::typeError;
    HttpResponse error;
    const std::optional<QJsonObject> body = readers::object(r.body, &error);
    if (!body)
        return error;
    const QJsonValue searchValue = body->value(QStringLiteral("search"));
    if (!searchValue.isObject())
        return typeError(QStringLiteral("search"), QStringLiteral("object"));
    const QJsonObject s = searchValue.toObject();
    Catalogue::Query query;
    // A missing or null keyword is accepted and becomes an empty string, which also keeps the
    // search out of the activity record. `type` below has no such default and must be text.
    const QJsonValue keyword = s.value(QStringLiteral("keyword"));
    if (!keyword.isString() && !keyword.isNull() && !keyword.isUndefined())
        return typeError(QStringLiteral("search.keyword"), QStringLiteral("text"));
    query.keyword = keyword.toString();
    if (!s.value(QStringLiteral("type")).isString())
        return typeError(QStringLiteral("search.type"), QStringLiteral("text"));
    query.type = s.value(QStringLiteral("type")).toString();
    const QJsonValue idValue = s.value(QStringLiteral("id"));
    if (!idValue.isNull() && !idValue.isUndefined()) {
        qint64 id = 0;
        if (!readers::integer(idValue, &id))
            return typeError(QStringLiteral("search.id"), QStringLiteral("integer or null"));
        query.id = int(id);
    }
    // Missing and null both keep 20. The integer is read before the range test uses it, so 0 and
    // 101 are refused while 1 and 100 pass.
    qint64 limit = 20;
    const QJsonValue limitValue = body->value(QStringLiteral("limit"));
    if (!limitValue.isUndefined() && !limitValue.isNull() &&
        (!readers::integer(limitValue, &limit) || limit < 1 || limit > 100))
        return typeError(QStringLiteral("limit"), QStringLiteral("integer from 1 to 100"));
    qint64 offset = 0;
    const QJsonValue offsetValue = body->value(QStringLiteral("offset"));
    if (!offsetValue.isUndefined() && !offsetValue.isNull() &&
        (!readers::integer(offsetValue, &offset) || offset < 0))
        return typeError(QStringLiteral("offset"), QStringLiteral("integer of at least 0 or null"));
    const QJsonValue lang = body->value(QStringLiteral("lang"));
    if (lang.isObject()) {
        qint64 langId = 1;
        if (!readers::integer(lang.toObject().value(QStringLiteral("id")), &langId))
            return typeError(QStringLiteral("lang.id"), QStringLiteral("integer"));
        query.langId = int(langId);
    } else if (!lang.isUndefined() && !lang.isNull()) {
        return typeError(QStringLiteral("lang"), QStringLiteral("object"));
    }
    // Tags stay out of the query's own lists because only the first one is used below. The chain
    // stops at the first bad list, whose reader has filled `error`.
    QList<int> tags;
    if (!readers::idList(*body, QStringLiteral("tags"), &tags, &error) ||
        !readers::idList(*body, QStringLiteral("libs"), &query.libs, &error) ||
        !readers::idList(*body, QStringLiteral("packs"), &query.packs, &error) ||
        !readers::idList(*body, QStringLiteral("types"), &query.kinds, &error))
        return error;
    // Without an id, the first tag takes its place: tags [12, 40] search for id 12. The two
    // excluded types leave the id unset.
    if (!query.id && !tags.isEmpty() && query.type != u"file_name" && query.type != u"ai_search")
        query.id = tags.first();

    // No value means the type is unknown; an empty list is a valid result and still answers with
    // an empty page.
    const std::optional<QList<int>> found = m_context.catalogue.search(query);
    if (!found)
        return HttpResponse::text(
            400, QStringLiteral("`search.type`: unknown search type \"%1\"").arg(query.type));
    // Of 50 matches, offset 40 and limit 20 give the last 10, and an offset past the end gives
    // none. The limit is at least 1 here, which matters because mid() takes -1 as "everything that
    // is left".
    const QList<int> page = found->mid(qsizetype(offset), qsizetype(limit));

    // The first page of a named search becomes part of the user's activity record.
    if (offset == 0 && !query.keyword.trimmed().isEmpty() &&
        !store::recordSearch(auth.userId, query.keyword.trimmed().left(200), db::nowMs(), page))
        return replies::storageFailure();
    // Reached only once any record has been stored: a failed write replaces the results with a
    // storage error.
    return HttpResponse::jsonBytes(m_context.catalogue.tracksJson(page));
}
