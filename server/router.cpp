/*
 * Matches a request path segment by segment against the registered patterns, in the order they
 * were added, and runs the first entry whose path and method both fit. Placeholder values are
 * collected on the way and reach the route as text. Empty segments are dropped on both sides, so
 * "/a//b/" equals "a/b".
 */
#include "router.h"

#include <algorithm>

void Router::add(const QByteArray &method, const QString &pattern, Route route) {
    m_entries.append(Entry{method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(route)});
}

HttpResponse Router::dispatch(const HttpRequest &request) const {
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    // HEAD is looked up as GET, but the route still receives the request with its own method.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    bool pathKnown = false;
    for (const Entry &e : m_entries) {
        if (e.segments.size() != segments.size())
            continue;
        QStringList params;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString &p = e.segments[i];
            if (p == u"<int>") {
                bool isInt = false;
                segments[i].toInt(&isInt);
                // The digit check refuses "-5" and "+5", which toInt would accept; nine digits at
                // most (999999999) always fit an int.
                ok = isInt && segments[i].size() <= 9 &&
                     std::all_of(segments[i].begin(), segments[i].end(),
                                 [](QChar c) { return c.isDigit(); });
                params.append(segments[i]);
            } else if (p == u"<str>") {
                params.append(segments[i]);
            } else {
                ok = p == segments[i];
            }
        }
        if (!ok)
            continue;
        // Noted before the method is compared, so the search goes on to later entries with the
        // same path and 405 is given only when none fits.
        pathKnown = true;
        if (e.method != method)
            continue;
        return e.route(request, params);
    }
    if (pathKnown)
        return HttpResponse::text(405, QStringLiteral("Method not allowed"));
    return HttpResponse::text(404, QStringLiteral("Not found"));
}
