/*
 * Reads a tag suggestion from JSON; id, title and count are all required, so a suggestion without
 * its count throws.
 */
#include "feature/data/models/tag_suggestion_model.h"

#include "core/platform/json_reader.h"

TagSuggestionModel TagSuggestionModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    TagSuggestionModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    model.count = r.integer(QStringLiteral("count"));
    return model;
}
