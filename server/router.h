#pragma once

// Finds the route of a request by method and path pattern and runs it; answers 404 for an
// unknown path and 405 for a known path asked with another method. Filled at start-up.

#include "http_message.h"

#include <QStringList>

class Router {
public:
    // A route gets the request and the values of its pattern's placeholders.
    using Route = std::function<HttpResponse(const HttpRequest &, const QStringList &)>;

    // Pattern segments: literal text, "<int>" (digits) or "<str>" (any non-empty text).
    void add(const QByteArray &method, const QString &pattern, Route route);

    HttpResponse dispatch(const HttpRequest &request) const;

private:
    struct Entry {
        QByteArray method;
        QStringList segments;
        Route route;
    };
    QList<Entry> m_entries;
};
