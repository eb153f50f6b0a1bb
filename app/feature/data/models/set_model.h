#pragma once

#include "feature/domain/entities/set_entity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// SetEntity as the service sends it: `stores` holds objects with the track under "sound".
struct SetModel : SetEntity {
    // One set as it is; a missing or null `stores` is an empty set.
    static SetModel fromJson(const QJsonObject &json, const QString &path = {});

    // The set list: the sets newest first by "exp", and each set's tracks likewise. Here every
    // set must carry a `stores` list; any missing or unreadable "exp" fails the whole list.
    static QList<SetEntity> listFromJson(const QJsonArray &array, const QString &path = {});
};

// Track lists of the user's own (a set's `stores`, the favourites): objects holding the track
// under "sound", read newest first by "exp"; one bad element fails the whole list.
QList<SoundEntity> storedSoundsFromJson(const QJsonArray &array, const QString &path);
