#pragma once

#include "feature/domain/entities/super_tag_entity.h"

#include <QJsonObject>

// SuperTagEntity as the service sends it; all five keys are required.
struct SuperTagModel : SuperTagEntity
{
    static SuperTagModel fromJson(const QJsonObject &json, const QString &path = {});
};
