#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The audio file of a track as the service describes it, inside a track and from the
// soundtrack endpoint. waveform holds the peaks the player draws.
struct SoundtrackModelReceived
{
    int id = 0;
    QString title;
    QString ext;
    QList<int> waveform;

    // The record of a track that has no audio file.
    static SoundtrackModelReceived empty() { return {}; }
    static SoundtrackModelReceived fromJson(const QJsonObject &json, const QString &path = {});

    friend bool operator==(const SoundtrackModelReceived &,
                           const SoundtrackModelReceived &) = default;
};
