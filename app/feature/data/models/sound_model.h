#pragma once

#include "feature/domain/entities/sound_entity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// SoundEntity as the service sends it. A track that does not have the expected shape throws
// JsonFormatError naming the key; nothing partial is produced.
struct SoundModel : SoundEntity
{
    static SoundModel fromJson(const QJsonObject &json, const QString &path = {});
    // A whole track list; one bad track fails the list.
    static QList<SoundEntity> listFromJson(const QJsonArray &array, const QString &path = {});
};
