#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The user's own lists (sets, their tracks, favourites, activity) carry "exp", the time an
// entry was made, and are shown newest first. Ordering needs every time: an element whose
// "exp" is missing or is not a date-time fails the whole read with JsonFormatError.

// Microseconds since the epoch of an ISO-8601 date-time ("2024-05-01T09:30:00.123456Z",
// a blank instead of "T", an offset, or none, which is taken as UTC); nothing when it is not one.
std::optional<qint64> parseExpTime(const QString &text);

// An element of an ordered list, with its place in the list as received (for error names).
struct ExpOrdered {
    qsizetype index = 0;
    QJsonObject object;
};

// The elements of `items` (objects, named `path`[i] in errors), newest "exp" first; elements
// with the same time keep their order.
QList<ExpOrdered> sortedByExp(const QJsonArray &items, const QString &path);
