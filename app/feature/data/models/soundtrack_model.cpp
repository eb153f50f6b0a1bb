/*
 * Builds a soundtrack entity by way of the received record: fromJson has the record do the checked
 * parsing, and fromReceived copies the shared fields over.
 */
#include "feature/data/models/soundtrack_model.h"

SoundtrackModel SoundtrackModel::fromJson(const QJsonObject &json, const QString &path)
{
    return fromReceived(SoundtrackModelReceived::fromJson(json, path));
}

SoundtrackModel SoundtrackModel::fromReceived(const SoundtrackModelReceived &received)
{
    SoundtrackModel model;
    model.id = received.id;
    model.title = received.title;
    model.ext = received.ext;
    model.waveform = received.waveform;
    return model;
}
