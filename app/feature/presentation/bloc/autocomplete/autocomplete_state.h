/*
 * Defines the states of the search field's completion data as a variant. The alternatives add
 * nothing to their common base, so the held type alone tells the phase or mode, and readers reach
 * the lists without asking which one it is.
 */
#pragma once

#include "feature/domain/entities/title_counts.h"

#include <QStringList>
#include <variant>

// What the search field can complete, per mode. Every state carries all four collections;
// a ready state has the one of its mode filled.
struct AutocompleteCollections
{
    TitleCounts tags;
    TitleCounts moods;
    TitleCounts superTags;
    QStringList files;

    // Serves the derived states too; std::variant compares the held alternative first, so two
    // empty states of different kinds stay unequal.
    friend bool operator==(const AutocompleteCollections &,
                           const AutocompleteCollections &) = default;
};

struct AutocompleteEmptyState : AutocompleteCollections
{
};
struct AutocompleteLoadingState : AutocompleteCollections
{
};
struct AutocompleteReadyTagsState : AutocompleteCollections
{
};
struct AutocompleteReadyCategoriesState : AutocompleteCollections
{
};
struct AutocompleteReadyMoodsState : AutocompleteCollections
{
};
struct AutocompleteReadyFilesState : AutocompleteCollections
{
};
struct AutocompleteErrorState : AutocompleteCollections
{
};

using AutocompleteState =
    std::variant<AutocompleteEmptyState, AutocompleteLoadingState, AutocompleteReadyTagsState,
                 AutocompleteReadyCategoriesState, AutocompleteReadyMoodsState,
                 AutocompleteReadyFilesState, AutocompleteErrorState>;

inline const AutocompleteCollections &collectionsOf(const AutocompleteState &state)
{
    // The explicit return type gives every alternative the same result type, as std::visit
    // requires. The reference points into state and must not outlive it.
    return std::visit([](const auto &s) -> const AutocompleteCollections & { return s; }, state);
}
