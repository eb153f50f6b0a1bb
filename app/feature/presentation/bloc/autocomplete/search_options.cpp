#include "feature/presentation/bloc/autocomplete/search_options.h"

QString searchOptionName(SearchOptions option)
{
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
    return {};
}

QString searchOptionLabel(SearchOptions option, const QString &lang)
{
    const auto pick = [&lang](const char *ru, const char *en, const char *de) {
        if (lang == QLatin1String("ru"))
            return QString::fromUtf8(ru);
        if (lang == QLatin1String("en"))
            return QString::fromUtf8(en);
        return QString::fromUtf8(de);
    };
    switch (option) {
    case SearchOptions::file_name:
        return pick("Файл", "File", "Datei");
    case SearchOptions::tags:
        return pick("Теги", "Tags", "Tags");
    case SearchOptions::super_tags:
        return pick("Категории", "Categories", "Kategorien");
    case SearchOptions::moods:
        return pick("Настроения", "Moods", "Stimmungen");
    }
    return {};
}
