/*
 * Reads a tag and its counter; the key "title" holds an object here, not text.
 */
#include "feature/data/models/tags_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/teg_model.h"

TagsSoundsModel TagsSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const auto read = [&json] {
        const JsonReader r(json);
        TagsSoundsModel model;
        const QJsonObject inner = r.object(QStringLiteral("title"));
        // The tag has a title of its own, so a bad one is named "title.title".
        model.title = readUnder(QStringLiteral("title"), [&] { return TegModel::fromJson(inner); });
        model.counter = r.integer(QStringLiteral("counter"));
        return model;
    };
    return path.isEmpty() ? read() : readUnder(path, read);
}
