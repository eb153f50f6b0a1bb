#include "feature/data/models/soundtrack_model_received.h"

#include "core/platform/json_reader.h"

SoundtrackModelReceived SoundtrackModelReceived::fromJson(const QJsonObject &json,
                                                         const QString &path)
{
    const JsonReader r(json, path);
    SoundtrackModelReceived record;
    record.id = r.integer(QStringLiteral("id"));
    record.title = r.string(QStringLiteral("title"));
    record.ext = r.string(QStringLiteral("ext"));
    const QString waveformPath =
        path.isEmpty() ? QStringLiteral("waveform") : path + QStringLiteral(".waveform");
    if (const auto waveform = r.optObject(QStringLiteral("waveform"))) {
        const JsonReader w(*waveform, waveformPath);
        if (const auto data = w.optArray(QStringLiteral("data"))) {
            const QString dataPath = waveformPath + QStringLiteral(".data");
            record.waveform.reserve(data->size());
            for (qsizetype i = 0; i < data->size(); ++i)
                record.waveform.append(JsonReader::integerValue(
                    data->at(i), dataPath + QLatin1Char('[') + QString::number(i)
                                     + QLatin1Char(']')));
        }
    }
    return record;
}
