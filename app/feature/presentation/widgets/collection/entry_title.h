#pragma once

#include <QString>

// Tag and mood titles can be long; a narrow panel shows only their start.
struct EntryTitle
{
    static constexpr int kWidePanel = 300;
    static constexpr int kMaxCharacters = 15;

    // Whole when the panel is wider than kWidePanel; otherwise a title of more than
    // kMaxCharacters characters is cut to its first kMaxCharacters followed by "...".
    static QString shorten(const QString &title, int panelWidth);
};
