#include "feature/data/models/soundtrack_model_received.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/json_path.h"

SoundtrackModelReceived SoundtrackModelReceived::fromJson(const QJsonObject &json,
                                                         const QString &path)
{
    const JsonReader r(json, path);
    SoundtrackModelReceived record;
    record.id = r.integer(QStringLiteral("id"));
    record.title = r.string(QStringLiteral("title"));
    record.ext = r.string(QStringLiteral("ext"));
    const auto waveform = r.optObject(QStringLiteral("waveform"));
    if (!waveform)
        return record;
    const QString waveformPath = jsonChildPath(path, QStringLiteral("waveform"));
    const auto data = JsonReader(*waveform, waveformPath).optArray(QStringLiteral("data"));
    if (!data)
        return record;
    const QString dataPath = jsonChildPath(waveformPath, QStringLiteral("data"));
    record.waveform.reserve(data->size());
    for (qsizetype i = 0; i < data->size(); ++i)
        record.waveform.append(JsonReader::integerValue(data->at(i), jsonIndexPath(dataPath, i)));
    return record;
}
