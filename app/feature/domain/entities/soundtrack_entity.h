#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The audio file of a track as the player uses it: a description (data empty) with the peaks
// of its waveform. Two descriptions are the same file when id, data and peaks agree.
struct SoundtrackEntity
{
    int id = 0;
    QByteArray data;
    QString title;
    QString ext;
    QList<int> waveform;

    friend bool operator==(const SoundtrackEntity &a, const SoundtrackEntity &b)
    {
        return a.id == b.id && a.data == b.data && a.waveform == b.waveform;
    }
};
