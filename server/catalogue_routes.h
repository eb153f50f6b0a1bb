#pragma once

// The catalogue: search of every kind, titles, tags, moods, genres, collections, packs and
// libraries. A named search's first page joins the user's activity. Owned by ServiceApi.

#include "service_context.h"

class CatalogueRoutes {
public:
    explicit CatalogueRoutes(ServiceContext &context);

private:
    HttpResponse search(const HttpRequest &request, const SessionGate::Auth &auth) const;

    ServiceContext &m_context;
};
