#pragma once

#include <QString>

// One suggestion of the tag autocomplete.
struct TagSuggestionEntity
{
    int id = 0;
    QString title;
    int count = 0;

    friend bool operator==(const TagSuggestionEntity &, const TagSuggestionEntity &) = default;
};
