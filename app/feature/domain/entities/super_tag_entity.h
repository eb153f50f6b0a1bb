#pragma once

#include <QString>

// A super tag: a broad category of tags, with its English title, a further title and the
// colour of its card (see decorArgb).
struct SuperTagEntity
{
    int id = 0;
    QString title;
    QString engTitle;
    QString chTitle;
    QString decor;

    friend bool operator==(const SuperTagEntity &, const SuperTagEntity &) = default;
};
