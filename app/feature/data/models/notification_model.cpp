/*
 * Turns the service's notifications into models, one object or a whole array; the list reader
 * keeps the received order and names each element by its index.
 */
#include "feature/data/models/notification_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

NotificationModel NotificationModel::fromJson(const QJsonObject &json, const QString &path) {
    const JsonReader r(json, path);
    NotificationModel model;
    model.id = r.integer(QStringLiteral("id"));
    // Checked for its type only; nothing shows it.
    (void)r.optString(QStringLiteral("type"));
    model.title = r.optString(QStringLiteral("title")).value_or(QString());
    model.body = r.optString(QStringLiteral("body")).value_or(QString());
    return model;
}

// One bad element throws and discards the list: a numeric title in the third notification is
// reported as "notifications[2].title".
QList<NotificationModel> NotificationModel::listFromJson(const QJsonArray &array) {
    const QString path = QStringLiteral("notifications");
    QList<NotificationModel> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(fromJson(JsonReader::objectAt(array, int(i), path), jsonIndexPath(path, i)));
    return list;
}
