#pragma once

#include <QList>
#include <QString>

// The four modes of the search field, in the order of the mode dialog (the mode's index).
enum class SearchOptions {
    file_name,
    tags,
    super_tags,
    moods,
};

inline const QList<SearchOptions> &allSearchOptions()
{
    static const QList<SearchOptions> options{SearchOptions::file_name, SearchOptions::tags,
                                              SearchOptions::super_tags, SearchOptions::moods};
    return options;
}

// The search type text the service receives: the mode's own name.
QString searchOptionName(SearchOptions option);

// The mode's label in the interface language ("ru", "en", otherwise German).
QString searchOptionLabel(SearchOptions option, const QString &lang);
