/*
 * Reads a library from JSON; id, title and sounds_count are required, and an absent stems_allowed
 * counts as false, so stems need an explicit yes.
 */
#include "feature/data/models/library_model.h"

#include "core/platform/json_reader.h"

LibraryModel LibraryModel::fromJson(const QJsonObject &json, const QString &path)
{
    const JsonReader r(json, path);
    LibraryModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    model.soundsCount = r.integer(QStringLiteral("sounds_count"));
    model.stemsAllowed = r.optBoolean(QStringLiteral("stems_allowed")).value_or(false);
    return model;
}
