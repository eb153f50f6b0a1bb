#pragma once

#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/pack_entity.h"
#include "feature/domain/entities/search_type.h"
#include "feature/domain/entities/type_entity.h"

#include <QList>

// One search page: the search (read for its keyword, type, id, limit and offset when the
// page is requested) and the filters. The search compares by identity, like the search itself.
struct QueryParams
{
    SearchTypePtr search;
    int lang = 1;
    // Empty unless set; the braces let callers name just the first fields, as in `{search}`.
    QList<LibraryEntity> libs{};
    QList<PackEntity> packs{};
    QList<TypeEntity> types{};

    friend bool operator==(const QueryParams &, const QueryParams &) = default;
};
