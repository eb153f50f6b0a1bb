#pragma once

#include "feature/domain/entities/sound_entity.h"

#include <QList>
#include <QString>
#include <variant>

// No search yet.
struct SearchEmpty {
    friend bool operator==(const SearchEmpty &, const SearchEmpty &) = default;
};

// A search event has just arrived.
struct SearchLoading {
    friend bool operator==(const SearchLoading &, const SearchLoading &) = default;
};

// The search is established; its results come page by page through getSounds, so the
// list held here is always empty.
struct SearchLoaded {
    QString keyword;
    QList<SoundEntity> sounds;

    friend bool operator==(const SearchLoaded &, const SearchLoaded &) = default;
};

using SoundSearchState = std::variant<SearchEmpty, SearchLoading, SearchLoaded>;

// One page of a search as the result list receives it: the tracks, or word that the service
// could not be reached (then there are no tracks, and nothing was said about the search).
struct SearchPage {
    QList<SoundEntity> sounds;
    bool unreachable = false;
};
