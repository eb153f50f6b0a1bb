/*
 * Reads the id and title of a TegModel from JSON, throwing when either is missing or mistyped.
 */
#include "feature/data/models/teg_model.h"

#include "core/platform/json_reader.h"

TegModel TegModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    TegModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    return model;
}
