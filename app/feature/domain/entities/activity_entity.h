#pragma once

#include "feature/domain/entities/sound_entity.h"

#include <QList>
#include <QString>

// One search text of the activity record with the tracks it found, newest first.
struct ActivitySearchEntity {
    QString title;
    QList<SoundEntity> sounds;

    friend bool operator==(const ActivitySearchEntity &, const ActivitySearchEntity &) = default;
};

// What the user listened to and searched for, newest first.
struct ActivityEntity {
    QList<SoundEntity> listen;
    // Keyed by search text: each text once, where its newest search stands.
    QList<ActivitySearchEntity> searches;

    // The tracks of a search text, or nothing when it was never searched.
    const QList<SoundEntity> *searchSounds(const QString &title) const {
        for (const ActivitySearchEntity &search : searches)
            if (search.title == title)
                return &search.sounds;
        return nullptr;
    }

    friend bool operator==(const ActivityEntity &, const ActivityEntity &) = default;
};
