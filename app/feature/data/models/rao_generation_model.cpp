/*
 * Reads report generations leniently, so that a sparse entry still gives an entity, while a value
 * of the wrong type throws. The list reader takes the current time and hands it to each element.
 */
#include "feature/data/models/rao_generation_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

namespace {
// Tries the form with milliseconds, then plain ISO. Unreadable text gives nothing instead of an
// error, so a bad date does not cost the whole list.
std::optional<QDateTime> isoTime(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(*text, Qt::ISODate);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}
} // namespace

RaoGenerationEntity RaoGenerationModel::fromJson(const QJsonObject &json, const QString &path,
                                                 const QDateTime &now) {
    const JsonReader r(json, path);
    RaoGenerationEntity g;
    g.id = r.optInteger(QStringLiteral("id")).value_or(0);
    g.quarterKey = r.optString(QStringLiteral("quarter_key")).value_or(QString());
    g.year = r.optInteger(QStringLiteral("year")).value_or(0);
    g.quarter = r.optInteger(QStringLiteral("quarter")).value_or(0);
    g.fileName = r.optString(QStringLiteral("file_name"));
    g.status = r.optString(QStringLiteral("status")).value_or(QStringLiteral("pending"));
    // Unlike created_at, this time stays empty when absent or unreadable; now is not put in its
    // place.
    g.generatedAt = isoTime(r.optString(QStringLiteral("generated_at")));
    g.createdAt = isoTime(r.optString(QStringLiteral("created_at"))).value_or(now);
    return g;
}

QList<RaoGenerationEntity> RaoGenerationModel::listFromJson(const QJsonArray &array) {
    const QString path = QStringLiteral("generations");
    // Taken once, so entries without a creation time share the same one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<RaoGenerationEntity> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(
            fromJson(JsonReader::objectAt(array, int(i), path), jsonIndexPath(path, i), now));
    return list;
}
