/*
 * Parses the description of a track's audio file; the waveform is optional at both levels, while
 * id, title and ext are required.
 */
#include "feature/data/models/soundtrack_model_received.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

namespace {

SoundtrackModelReceived readReceived(const QJsonObject &json)
{
    const JsonReader r(json);
    SoundtrackModelReceived record;
    record.id = r.integer(QStringLiteral("id"));
    record.title = r.string(QStringLiteral("title"));
    record.ext = r.string(QStringLiteral("ext"));
    const auto waveform = r.optObject(QStringLiteral("waveform"));
    // Without a waveform, or without data in it, the record is returned with no peaks.
    if (!waveform)
        return record;
    const auto data = readUnder(QStringLiteral("waveform"), [&] {
        return JsonReader(*waveform).optArray(QStringLiteral("data"));
    });
    if (!data)
        return record;
    record.waveform.reserve(data->size());
    for (qsizetype i = 0; i < data->size(); ++i) {
        const QJsonValue peak = data->at(i);
        // A bad fourth peak has an empty key, so readAt names it "[3]" and readUnder makes that
        // "waveform.data[3]".
        record.waveform.append(readUnder(QStringLiteral("waveform.data"), [&] {
            return readAt(i, [&] { return JsonReader::integerValue(peak, QString()); });
        }));
    }
    return record;
}

} // namespace

SoundtrackModelReceived SoundtrackModelReceived::fromJson(const QJsonObject &json,
                                                         const QString &path)
{
    // With an empty path readUnder would add nothing, so it is skipped.
    if (path.isEmpty())
        return readReceived(json);
    return readUnder(path, [&] { return readReceived(json); });
}
