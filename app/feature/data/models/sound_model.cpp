/*
 * Builds track entities from the service's JSON. Both fromJson and listFromJson end in read, which
 * parses one track without a path and hands nested objects to their own models. When a nested
 * value is bad, the error travels outward through readUnder and readAt, which add their key or
 * index in front. The loosely typed channels go through textForm instead of a checked read.
 */
#include "feature/data/models/sound_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/lang_model.h"
#include "feature/data/models/library_model.h"
#include "feature/data/models/type_model.h"

#include <QJsonDocument>
#include <QLocale>
#include <QStringList>
#include <cmath>

namespace {

// The service has sent channels both as a number and as text; keep whatever came as text.
QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers go through qint64, so 2.0 gives "2"; the bound stays under 2^53, about
        // 9.007e15, up to which a double holds each integer exactly and the cast cannot overflow.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        // Fractions keep the shortest text that reads back to the same number: 5.1 stays "5.1".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and a missing key end here, so a track without channels gets empty text.
    default:
        return {};
    }
}

} // namespace

namespace {

SoundModel read(const QJsonObject &json)
{
    const JsonReader r(json);
    SoundModel model;
    model.id = r.integer(QStringLiteral("id"));
    model.title = r.string(QStringLiteral("title"));
    const QJsonObject lang = r.object(QStringLiteral("lang"));
    model.lang = readUnder(QStringLiteral("lang"), [&] { return LangModel::fromJson(lang); });
    // An absent type is read as an empty object, which TypeModel accepts since both its keys are
    // optional; an absent lang throws.
    const QJsonObject type = r.optObject(QStringLiteral("type")).value_or(QJsonObject());
    model.type = readUnder(QStringLiteral("type"), [&] { return TypeModel::fromJson(type); });
    model.bitrateString = r.optString(QStringLiteral("bitrate_string")).value_or(QString());
    model.duration = std::chrono::milliseconds(r.integer64(QStringLiteral("duration")));
    // No screen shows these two, so a track that leaves them out is still a track.
    model.sampleRate = r.optInteger(QStringLiteral("sample_rate")).value_or(0);
    model.bitdepth = r.optInteger(QStringLiteral("bitdepth")).value_or(0);
    model.channels = textForm(json.value(QStringLiteral("channels")));
    if (const auto track = r.optObject(QStringLiteral("track")))
        model.track = readUnder(QStringLiteral("track"),
                                [&] { return SoundtrackModelReceived::fromJson(*track); });
    // Just the titles are kept: moods "Calm" and "Dark" become "Calm, Dark", and a bad second
    // title is named "moods[1].title".
    if (const auto moods = r.optArray(QStringLiteral("moods"))) {
        QStringList titles;
        titles.reserve(moods->size());
        readUnder(QStringLiteral("moods"), [&] {
            for (qsizetype i = 0; i < moods->size(); ++i) {
                const JsonReader mood(JsonReader::objectAt(*moods, int(i)));
                titles.append(readAt(i, [&] { return mood.string(QStringLiteral("title")); }));
            }
        });
        model.moods = titles.join(QStringLiteral(", "));
    }
    model.aiGenerated = r.optBoolean(QStringLiteral("ai_generated")).value_or(false);
    model.bpm = r.optNumber(QStringLiteral("bpm")).value_or(0.0);
    model.musicalKey = r.optString(QStringLiteral("musical_key")).value_or(QString());
    // A library that is present must read correctly; one left out gives the default library.
    if (const auto library = r.optObject(QStringLiteral("library")))
        model.library = readUnder(QStringLiteral("library"),
                                  [&] { return LibraryModel::fromJson(*library); });
    else
        model.library = LibraryEntity::defaultLibrary();
    return model;
}

QList<SoundEntity> readList(const QJsonArray &array)
{
    QList<SoundEntity> sounds;
    sounds.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject track = JsonReader::objectAt(array, int(i));
        sounds.append(readAt(i, [&] { return read(track); }));
    }
    return sounds;
}

} // namespace

SoundModel SoundModel::fromJson(const QJsonObject &json, const QString &path)
{
    if (path.isEmpty())
        return read(json);
    return readUnder(path, [&] { return read(json); });
}

QList<SoundEntity> SoundModel::listFromJson(const QJsonArray &array, const QString &path)
{
    // A null title in the fourth track of "tracks" becomes "[3].title" in readAt and
    // "tracks[3].title" in readUnder.
    if (path.isEmpty())
        return readList(array);
    return readUnder(path, [&] { return readList(array); });
}
