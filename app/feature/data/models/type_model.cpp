/*
 * Reads a type from JSON; absent keys stay empty optionals, so an empty object is accepted.
 */
#include "feature/data/models/type_model.h"

#include "core/platform/json_reader.h"

TypeModel TypeModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    TypeModel model;
    model.id = r.optInteger(QStringLiteral("id"));
    model.title = r.optString(QStringLiteral("title"));
    return model;
}
