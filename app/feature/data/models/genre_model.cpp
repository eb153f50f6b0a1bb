/*
 * Reads a genre from JSON: id and title must be there, while an absent eng_title, de_title or
 * decor becomes empty text instead of failing the read.
 */
#include "feature/data/models/genre_model.h"

#include "core/platform/json_reader.h"

GenreModel GenreModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    GenreModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    model.engTitle = r.optString(QStringLiteral("eng_title")).value_or(QString());
    model.deTitle = r.optString(QStringLiteral("de_title")).value_or(QString());
    model.decor = r.optString(QStringLiteral("decor")).value_or(QString());
    return model;
}
