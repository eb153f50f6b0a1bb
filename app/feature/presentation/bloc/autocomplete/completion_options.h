#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/tag_suggestion_entity.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_state.h"
#include "feature/presentation/bloc/autocomplete/search_options.h"

#include <QList>
#include <QString>
#include <optional>

// One completion: what the field receives, what is shown beside it (a count, or the file
// mode's label), and the id a tag suggestion carries.
struct CompletionOption
{
    QString text;
    QString detail;
    std::optional<int> tagId;

    friend bool operator==(const CompletionOption &, const CompletionOption &) = default;
};

// The completions offered for a text, and whether the list is shown at all.
struct CompletionOptions
{
    QList<CompletionOption> options;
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
