#pragma once

#include "core/platform/json_reader.h"

#include <QString>

// Names a nested key for format errors: "track.waveform.data[3]".
inline QString jsonChildPath(const QString &parent, const QString &key)
{
    if (parent.isEmpty())
        return key;
    if (key.isEmpty())
        return parent;
    if (key.startsWith(QLatin1Char('[')))
        return parent + key;
    return parent + QLatin1Char('.') + key;
}

inline QString jsonIndexPath(const QString &parent, qsizetype index)
{
    return parent + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Runs the read of a nested value and, only if it fails, puts the outer key in front of the
// failing key. Paths are built on failure alone: a page of tracks has thousands of values.
template<typename Read>
decltype(auto) readUnder(const QString &key, Read &&read)
{
    try {
        return read();
    } catch (const JsonFormatError &error) {
        throw JsonFormatError(jsonChildPath(key, error.key()), error.reason());
    }
}

template<typename Read>
decltype(auto) readAt(qsizetype index, Read &&read)
{
    try {
        return read();
    } catch (const JsonFormatError &error) {
        throw JsonFormatError(jsonChildPath(jsonIndexPath({}, index), error.key()),
                              error.reason());
    }
}
