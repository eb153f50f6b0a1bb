/*
 * Feeds damaged JSON to the catalogue's record parsers and checks how they fail. Three tests
 * produce the damage in different ways, by editing the text, by editing the parsed tree and by
 * inventing whole documents, and a fourth uses a few fixed extremes. They all hand the resulting
 * bytes to survives(), which runs the parsers one after another and reports the first exception of
 * a wrong type. Each random test owns one generator that runs through all its rounds, so repeating
 * a failing round means replaying the rounds before it.
 */
#include "core/platform/json_reader.h"
#include "feature/data/models/genre_sounds_model.h"
#include "feature/data/models/moods_sounds_model.h"
#include "feature/data/models/sound_model.h"
#include "feature/data/models/soundtrack_model.h"
#include "feature/data/models/super_tag_sounds_model.h"
#include "feature/data/models/tag_suggestion_model.h"
#include "feature/data/models/tags_sounds_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include "test_main.h"

// Malformed service answers must end in a typed format error, never a crash and never some
// other exception. Bounded and seeded, so a failure is reproducible from its seed.
namespace {

// Rounds per random test. mutatedStructure also derives its lower limit of accepted pages from
// this: 4000 / 20 = 200.
constexpr int kRounds = 4000;

// The starting point for both kinds of mutation. The first record fills in many fields; the second
// leaves optional ones out and has a null type and waveform, so the paths for absent values are
// exercised too.
const QByteArray kPage = R"([{"id":5,"title":"Rain","lang":{"id":1,"title":"any"},
 "type":{"id":1,"title":"Music"},"bitrate_string":"320 kbps","duration":61000,
 "sample_rate":44100,"bitdepth":16,"channels":2,
 "track":{"id":77,"title":"rain","ext":"mp3","waveform":{"data":[1,2,3,40000]}},
 "moods":[{"id":1,"title":"Calm"},{"id":2,"title":"Dark"}],"ai_generated":true,"bpm":119.6,
 "musical_key":" F# minor ","library":{"id":3,"title":"Lib","sounds_count":30,
 "stems_allowed":false}},
 {"id":6,"title":"Wind","lang":{"id":1,"title":"any"},"type":null,"duration":1,
 "moods":[],"track":{"id":78,"title":"w","ext":"wav","waveform":null}}])";

// Fragments that tend to upset a JSON reader: loose structure characters, an escaped NUL, half a
// surrogate pair, a byte that is not valid UTF-8, and numbers just past a limit. 2147483648 is
// 2^31, one more than a signed 32-bit integer holds, 9223372036854775808 is 2^63, one more than a
// signed 64-bit integer holds, and 1e400 exceeds a double.
const QList<QByteArray> kTokens{"{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "0",
                                "-1", "1e400", "2147483648", "9223372036854775808", "0.5",
                                "\"\\u0000\"", "\"\\ud800\"", "\xff", "{\"id\":", "[[[[", "\\"};

