/*
 * Fills the two collection records key by key through JsonReader; the one with a track count hands
 * its nested object to CollectionModel.
 */
#include "feature/data/models/collection_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

CollectionModel CollectionModel::fromJson(const QJsonObject &json, const QString &path) {
    // The path says where this object sits in the whole reply. It serves error messages, while the
    // values are looked up in json alone.
    const JsonReader r(json, path);
    CollectionModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    model.engTitle = r.string(QStringLiteral("eng_title"));
    model.chTitle = r.string(QStringLiteral("ch_title"));
    model.decor = r.string(QStringLiteral("decor"));
    return model;
}

CollectionSoundsModel CollectionSoundsModel::fromJson(const QJsonObject &json,
                                                      const QString &path) {
    const JsonReader r(json, path);
    CollectionSoundsModel model;
    // The nested object gets the path extended by its key, so a fault in its "title" is reported
    // under "collection".
    model.collection = CollectionModel::fromJson(r.object(QStringLiteral("collection")),
                                                 jsonChildPath(path, QStringLiteral("collection")));
    model.countedSounds = r.integer(QStringLiteral("counted_sounds"));
    return model;
}
