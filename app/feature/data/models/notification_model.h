#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A message the service left for the user, shown in the banner until acknowledged.
struct NotificationModel {
    int id = 0;
    // Null or absent gives the empty text.
    QString title;
    QString body;

    // "id" is required; "type", "title" and "body" are text or null. A wrong type throws
    // JsonFormatError naming the key.
    static NotificationModel fromJson(const QJsonObject &json, const QString &path = {});
    static QList<NotificationModel> listFromJson(const QJsonArray &array);

    friend bool operator==(const NotificationModel &, const NotificationModel &) = default;
};
