/*
 * Reads a mood from JSON and throws when id or title is missing or has the wrong type.
 */
#include "feature/data/models/mood_model.h"

#include "core/platform/json_reader.h"

MoodModel MoodModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    MoodModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    return model;
}
