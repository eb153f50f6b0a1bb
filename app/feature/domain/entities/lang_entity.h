#pragma once

#include <QString>

// The language of a catalogue track; searches filter by it.
struct LangEntity
{
    int id = 0;
    QString title;

    friend bool operator==(const LangEntity &, const LangEntity &) = default;
};
