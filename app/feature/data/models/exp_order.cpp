/*
 * Orders JSON records newest first by their "exp" text. sortedByExp has parseExpTime turn each
 * text into microseconds since 1970 in UTC, sorts by that number and then drops it, keeping each
 * object with its original index.
 */
#include "feature/data/models/exp_order.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <algorithm>

std::optional<qint64> parseExpTime(const QString &text) {
    // A date alone is accepted and means midnight. A time needs hours and minutes; seconds,
    // fraction and zone are optional, and a zone may only follow a time.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)"
        R"( ?(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits, not the calendar: 2023-02-30 matches but is refused here.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    // The fraction is padded or cut to six digits, not rounded: ".5" gives 500000 and ".1234567"
    // gives 123456.
    qint64 micros = 0;
    if (m.hasCaptured(4)) {
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
        if (m.hasCaptured(7))
            micros = m.captured(7).leftJustified(6, QLatin1Char('0')).left(6).toLongLong();
    }
    if (!QTime::isValid(hour, minute, second))
        return std::nullopt;
    // Stays zero for "Z" and for a text without a zone, which is thus read as UTC.
    qint64 offsetSeconds = 0;
    if (m.hasCaptured(9)) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) *
                        (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc(date, QTime(hour, minute, second), QTimeZone::utc());
    // Local time minus offset is UTC: 1970-01-01T02:00+02:00 is 7200 - 7200 = 0, and
    // 1970-01-01T00:00-01:00 is 3600 seconds, or 3600000000.
    return (utc.toSecsSinceEpoch() - offsetSeconds) * 1000000 + micros;
}

QList<ExpOrdered> sortedByExp(const QJsonArray &items, const QString &path) {
    QList<std::pair<qint64, ExpOrdered>> entries;
    entries.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString name = jsonIndexPath(path, i);
        QJsonObject object = JsonReader::objectAt(items, int(i), path);
        const QString exp = JsonReader(object, name).string(QStringLiteral("exp"));
        const std::optional<qint64> time = parseExpTime(exp);
        if (!time)
            throw JsonFormatError(jsonChildPath(name, QStringLiteral("exp")),
                                  QStringLiteral("expected date-time"));
        entries.append({*time, ExpOrdered{i, std::move(object)}});
    }
    // The stable sort keeps records with equal times in the order they were received.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<ExpOrdered> sorted;
    sorted.reserve(entries.size());
    for (auto &entry : entries)
        sorted.append(std::move(entry.second));
    return sorted;
}
