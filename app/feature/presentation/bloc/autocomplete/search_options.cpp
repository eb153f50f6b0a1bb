/*
 * Maps a search mode to two texts: a fixed identifier independent of the language, and a label
 * looked up in the localization for the given language.
 */
#include "feature/presentation/bloc/autocomplete/search_options.h"

#include "l10n/app_localizations.h"

QString searchOptionName(SearchOptions option)
{
    // There is no default branch, so a compiler can warn when a new mode is not handled here.
    switch (option) {
    case SearchOptions::file_name:
        return QStringLiteral("file_name");
    case SearchOptions::tags:
        return QStringLiteral("tags");
    case SearchOptions::super_tags:
        return QStringLiteral("super_tags");
    case SearchOptions::moods:
        return QStringLiteral("moods");
    }
    // Reached only by a value outside the enumerators, which yields a null string.
    return {};
}

QString searchOptionLabel(SearchOptions option, const QString &lang)
{
    const AppLocalizations &texts = AppLocalizationsDelegate().load(lang);
    switch (option) {
    case SearchOptions::file_name:
        return texts.text(L10n::modeFile);
    case SearchOptions::tags:
        return texts.text(L10n::modeTags);
    case SearchOptions::super_tags:
        return texts.text(L10n::modeCategories);
    case SearchOptions::moods:
        return texts.text(L10n::modeMoods);
    }
    return {};
}
