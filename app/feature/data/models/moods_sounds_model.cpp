/*
 * Reads a mood with its counter; the lambda works without a path and leaves the naming to
 * readUnder.
 */
#include "feature/data/models/moods_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/mood_model.h"

MoodsSoundsModel MoodsSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const auto read = [&json] {
        const JsonReader r(json);
        MoodsSoundsModel model;
        const QJsonObject inner = r.object(QStringLiteral("mood"));
        model.mood = readUnder(QStringLiteral("mood"), [&] { return MoodModel::fromJson(inner); });
        model.counter = r.integer(QStringLiteral("counter"));
        return model;
    };
    // With the path "moods[1]", a bad mood id is named "moods[1].mood.id".
    return path.isEmpty() ? read() : readUnder(path, read);
}
