#pragma once

#include "feature/domain/entities/sound_entity.h"

#include <QList>
#include <QString>

// One of the user's sets: a named list of tracks, newest first.
struct SetEntity {
    int id = 0;
    QString name;
    QList<SoundEntity> stores;

    friend bool operator==(const SetEntity &, const SetEntity &) = default;
};
