/*
 * Reads a language from JSON; id and title are required, and path names them in errors.
 */
#include "feature/data/models/lang_model.h"

#include "core/platform/json_reader.h"

LangModel LangModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    LangModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    return model;
}
