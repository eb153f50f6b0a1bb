/*
 * Reads the selection tree: the same helper parses the tags and the moods, handing each element to
 * CollectionItemModel.
 */
#include "feature/data/models/collections_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

namespace {
// Elements keep the order of the array, and an empty array gives an empty list. The first bad
// element throws, so no shortened list is returned.
QList<CollectionItemEntity> items(const JsonReader &r, const QString &path, const QString &key) {
    const QJsonArray array = r.array(key);
    const QString name = jsonChildPath(path, key);
    QList<CollectionItemEntity> list;
    list.reserve(array.size());
    // objectAt takes the path of the list and adds the index itself, while fromJson needs the path
    // of the element.
    for (int i = 0; i < array.size(); ++i)
        list.append(CollectionItemModel::fromJson(JsonReader::objectAt(array, i, name),
                                                  jsonIndexPath(name, i)));
    return list;
}
} // namespace

CollectionItemModel CollectionItemModel::fromJson(const QJsonObject &json, const QString &path) {
    const JsonReader r(json, path);
    CollectionItemModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    return model;
}

CollectionsModel CollectionsModel::fromJson(const QJsonObject &json, const QString &path) {
    const JsonReader r(json, path);
    CollectionsModel model;
    // Tags are read first, so if both lists are faulty the error names the tags.
    model.tags = items(r, path, QStringLiteral("tags"));
    model.moods = items(r, path, QStringLiteral("moods"));
    return model;
}
