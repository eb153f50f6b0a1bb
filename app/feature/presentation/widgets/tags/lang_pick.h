#pragma once

#include <QString>

// The text of the interface language the screen was built with: Russian for "ru", English for
// "en", German otherwise.
inline QString pickText(const QString &lang, const QString &ru, const QString &en,
                        const QString &de)
{
    if (lang == QLatin1String("ru"))
        return ru;
    if (lang == QLatin1String("en"))
        return en;
    return de;
}
