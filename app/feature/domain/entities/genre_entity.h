#pragma once

#include <QString>

// A genre with its English and German titles; decor is its card colour (see decorArgb).
struct GenreEntity
{
    int id = 0;
    QString title;
    QString engTitle;
    QString deTitle;
    QString decor;

    friend bool operator==(const GenreEntity &, const GenreEntity &) = default;
};
