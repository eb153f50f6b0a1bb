#pragma once

#include "feature/domain/entities/sound_entity.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QMimeData;

// A result row dragged inside the window as a track value (dropped on a set of the sets
// panel). The payload is a JSON object {"id": <track id>, "sound": {...}} holding the whole
// track, so the drop target needs nothing but the drag. This is not the drag-out of an audio
// file to other programs, which offers a file instead.
namespace TrackDrag {

inline constexpr char kMimeType[] = "application/x-korvalune-track";

QByteArray encode(const SoundEntity &sound);
// None when the payload is not a track of this shape (a drag may come from anywhere).
std::optional<SoundEntity> decode(const QByteArray &payload);

// A new QMimeData (the caller or the drag owns it) carrying the track under kMimeType.
QMimeData *mimeData(const SoundEntity &sound);
bool carriesTrack(const QMimeData *data);
std::optional<SoundEntity> fromMimeData(const QMimeData *data);

} // namespace TrackDrag
