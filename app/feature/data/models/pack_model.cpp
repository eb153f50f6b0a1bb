/*
 * Reads a pack from JSON; both id and title must be present with the right type.
 */
#include "feature/data/models/pack_model.h"

#include "core/platform/json_reader.h"

PackModel PackModel::fromJson(const QJsonObject &json, const QString &path) {
    const JsonReader r(json, path);
    PackModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    return model;
}
