/*
 * Reads sets and stored track lists, where each element wraps its track under "sound". The list
 * readers go through sortedByExp and so return newest first; the single-set reader keeps the
 * received order and needs no "exp". Each track is parsed by storedSound, which ends in
 * SoundModel.
 */
#include "feature/data/models/set_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/exp_order.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/sound_model.h"

namespace {
// Both the reader and the path get the element's name, so a missing "sound" and a fault inside the
// track are reported under the same prefix.
SoundEntity storedSound(const QJsonObject &element, const QString &name) {
    return SoundModel::fromJson(JsonReader(element, name).object(QStringLiteral("sound")),
                                jsonChildPath(name, QStringLiteral("sound")));
}
} // namespace

QList<SoundEntity> storedSoundsFromJson(const QJsonArray &array, const QString &path) {
    QList<SoundEntity> sounds;
    sounds.reserve(array.size());
    // Sorting moves elements, but index keeps the received place: the newest track, sent third, is
    // read first and still named "stores[2]" in errors.
    for (const ExpOrdered &element : sortedByExp(array, path))
        sounds.append(storedSound(element.object, jsonIndexPath(path, element.index)));
    return sounds;
}

SetModel SetModel::fromJson(const QJsonObject &json, const QString &path) {
    const JsonReader r(json, path);
    SetModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.name = r.string(QStringLiteral("name"));
    const QString storesPath = jsonChildPath(path, QStringLiteral("stores"));
    if (const std::optional<QJsonArray> stores = r.optArray(QStringLiteral("stores"))) {
        model.stores.reserve(stores->size());
        for (qsizetype i = 0; i < stores->size(); ++i)
            model.stores.append(storedSound(JsonReader::objectAt(*stores, int(i), storesPath),
                                            jsonIndexPath(storesPath, i)));
    }
    return model;
}

QList<SetEntity> SetModel::listFromJson(const QJsonArray &array, const QString &path) {
    // Without a path the list is called "set", so a bad name in the first one received is reported
    // as "set[0].name".
    const QString listPath = path.isEmpty() ? QStringLiteral("set") : path;
    QList<SetEntity> list;
    list.reserve(array.size());
    for (const ExpOrdered &set : sortedByExp(array, listPath)) {
        const QString name = jsonIndexPath(listPath, set.index);
        const JsonReader r(set.object, name);
        SetEntity entity;
        entity.id = r.integer(QStringLiteral("id"));
        entity.name = r.string(QStringLiteral("name"));
        entity.stores = storedSoundsFromJson(r.array(QStringLiteral("stores")),
                                             jsonChildPath(name, QStringLiteral("stores")));
        list.append(std::move(entity));
    }
    return list;
}
