#include "feature/data/models/genre_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/genre_model.h"
#include "feature/data/models/json_path.h"

GenreSoundsModel GenreSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    GenreSoundsModel model;
    model.genre = GenreModel::fromJson(r.object(QStringLiteral("genre")),
                                       jsonChildPath(path, QStringLiteral("genre")));
    model.counter = r.integer(QStringLiteral("counter"));
    return model;
}
