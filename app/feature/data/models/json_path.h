#pragma once

#include <QString>

// Names a nested key for format errors: "track.waveform.data[3]".
inline QString jsonChildPath(const QString &parent, const QString &key)
{
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

inline QString jsonIndexPath(const QString &parent, qsizetype index)
{
    return parent + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}
