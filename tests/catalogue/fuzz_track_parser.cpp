// libFuzzer entry for the track and tag-record parsers: any input must end in a value or a
// JsonFormatError. Built only with clang (see CMakeLists.txt); run it with a corpus folder.

#include "core/platform/json_reader.h"
#include "feature/data/models/genre_sounds_model.h"
#include "feature/data/models/moods_sounds_model.h"
#include "feature/data/models/sound_model.h"
#include "feature/data/models/soundtrack_model.h"
#include "feature/data/models/super_tag_sounds_model.h"
#include "feature/data/models/tag_suggestion_model.h"
#include "feature/data/models/tags_sounds_model.h"

#include <cstdint>
#include <cstdlib>

namespace {

template<typename Model>
void parseEach(const QJsonArray &list)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        try {
            Model::fromJson(JsonReader::objectAt(list, int(i)));
        } catch (const JsonFormatError &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QJsonValue value = JsonReader::parseValue(body);
        if (value.isObject()) {
            try {
                SoundModel::fromJson(value.toObject());
            } catch (const JsonFormatError &) {
            }
            try {
                SoundtrackModel::fromJson(value.toObject());
            } catch (const JsonFormatError &) {
            }
        }
        if (value.isArray()) {
            const QJsonArray list = value.toArray();
            try {
                SoundModel::listFromJson(list, QStringLiteral("body"));
            } catch (const JsonFormatError &) {
            }
            parseEach<TagsSoundsModel>(list);
            parseEach<GenreSoundsModel>(list);
            parseEach<MoodsSoundsModel>(list);
            parseEach<SuperTagSoundsModel>(list);
            parseEach<TagSuggestionModel>(list);
        }
    } catch (const JsonFormatError &) {
    }
    // Anything else escaping is a finding: libFuzzer reports the uncaught exception.
    return 0;
}
