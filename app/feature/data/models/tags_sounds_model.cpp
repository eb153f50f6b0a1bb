#include "feature/data/models/tags_sounds_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/teg_model.h"

TagsSoundsModel TagsSoundsModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    TagsSoundsModel model;
    model.title = TegModel::fromJson(r.object(QStringLiteral("title")),
                                     jsonChildPath(path, QStringLiteral("title")));
    model.counter = r.integer(QStringLiteral("counter"));
    return model;
}
