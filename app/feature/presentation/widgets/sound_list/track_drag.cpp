/*
 * Turns a sound into compact JSON bytes for a drag and reads such bytes back into a sound at the
 * drop. On the way out mimeData wraps the result of encode, which nests the object built by
 * soundObject. On the way in fromMimeData checks the format, then decode parses the bytes and
 * soundFrom rebuilds the entity. Both directions use the same key names, so a key added, renamed
 * or retyped on one side must change on the other too.
 */
#include "feature/presentation/widgets/sound_list/track_drag.h"

#include "core/platform/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace {

// Writes an absent value as JSON null, so the key stays in the object and soundFrom reads it back
// with optInteger.
QJsonValue optionalInt(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The nested objects for lang, type, library and track mirror the entity's own structure. The keys
// must stay in step with soundFrom, which reads back each of them.
QJsonObject soundObject(const SoundEntity &sound)
{
    QJsonArray waveform;
    for (int peak : sound.track.waveform)
        waveform.append(peak);
    return QJsonObject{
        {QStringLiteral("id"), sound.id},
        {QStringLiteral("title"), sound.title},
        {QStringLiteral("lang"),
         QJsonObject{{QStringLiteral("id"), sound.lang.id},
                     {QStringLiteral("title"), sound.lang.title}}},
        {QStringLiteral("type"),
         QJsonObject{{QStringLiteral("id"), optionalInt(sound.type.id)},
                     {QStringLiteral("title"), optionalText(sound.type.title)}}},
        {QStringLiteral("bitrate_string"), sound.bitrateString},
        {QStringLiteral("duration"), qint64(sound.duration.count())},
        {QStringLiteral("sample_rate"), sound.sampleRate},
        {QStringLiteral("bitdepth"), sound.bitdepth},
        {QStringLiteral("channels"), sound.channels},
        // Kept as the joined text the row shows: splitting it again could cut a title.
        {QStringLiteral("moods"), sound.moods},
        {QStringLiteral("library"),
         QJsonObject{{QStringLiteral("id"), sound.library.id},
                     {QStringLiteral("title"), sound.library.title},
                     {QStringLiteral("sounds_count"), sound.library.soundsCount},
                     {QStringLiteral("stems_allowed"), sound.library.stemsAllowed}}},
        {QStringLiteral("track"),
         QJsonObject{{QStringLiteral("id"), sound.track.id},
                     {QStringLiteral("title"), sound.track.title},
                     {QStringLiteral("ext"), sound.track.ext},
                     {QStringLiteral("waveform"), waveform}}},
        {QStringLiteral("ai_generated"), sound.aiGenerated},
        {QStringLiteral("bpm"), sound.bpm},
        {QStringLiteral("musical_key"), sound.musicalKey},
    };
}

// Rebuilds the entity field by field, with one JsonReader for each nested object. It returns no
// error value: a JsonFormatError raised while reading leaves through here and is turned into an
// empty result by decode.
SoundEntity soundFrom(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("sound"));
    SoundEntity sound;
    sound.id = r.integer(QStringLiteral("id"));
    sound.title = r.string(QStringLiteral("title"));
    const JsonReader lang(r.object(QStringLiteral("lang")), QStringLiteral("sound.lang"));
    sound.lang.id = lang.integer(QStringLiteral("id"));
    sound.lang.title = lang.string(QStringLiteral("title"));
    // The two type fields are the ones read with the optional readers, matching the nulls that
    // soundObject may write for them.
    const JsonReader type(r.object(QStringLiteral("type")), QStringLiteral("sound.type"));
    sound.type.id = type.optInteger(QStringLiteral("id"));
    sound.type.title = type.optString(QStringLiteral("title"));
    sound.bitrateString = r.string(QStringLiteral("bitrate_string"));
    // The number is taken as milliseconds, so 185000 becomes a sound of 3 minutes 5 seconds. It is
    // read as 64 bits to match the qint64 that soundObject writes.
    sound.duration = std::chrono::milliseconds(r.integer64(QStringLiteral("duration")));
    sound.sampleRate = r.integer(QStringLiteral("sample_rate"));
    sound.bitdepth = r.integer(QStringLiteral("bitdepth"));
    sound.channels = r.string(QStringLiteral("channels"));
    sound.moods = r.string(QStringLiteral("moods"));
    const JsonReader library(r.object(QStringLiteral("library")), QStringLiteral("sound.library"));
    sound.library.id = library.integer(QStringLiteral("id"));
    sound.library.title = library.string(QStringLiteral("title"));
    sound.library.soundsCount = library.integer(QStringLiteral("sounds_count"));
    sound.library.stemsAllowed = library.boolean(QStringLiteral("stems_allowed"));
    const JsonReader track(r.object(QStringLiteral("track")), QStringLiteral("sound.track"));
    sound.track.id = track.integer(QStringLiteral("id"));
    sound.track.title = track.string(QStringLiteral("title"));
    sound.track.ext = track.string(QStringLiteral("ext"));
    const QJsonArray waveform = track.array(QStringLiteral("waveform"));
    sound.track.waveform.reserve(waveform.size());
    // Each peak goes through integerValue under the array's path instead of a plain conversion,
    // since QJsonValue::toInt would quietly turn a wrong element into 0.
    for (qsizetype i = 0; i < waveform.size(); ++i)
        sound.track.waveform.append(
            JsonReader::integerValue(waveform.at(i), QStringLiteral("sound.track.waveform")));
    sound.aiGenerated = r.boolean(QStringLiteral("ai_generated"));
    sound.bpm = r.number(QStringLiteral("bpm"));
    sound.musicalKey = r.string(QStringLiteral("musical_key"));
    return sound;
}

} // namespace

namespace TrackDrag {

QByteArray encode(const SoundEntity &sound)
{
    // The id is stored twice, beside the sound and inside it, and decode relies on the two being
    // equal.
    const QJsonObject payload{{QStringLiteral("id"), sound.id},
                              {QStringLiteral("sound"), soundObject(sound)}};
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

std::optional<SoundEntity> decode(const QByteArray &payload)
{
    // Payloads can come from another program, so malformed JSON or a badly shaped field ends as an
    // empty result here, and a JsonFormatError does not reach the drop handler.
    try {
        const QJsonObject object = JsonReader::parseObject(payload);
        const JsonReader r(object);
        const int id = r.integer(QStringLiteral("id"));
        SoundEntity sound = soundFrom(r.object(QStringLiteral("sound")));
        // An outer id of 7 around a sound with id 8 is refused, although both parts parsed
        // correctly.
        if (sound.id != id)
            return std::nullopt;
        return sound;
    } catch (const JsonFormatError &) {
        return std::nullopt;
    }
}

QMimeData *mimeData(const SoundEntity &sound)
{
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), encode(sound));
    return data;
}

bool carriesTrack(const QMimeData *data)
{
    // The null test must come first, because hasFormat is called through the pointer.
    return data && data->hasFormat(QString::fromLatin1(kMimeType));
}

std::optional<SoundEntity> fromMimeData(const QMimeData *data)
{
    // Covers a null pointer as well as a drag without this format, so decode runs just on bytes
    // stored under kMimeType.
    if (!carriesTrack(data))
        return std::nullopt;
    return decode(data->data(QString::fromLatin1(kMimeType)));
}

} // namespace TrackDrag
