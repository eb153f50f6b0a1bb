#include "feature/data/models/super_tag_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/super_tag_model.h"

SuperTagSoundsModel SuperTagSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    SuperTagSoundsModel model;
    model.tag = SuperTagModel::fromJson(r.object(QStringLiteral("tag")),
                                        jsonChildPath(path, QStringLiteral("tag")));
    model.counter = r.integer(QStringLiteral("counter"));
    return model;
}
