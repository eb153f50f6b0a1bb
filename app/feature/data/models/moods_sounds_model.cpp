#include "feature/data/models/moods_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/mood_model.h"

MoodsSoundsModel MoodsSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    MoodsSoundsModel model;
    model.mood = MoodModel::fromJson(r.object(QStringLiteral("mood")),
                                     jsonChildPath(path, QStringLiteral("mood")));
    model.counter = r.integer(QStringLiteral("counter"));
    return model;
}
