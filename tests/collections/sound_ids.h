#pragma once

#include <QList>

#include "feature/domain/entities/sound_entity.h"

// The ids of the sounds, in order: what a comparison of two lists needs to see.
inline QList<int> ids(const QList<SoundEntity> &sounds)
{
    QList<int> out;
    for (const SoundEntity &s : sounds)
        out.append(s.id);
    return out;
}
