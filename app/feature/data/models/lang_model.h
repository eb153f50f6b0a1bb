#pragma once

#include "feature/domain/entities/lang_entity.h"

#include <QJsonObject>

// LangEntity as the service sends it.
struct LangModel : LangEntity
{
    static LangModel fromJson(const QJsonObject &json, const QString &path = {});
};
