#pragma once

#include "feature/domain/entities/lang_entity.h"
#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/pack_entity.h"
#include "feature/domain/entities/search_type.h"
#include "feature/domain/entities/type_entity.h"

#include <QList>

// One search request as the controls make it. Copies share the one SearchType, so the
// copy stored in the manager state and the one the result list pages through are the same
// search; equality compares that SearchType by identity and the filters by value.
struct SearchSoundsEv {
    SearchTypePtr search;
    LangEntity lang = anyLanguage();
    // Empty unless set; the braces let callers name just the search, as in `{search}`.
    QList<LibraryEntity> libs{};
    QList<PackEntity> packs{};
    QList<TypeEntity> types{};

    // Every search filters by the language record "any".
    static LangEntity anyLanguage() { return LangEntity{1, QStringLiteral("any")}; }

    friend bool operator==(const SearchSoundsEv &, const SearchSoundsEv &) = default;
};