// Builds a random value by recursion. The depth parameter counts the levels above and guarantees
// an end.
QJsonValue randomValue(QRandomGenerator &rng, int depth = 0)
{
    // Cases 7 and 8 are the array and the object. From depth 3 on only 0 to 6 are drawn, so values
    // there are scalars and the recursion stops.
    switch (rng.bounded(depth > 2 ? 7 : 9)) {
    case 0:
        return QJsonValue(QJsonValue::Null);
    case 1:
        return rng.bounded(2) == 0;
    case 2:
        // The factor runs from -5 to 4 and the exponent from 0 to 24, so the result can be far
        // outside 64 bits, for example 4e24, and must not be converted to an integer blindly.
        return double(rng.bounded(-5, 5)) * std::pow(10.0, rng.bounded(0, 25));
    case 3:
        return rng.generateDouble() * 1000.0;
    case 4:
        return QStringLiteral("x");
    case 5:
        return QString();
    case 6:
        return int(rng.bounded(-3, 100000));
    case 7: {
        QJsonArray a;
        for (int i = rng.bounded(3); i > 0; --i)
            a.append(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        QJsonObject o;
        // Names that the parsers look up. With arbitrary names nearly every object would fail at
        // its first missing key and the deeper code would not be reached.
        static const QStringList keys{"id", "title", "data", "ext", "counter", "tag", "genre",
                                      "mood", "waveform", "count", "sounds_count"};
        // Up to three inserts. Drawing the same key twice overwrites the first value, so the
        // object may end up smaller.
        for (int i = rng.bounded(4); i > 0; --i)
            o.insert(keys[rng.bounded(keys.size())], randomValue(rng, depth + 1));
        return o;
    }
    }
}

// Replaces, removes or retypes one value somewhere in the tree.
QJsonValue mutateTree(const QJsonValue &value, QRandomGenerator &rng)
{
    // One time in six the node is replaced as a whole; otherwise the function descends into a
    // single child. Scalars have no children and are replaced at once, so each path ends in a
    // change.
    if (rng.bounded(6) == 0 || !(value.isObject() || value.isArray()))
        return randomValue(rng);
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        // An empty array has no index to draw, so it is replaced instead. Empty objects get the
        // same treatment below.
        if (a.isEmpty())
            return randomValue(rng);
        const int i = rng.bounded(int(a.size()));
        if (rng.bounded(8) == 0)
            a.removeAt(i);
        else
            a[i] = mutateTree(a.at(i), rng);
        return a;
    }
    QJsonObject o = value.toObject();
    if (o.isEmpty())
        return randomValue(rng);
    // Qt's JSON types are values, so the changed child is written back into this copy and the
    // caller's tree stays as it was.
    const QString key = o.keys().at(rng.bounded(int(o.size())));
    if (rng.bounded(5) == 0)
        o.remove(key);
    else
        o.insert(key, mutateTree(o.value(key), rng));
    return o;
}

// Applies one to three random edits. The text comes in by value, so kPage itself is not touched
// and each round starts from the intact page.
QByteArray mutateText(QByteArray text, QRandomGenerator &rng)
{
    for (int n = rng.bounded(1, 4); n > 0; --n) {
        // The position may equal the size, which lets an insertion append at the end. It also
        // keeps the draw valid when an earlier truncate has emptied the text: bounded(1) gives 0.
        const int at = rng.bounded(int(text.size()) + 1);
        switch (rng.bounded(4)) {
        case 0:
            text.remove(at, rng.bounded(1, 8));
            break;
        case 1:
            text.insert(at, kTokens[rng.bounded(kTokens.size())]);
            break;
        case 2:
            // There is no byte to overwrite at the end position, so that draw changes nothing.
            if (at < text.size())
                text[at] = char(rng.bounded(256));
            break;
        default:
            text.truncate(at);
        }
    }
    return text;
}

// Feeds one body to every parser that reads a list of records; true when all outcomes were
// a value or a JsonFormatError.
bool survives(const QByteArray &body, QString *what)
{
    // Runs one parser and throws its result away; only the kind of exception counts.
    // JsonFormatError is the allowed way to refuse a body, and *what is written only when
    // something else was thrown.
    const auto attempt = [&](auto parse) {
        try {
            parse();
        } catch (const JsonFormatError &) {
        } catch (const std::exception &e) {
            *what = QString::fromUtf8(e.what());
            return false;
        } catch (...) {
            *what = QStringLiteral("unknown exception");
            return false;
        }
        return true;
    };
    // The model argument is passed for its type alone: decltype picks the class whose static
    // fromJson reads each element. The first element that is refused ends the loop by exception.
    const auto each = [&](auto model) {
        return [&body, model] {
            const QJsonArray list = JsonReader::parseArray(body);
            for (qsizetype i = 0; i < list.size(); ++i)
                decltype(model)::fromJson(JsonReader::objectAt(list, int(i)));
        };
    };
    // The && chain stops at the first parser that misbehaves, so *what describes that one. Two
    // calls expect a single object although the page is an array, which tests refusal of the wrong
    // top-level type as well.
    return attempt([&] { SoundModel::listFromJson(JsonReader::parseArray(body)); })
        && attempt([&] { SoundModel::fromJson(JsonReader::parseObject(body)); })
        && attempt([&] { SoundtrackModel::fromJson(JsonReader::parseObject(body)); })
        && attempt(each(SoundtrackModelReceived{})) && attempt(each(TagsSoundsModel{}))
        && attempt(each(GenreSoundsModel{})) && attempt(each(MoodsSoundsModel{}))
        && attempt(each(SuperTagSoundsModel{})) && attempt(each(TagSuggestionModel{}));
}

} // namespace

