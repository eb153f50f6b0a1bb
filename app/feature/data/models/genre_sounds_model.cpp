/*
 * Reads a genre and its counter, both required, handing the nested object to GenreModel.
 */
#include "feature/data/models/genre_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/genre_model.h"
#include "feature/data/models/json_path.h"

GenreSoundsModel GenreSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const auto read = [&json] {
        const JsonReader r(json);
        GenreSoundsModel model;
        const QJsonObject inner = r.object(QStringLiteral("genre"));
        model.genre = readUnder(QStringLiteral("genre"), [&] { return GenreModel::fromJson(inner); });
        model.counter = r.integer(QStringLiteral("counter"));
        return model;
    };
    // The path matters on failure alone: under "genres[2]" a bad title is named
    // "genres[2].genre.title".
    return path.isEmpty() ? read() : readUnder(path, read);
}
