#pragma once

#include "feature/data/models/soundtrack_model_received.h"
#include "feature/domain/entities/soundtrack_entity.h"

#include <QJsonObject>

// SoundtrackEntity built from the description the service sends; a description has no data.
struct SoundtrackModel : SoundtrackEntity
{
    static SoundtrackModel fromJson(const QJsonObject &json, const QString &path = {});
    static SoundtrackModel fromReceived(const SoundtrackModelReceived &received);
};
