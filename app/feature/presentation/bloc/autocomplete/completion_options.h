#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/tag_suggestion_entity.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_state.h"
#include "feature/presentation/bloc/autocomplete/search_options.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The completions offered for a text: option texts of "|"-separated parts (the first part is
// what the field receives, the second is shown beside it, a tag's third part is its id), and
// whether the list is shown at all.
struct CompletionOptions
{
    QStringList options;
    bool existSelectable = false;

    friend bool operator==(const CompletionOptions &, const CompletionOptions &) = default;
};

// Completions for the file, super-tag and mood modes from the loaded lists. Matching is
// case-sensitive; the exact text itself among the titles means there is nothing to complete.
CompletionOptions localCompletionOptions(SearchOptions mode, const QString &text,
                                         const AutocompleteState &state, const QString &lang);

// Completions from the service's answer for the tag mode.
CompletionOptions tagCompletionOptions(const QString &text,
                                       const Outcome<QList<TagSuggestionEntity>> &answer);

// One option split into its parts: what the field receives, and the id a tag option carries
// (none when its third part does not read as a number).
struct ChosenOption
{
    QString text;
    std::optional<int> tagId;
};
ChosenOption splitOption(const QString &option);
