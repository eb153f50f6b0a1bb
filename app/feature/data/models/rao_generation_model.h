#pragma once

#include "feature/domain/entities/rao_generation_entity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// The JSON form of a RAO report generation. Absent keys take their defaults; a key of the wrong
// type throws JsonFormatError naming it.
struct RaoGenerationModel : RaoGenerationEntity {
    // `now` stands in for a missing or unreadable creation time.
    static RaoGenerationEntity fromJson(const QJsonObject &json, const QString &path = {},
                                        const QDateTime &now = QDateTime::currentDateTimeUtc());
    static QList<RaoGenerationEntity> listFromJson(const QJsonArray &array);
};
