/*
 * Reads a super tag from JSON; unlike a genre, it throws when eng_title or decor is missing, just
 * as for id, title and ch_title.
 */
#include "feature/data/models/super_tag_model.h"

#include "core/platform/json_reader.h"

SuperTagModel SuperTagModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    SuperTagModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    model.engTitle = r.string(QStringLiteral("eng_title"));
    model.chTitle = r.string(QStringLiteral("ch_title"));
    model.decor = r.string(QStringLiteral("decor"));
    return model;
}
