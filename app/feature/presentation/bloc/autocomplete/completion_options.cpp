/*
 * Turns loaded titles or the service's tag suggestions into the options offered for a text. The
 * file, super-tag and mood modes are filtered here from the state's lists, while the tag mode
 * takes the service's answer as it comes. An empty result with existSelectable false stands for
 * nothing to offer, whatever the reason.
 */
#include "feature/presentation/bloc/autocomplete/completion_options.h"

#include "l10n/app_localizations.h"

namespace {
QString fileLabel(const QString &lang)
{
    return AppLocalizationsDelegate().load(lang).text(L10n::modeFile);
}

CompletionOptions fromCounts(const TitleCounts &counts, const QString &text)
{
    if (counts.contains(text))
        return {};
    CompletionOptions result;
    for (const auto &[title, count] : counts.entries()) {
        if (title.contains(text, Qt::CaseSensitive))
            result.options.append(CompletionOption{title, QString::number(count), std::nullopt});
    }
    result.existSelectable = !result.options.isEmpty();
    return result;
}
} // namespace

CompletionOptions localCompletionOptions(SearchOptions mode, const QString &text,
                                         const AutocompleteState &state, const QString &lang)
{
    // Every title contains the empty string, so without the first check an empty field would offer
    // the whole list. The tag mode is left to tagCompletionOptions().
    if (text.isEmpty() || mode == SearchOptions::tags
        || std::holds_alternative<AutocompleteErrorState>(state))
        return {};

    const AutocompleteCollections &lists = collectionsOf(state);
    switch (mode) {
    case SearchOptions::file_name: {
        CompletionOptions result;
        const QString label = fileLabel(lang);
        for (const QString &title : lists.files) {
            if (title.contains(text, Qt::CaseSensitive)) {
                // A title that contains the text and has its length is the text itself. For
                // "kick", "kick.wav" is appended, but a later "kick" discards it and ends with
                // nothing.
                if (title.size() == text.size())
                    return {};
                result.options.append(CompletionOption{title, label, std::nullopt});
            }
        }
        result.existSelectable = !result.options.isEmpty();
        return result;
    }
    case SearchOptions::super_tags:
        return fromCounts(lists.superTags, text);
    case SearchOptions::moods:
        return fromCounts(lists.moods, text);
    case SearchOptions::tags:
        break;
    }
    return {};
}

CompletionOptions tagCompletionOptions(const QString &text,
                                       const Outcome<QList<TagSuggestionEntity>> &answer)
{
    if (answer.isFailure())
        return {};
    const QList<TagSuggestionEntity> &suggestions = answer.value();
    // Only a lone exact match is dropped; an exact match among several suggestions stays in the
    // list.
    if (suggestions.size() == 1 && suggestions.first().title == text)
        return {};
    CompletionOptions result;
    for (const TagSuggestionEntity &tag : suggestions) {
        result.options.append(CompletionOption{tag.title, QString::number(tag.count), tag.id});
    }
    result.existSelectable = !result.options.isEmpty();
    return result;
}