class TestCatalogueParserRobustness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mutatedText()
    {
        QRandomGenerator rng(20240611);
        for (int round = 0; round < kRounds; ++round) {
            const QByteArray body = mutateText(kPage, rng);
            QString what;
            QVERIFY2(survives(body, &what),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(what)));
        }
    }

    // Unlike edits to the text, these keep the JSON well formed, so the damage gets past the
    // syntax check and reaches the code that reads the fields.
    void mutatedStructure()
    {
        QRandomGenerator rng(777);
        const QJsonValue page = JsonReader::parseValue(kPage);
        int accepted = 0;
        for (int round = 0; round < kRounds; ++round) {
            QJsonValue tree = page;
            for (int n = rng.bounded(1, 4); n > 0; --n)
                tree = mutateTree(tree, rng);
            // QJsonDocument holds an array or an object and nothing else. If the root has become a
            // scalar, the text null stands in for it.
            const QByteArray body = tree.isArray()
                ? QJsonDocument(tree.toArray()).toJson(QJsonDocument::Compact)
                : tree.isObject() ? QJsonDocument(tree.toObject()).toJson(QJsonDocument::Compact)
                                  : QByteArray("null");
            QString what;
            QVERIFY2(survives(body, &what),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(what)));
            // survives() does not tell a value from a refusal, so the list is parsed once more
            // here to count the pages that were still accepted.
            try {
                SoundModel::listFromJson(JsonReader::parseArray(body));
                ++accepted;
            } catch (const JsonFormatError &) {
            }
        }
        // The mutations must leave some pages readable, or the check above proves little.
        QVERIFY(accepted > kRounds / 20);
    }

    void randomDocuments()
    {
        QRandomGenerator rng(4242);
        for (int round = 0; round < kRounds; ++round) {
            const QJsonValue value = randomValue(rng);
            // A bare scalar cannot be serialised through QJsonDocument, so the value is wrapped in
            // an array and the outer brackets are cut off again: 5 becomes [5] and then 5.
            QJsonArray wrapper{value};
            QByteArray body = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
            body = body.mid(1, body.size() - 2);
            QString what;
            QVERIFY2(survives(body, &what),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(what)));
        }
    }

    void extremes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The brackets are balanced, so only the depth is unusual. A reader that recursed without
        // a limit could run out of stack here.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']');
        // A valid JSON number that no 64-bit integer can hold; converting it without a range check
        // would be undefined behaviour in C++.
        QTest::newRow("huge duration")
            << QByteArray(R"([{"id":1,"title":"t","lang":{"id":1,"title":"a"},"duration":1e300}])");
        QTest::newRow("duration 2^63")
            << QByteArray(R"([{"id":1,"title":"t","lang":{"id":1,"title":"a"},)"
                          R"("duration":9223372036854775808}])");
        QTest::newRow("empty") << QByteArray();
        // The length is given because a C string would end at the first NUL. The five bytes are
        // the opening bracket, two NULs, the closing bracket and the NUL that terminates the
        // literal.
        QTest::newRow("nul bytes") << QByteArray("[\0\0]", 5);
    }

    void extremes()
    {
        QFETCH(QByteArray, body);
        QString what;
        QVERIFY2(survives(body, &what), qPrintable(what));
    }
};

KV_TEST_GUILESS_MAIN(TestCatalogueParserRobustness)
#include "test_catalogue_parser_robustness.moc"
