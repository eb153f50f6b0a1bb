/*
 * Reads a super tag and its counter; SuperTagModel parses the object under "tag".
 */
#include "feature/data/models/super_tag_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/super_tag_model.h"

SuperTagSoundsModel SuperTagSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const auto read = [&json] {
        const JsonReader r(json);
        SuperTagSoundsModel model;
        const QJsonObject inner = r.object(QStringLiteral("tag"));
        model.tag = readUnder(QStringLiteral("tag"), [&] { return SuperTagModel::fromJson(inner); });
        model.counter = r.integer(QStringLiteral("counter"));
        return model;
    };
    // Errors get the path in front here: "tags[0]" and a missing decor give "tags[0].tag.decor".
    return path.isEmpty() ? read() : readUnder(path, read);
}
