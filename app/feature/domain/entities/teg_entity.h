/*
 * A plain value whose equality compares both id and title.
 */
#pragma once

#include <QString>

// A catalogue tag.
struct TegEntity
{
    int id = 0;
    QString title;

    friend bool operator==(const TegEntity &, const TegEntity &) = default;
};
