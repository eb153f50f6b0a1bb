#pragma once

#include "feature/domain/entities/teg_entity.h"

#include <QJsonObject>

// TegEntity as the service sends it.
struct TegModel : TegEntity
{
    static TegModel fromJson(const QJsonObject &json, const QString &path = {});
};
