#pragma once

#include "feature/domain/entities/activity_entity.h"

#include <QJsonObject>

// The activity record as the service sends it. Every list in it is ordered by "exp", newest
// first; one missing or unreadable "exp" (or one bad track) fails the whole record.
struct ActivityModel : ActivityEntity {
    static ActivityModel fromJson(const QJsonObject &json, const QString &path = {});
};
