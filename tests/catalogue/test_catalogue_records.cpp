/*
 * Pins down, field by field, how the catalogue models turn JSON into entities. Most tests are
 * tables: a row changes one key of a known track, or supplies a small record, and names the text
 * expected from it. Helper functions flatten an entity into a line such as 3|Lib|30|false, so one
 * string column can check records of any shape. Refusals are compared by their message, which
 * includes the path to the offending key. The tests share nothing but constants, so they can run
 * in any order.
 */
#include "core/platform/json_reader.h"
#include "feature/data/models/genre_sounds_model.h"
#include "feature/data/models/library_model.h"
#include "feature/data/models/moods_sounds_model.h"
#include "feature/data/models/sound_model.h"
#include "feature/data/models/soundtrack_model.h"
#include "feature/data/models/super_tag_sounds_model.h"
#include "feature/data/models/tag_suggestion_model.h"
#include "feature/data/models/tags_sounds_model.h"
#include "feature/domain/entities/decor_color.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTest>
#include "test_main.h"

namespace {

// A complete track that the tests take as their base. Expected values in the tables, such as 61000
// or F#m, are read from here whenever a row leaves the key alone.
const QByteArray kRainTrack = R"({"id":5,"title":"Rain","lang":{"id":1,"title":"any"},
 "type":{"id":1,"title":"Music"},"bitrate_string":"320 kbps","duration":61000,
 "sample_rate":44100,"bitdepth":16,"channels":2,
 "track":{"id":77,"title":"rain","ext":"mp3","waveform":{"data":[1,2,3]}},
 "moods":[{"id":1,"title":"Calm"},{"id":2,"title":"Dark"}],"ai_generated":true,"bpm":119.6,
 "musical_key":" F# minor ","library":{"id":3,"title":"Lib","sounds_count":30,
 "stems_allowed":false}})";

// The base track with one key replaced ("value" is JSON text) or, for an empty value, removed.
QJsonObject patched(const QString &key, const QByteArray &value)
{
    // Parsed anew on each call, so a patch made for one row cannot leak into the next.
    QJsonObject track = JsonReader::parseObject(kRainTrack);
    if (key.isEmpty())
        return track;
    // Removed and null are different cases: an empty value takes the key out, while the text null
    // keeps the key and sets it to JSON null. Several fields treat the two differently.
    if (value.isEmpty())
        track.remove(key);
    else
        track.insert(key, JsonReader::parseValue(value));
    return track;
}

// A dash marks an absent value, so that it can be told from a present but empty string.
QString opt(const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("-"); }
QString opt(const std::optional<QString> &v) { return v ? *v : QStringLiteral("-"); }

// Writes a list as [1,2,3]; an empty list gives [], which keeps it visible in the expected text.
QString ints(const QList<int> &values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return QLatin1Char('[') + out.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Picks one aspect of a sound and renders it as text for comparison. The names are those of the
// test table, not the JSON keys: key, ai and rate, for instance, read musical_key, ai_generated
// and the pair of sample rate and bit depth.
QString field(const SoundEntity &s, const QString &name)
{
    if (name == u"library")
        return QStringLiteral("%1|%2|%3|%4")
            .arg(s.library.id)
            .arg(s.library.title)
            .arg(s.library.soundsCount)
            .arg(s.library.stemsAllowed ? "true" : "false");
    // The three strings go into one arg() call, which fills the places in a single pass. A title
    // that itself contained something like %3 would therefore not be replaced by a later argument.
    if (name == u"track")
        return QStringLiteral("%1|%2|%3|%4")
            .arg(s.track.id)
            .arg(s.track.title, s.track.ext, ints(s.track.waveform));
    if (name == u"type")
        return opt(s.type.id) + QLatin1Char('|') + opt(s.type.title);
    if (name == u"moods")
        return s.moods;
    if (name == u"channels")
        return s.channels;
    if (name == u"bpm")
        return QString::number(s.bpm);
    if (name == u"key")
        return s.shortMusicalKey();
    if (name == u"ai")
        return s.aiGenerated ? QStringLiteral("true") : QStringLiteral("false");
    if (name == u"rate")
        return QStringLiteral("%1/%2").arg(s.sampleRate).arg(s.bitdepth);
    if (name == u"duration")
        return QString::number(s.duration.count());
    if (name == u"bitrate")
        return s.bitrateString;
    // A misspelt name gives a text that no row expects, so the mistake shows up as a failed
    // comparison.
    return QStringLiteral("?");
}

// Parses one tag-like record of the named kind and describes it in one line.
QString describeRecord(const QString &kind, const QJsonObject &json)
{
    // The order is id, title, English title, German title, decor, counter. Empty parts keep their
    // separators, so the expected text shows which one is missing.
    if (kind == u"genre") {
        const GenreSoundsEntity g = GenreSoundsModel::fromJson(json);
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(g.genre.id)
            .arg(g.genre.title, g.genre.engTitle, g.genre.deTitle, g.genre.decor)
            .arg(g.counter);
    }
    // Same layout as for a genre, but the fourth part is the chTitle field instead of the German
    // title.
    if (kind == u"super") {
        const SuperTagSoundsEntity t = SuperTagSoundsModel::fromJson(json);
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(t.tag.id)
            .arg(t.tag.title, t.tag.engTitle, t.tag.chTitle, t.tag.decor)
            .arg(t.counter);
    }
    if (kind == u"tagcount") {
        const TagsSoundsEntity t = TagsSoundsModel::fromJson(json);
        return QStringLiteral("%1|%2|%3").arg(t.title.id).arg(t.title.title).arg(t.counter);
    }
    if (kind == u"mood") {
        const MoodsSoundsEntity m = MoodsSoundsModel::fromJson(json);
        return QStringLiteral("%1|%2|%3").arg(m.mood.id).arg(m.mood.title).arg(m.counter);
    }
    if (kind == u"suggestion") {
        const TagSuggestionEntity t = TagSuggestionModel::fromJson(json);
        return QStringLiteral("%1|%2|%3").arg(t.id).arg(t.title).arg(t.count);
    }
    if (kind == u"library") {
        const LibraryEntity l = LibraryModel::fromJson(json);
        return QStringLiteral("%1|%2|%3|%4")
            .arg(l.id)
            .arg(l.title)
            .arg(l.soundsCount)
            .arg(l.stemsAllowed ? "true" : "false");
    }
    // The last part is the number of audio bytes, which is 0 when only a description was parsed.
    if (kind == u"soundtrack") {
        const SoundtrackEntity s = SoundtrackModel::fromJson(json);
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(s.id)
            .arg(s.title, s.ext, ints(s.waveform))
            .arg(s.data.size());
    }
    return QStringLiteral("?");
}

} // namespace

class TestCatalogueRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A row reads: change this key to this JSON text, then look at this field and expect this
    // value. An empty key leaves the track unchanged, and an empty value removes the key.
    void track_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        // Plain literals fill the QString columns, but Qt Test checks the type of each cell, so
        // the JSON text has to be wrapped in QByteArray explicitly.
        QTest::newRow("library as sent") << "" << QByteArray() << "library" << "3|Lib|30|false";
        // Without a library the sound gets a default one whose stems are allowed. A library that
        // is present but silent about stems counts as not allowed, as a row further down shows, so
        // the two defaults must not be merged.
        QTest::newRow("no library: default with stems")
            << "library" << QByteArray() << "library" << "0||0|true";
        QTest::newRow("library null: default")
            << "library" << QByteArray("null") << "library" << "0||0|true";
        QTest::newRow("library without stems_allowed")
            << "library" << QByteArray(R"({"id":4,"title":"L","sounds_count":1})") << "library"
            << "4|L|1|false";
        QTest::newRow("track as sent") << "" << QByteArray() << "track" << "77|rain|mp3|[1,2,3]";
        // The audio file is optional; what remains is id 0, empty texts and an empty waveform.
        QTest::newRow("no track: empty audio file")
            << "track" << QByteArray() << "track" << "0|||[]";
        // A null waveform and a waveform whose data is null both end as an empty list, while the
        // other fields of the file are still read.
        QTest::newRow("waveform null")
            << "track" << QByteArray(R"({"id":7,"title":"t","ext":"wav","waveform":null})")
            << "track" << "7|t|wav|[]";
        QTest::newRow("waveform data null")
            << "track" << QByteArray(R"({"id":7,"title":"t","ext":"wav","waveform":{"data":null}})")
            << "track" << "7|t|wav|[]";
        // Null and missing give the same result: neither id nor title is set, which is not the
        // same as an id of 0.
        QTest::newRow("type null: neither kind") << "type" << QByteArray("null") << "type" << "-|-";
        QTest::newRow("type missing") << "type" << QByteArray() << "type" << "-|-";
        QTest::newRow("type as sent") << "" << QByteArray() << "type" << "1|Music";
        QTest::newRow("moods joined") << "" << QByteArray() << "moods" << "Calm, Dark";
        QTest::newRow("moods empty") << "moods" << QByteArray("[]") << "moods" << "";
        QTest::newRow("moods null") << "moods" << QByteArray("null") << "moods" << "";
        // Channels are kept as text although the service may send a number. The number 2 has to
        // become 2 without a decimal part, and 5.1 must keep its fraction.
        QTest::newRow("channels number 2") << "" << QByteArray() << "channels" << "2";
        QTest::newRow("channels text") << "channels" << QByteArray("\"stereo\"") << "channels"
                                       << "stereo";
        QTest::newRow("channels fraction") << "channels" << QByteArray("5.1") << "channels"
                                           << "5.1";
        QTest::newRow("channels missing") << "channels" << QByteArray() << "channels" << "";
        // Rounding to an integer would give 120 here, so this row protects the fraction.
        QTest::newRow("bpm 119.6 kept as double") << "" << QByteArray() << "bpm" << "119.6";
        QTest::newRow("bpm integer") << "bpm" << QByteArray("120") << "bpm" << "120";
        QTest::newRow("bpm missing") << "bpm" << QByteArray() << "bpm" << "0";
        QTest::newRow("bpm null") << "bpm" << QByteArray("null") << "bpm" << "0";
        QTest::newRow("ai_generated absent") << "ai_generated" << QByteArray() << "ai" << "false";
        QTest::newRow("ai_generated true") << "" << QByteArray() << "ai" << "true";
        // The blanks around the text are dropped and the word minor is shortened to m, so " F#
        // minor " becomes F#m. For a major key the word disappears and D major becomes D.
        QTest::newRow("key F# minor with blanks") << "" << QByteArray() << "key" << "F#m";
        QTest::newRow("key D major") << "musical_key" << QByteArray("\"D major\"") << "key" << "D";
        // Only the separate words major and minor are shortened. A name without them is shown as
        // it came.
        QTest::newRow("key Dorian") << "musical_key" << QByteArray("\"Dorian\"") << "key"
                                    << "Dorian";
        QTest::newRow("key blank") << "musical_key" << QByteArray("\"  \"") << "key" << "";
        QTest::newRow("key missing") << "musical_key" << QByteArray() << "key" << "";
        // There is no note in front of the word, so nothing is shortened; otherwise a lone m would
        // be left over.
        QTest::newRow("key bare minor word") << "musical_key" << QByteArray("\"minor\"") << "key"
                                             << "minor";
        // A missing rate reads as 0, while the depth keeps the 16 of the base track.
        QTest::newRow("sample rate and depth missing")
            << "sample_rate" << QByteArray() << "rate" << "0/16";
        QTest::newRow("duration in ms") << "" << QByteArray() << "duration" << "61000";
        QTest::newRow("bitrate missing") << "bitrate_string" << QByteArray() << "bitrate" << "";
    }

    void track()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const SoundEntity sound = SoundModel::fromJson(patched(key, value));
        // The fetched variable named field hides the helper of the same name, so the helper needs
        // the leading colons.
        QCOMPARE(::field(sound, field), expected);
    }

    // Changes that must be refused, each with the exact message. The path in backquotes leads from
    // the track to the bad value, with dots for nested objects and brackets for list positions.
    void trackRejected_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("error");

        QTest::newRow("id as text") << "id" << QByteArray("\"5\"") << "`id`: expected integer";
        // A fraction is refused rather than cut down to 5, which could silently point to another
        // record.
        QTest::newRow("id fractional") << "id" << QByteArray("5.5") << "`id`: expected integer";
        QTest::newRow("title missing") << "title" << QByteArray() << "`title`: missing";
        // For a required field, null is an error of type and not a missing key, so the message
        // differs from the row before.
        QTest::newRow("title null") << "title" << QByteArray("null") << "`title`: expected string";
        QTest::newRow("lang missing") << "lang" << QByteArray() << "`lang`: missing";
        QTest::newRow("lang a list") << "lang" << QByteArray("[]") << "`lang`: expected object";
        QTest::newRow("lang without id")
            << "lang" << QByteArray(R"({"title":"x"})") << "`lang.id`: missing";
        // Null is accepted for the type, but a value of another shape is not taken as absent.
        QTest::newRow("type a list") << "type" << QByteArray("[1]") << "`type`: expected object";
        QTest::newRow("type id as text")
            << "type" << QByteArray(R"({"id":"1"})") << "`type.id`: expected integer";
        QTest::newRow("duration as text")
            << "duration" << QByteArray("\"61000\"") << "`duration`: expected integer";
        QTest::newRow("duration missing") << "duration" << QByteArray() << "`duration`: missing";
        // The number is 2^63, one above the largest signed 64-bit value, so it must be refused and
        // not wrap around to a negative duration.
        QTest::newRow("duration beyond 64 bits")
            << "duration" << QByteArray("9223372036854775808") << "`duration`: expected integer";
        // The audio file may be left out as a whole, but once it is there its extension is
        // required.
        QTest::newRow("track without ext")
            << "track" << QByteArray(R"({"id":1,"title":"t"})") << "`track.ext`: missing";
        // The list position counts from zero: 1 is fine at index 0 and the text "2" fails at index
        // 1.
        QTest::newRow("waveform element text")
            << "track"
            << QByteArray(R"({"id":1,"title":"t","ext":"mp3","waveform":{"data":[1,"2"]}})")
            << "`track.waveform.data[1]`: expected integer";
        QTest::newRow("mood without title")
            << "moods" << QByteArray(R"([{"id":1}])") << "`moods[0].title`: missing";
        QTest::newRow("mood as text")
            << "moods" << QByteArray(R"(["Calm"])") << "`moods[0]`: expected object";
        QTest::newRow("moods an object")
            << "moods" << QByteArray(R"({"title":"Calm"})") << "`moods`: expected array";
        // A given library has to state its sound count, although stems_allowed may be left out.
        QTest::newRow("library without count")
            << "library" << QByteArray(R"({"id":1,"title":"L"})")
            << "`library.sounds_count`: missing";
        // Optional fields are lenient only about being absent. A present value of the wrong type
        // still fails the track, even where the text could be read as a number.
        QTest::newRow("bpm as text") << "bpm" << QByteArray("\"120\"") << "`bpm`: expected number";
        QTest::newRow("ai_generated as text")
            << "ai_generated" << QByteArray("\"yes\"") << "`ai_generated`: expected boolean";
        QTest::newRow("musical_key a number")
            << "musical_key" << QByteArray("5") << "`musical_key`: expected string";
        QTest::newRow("sample_rate as text")
            << "sample_rate" << QByteArray("\"44100\"") << "`sample_rate`: expected integer";
    }

    void trackRejected()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, error);
        // Reaching QFAIL means that nothing was thrown. An exception of another type is not caught
        // here and fails the test as well.
        try {
            SoundModel::fromJson(patched(key, value));
            QFAIL("the track was accepted");
        } catch (const JsonFormatError &e) {
            QCOMPARE(e.toString(), error);
        }
    }

    void aBadTrackFailsTheList()
    {
        // The intact track at index 0 comes first, so the expected position 1 proves that the
        // index is really counted.
        QJsonArray list{patched({}, {}), patched(QStringLiteral("duration"), "null")};
        try {
            // The second argument is the prefix of the path, which makes the key body[1].duration.
            // key() returns the bare path, without the backquotes and the reason that toString()
            // adds.
            SoundModel::listFromJson(list, QStringLiteral("body"));
            QFAIL("the list was accepted");
        } catch (const JsonFormatError &e) {
            QCOMPARE(e.key(), QStringLiteral("body[1].duration"));
        }
    }

    // The same track from two responses must be one row; display-only fields do not count.
    void equality_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("equal");

        // Two separate parses of the same JSON must compare equal; otherwise the rows that expect
        // a difference would prove nothing.
        QTest::newRow("identical") << "" << QByteArray() << true;
        // Tempo and musical key are the display-only fields, so a change in them leaves the track
        // equal.
        QTest::newRow("other bpm") << "bpm" << QByteArray("90") << true;
        QTest::newRow("other musical_key") << "musical_key" << QByteArray("\"C major\"") << true;
        QTest::newRow("ai_generated false vs true") << "ai_generated" << QByteArray("false")
                                                    << false;
        QTest::newRow("other moods") << "moods" << QByteArray("[]") << false;
        // Only the stems flag differs from the base track, true instead of false, so this shows
        // that the comparison goes down into the library.
        QTest::newRow("other library stems")
            << "library"
            << QByteArray(R"({"id":3,"title":"Lib","sounds_count":30,"stems_allowed":true})")
            << false;
        // Here only the waveform is shorter, [1,2] instead of [1,2,3], with the same id, title and
        // extension.
        QTest::newRow("other waveform")
            << "track" << QByteArray(R"({"id":77,"title":"rain","ext":"mp3","waveform":{"data":[1,2]}})")
            << false;
        QTest::newRow("other channels") << "channels" << QByteArray("1") << false;
        QTest::newRow("type dropped") << "type" << QByteArray("null") << false;
    }

    void equality()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, equal);
        // One side is always the unchanged track, so a row describes exactly one difference.
        const SoundEntity a = SoundModel::fromJson(patched({}, {}));
        const SoundEntity b = SoundModel::fromJson(patched(key, value));
        QCOMPARE(a == b, equal);
    }

    void tagLikeRecords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // or the error, starting with a backquote

        // The decor stays the text that was sent at this stage; turning it into a colour is a
        // separate step, tested further down.
        QTest::newRow("genre complete")
            << "genre"
            << QByteArray(R"({"genre":{"id":2,"title":"Рок","eng_title":"Rock","de_title":"Rock",)"
                          R"("decor":"4283215696"},"counter":35})")
            << "2|Рок|Rock|Rock|4283215696|35";
        // Both translations and the decor are optional for a genre and come out empty: 2|Рок||||1
        // has nothing between title and counter.
        QTest::newRow("genre without translations or decor")
            << "genre" << QByteArray(R"({"genre":{"id":2,"title":"Рок"},"counter":1})")
            << "2|Рок||||1";
        QTest::newRow("genre decor null")
            << "genre"
            << QByteArray(R"({"genre":{"id":2,"title":"Рок","decor":null},"counter":1})")
            << "2|Рок||||1";
        QTest::newRow("genre without counter")
            << "genre" << QByteArray(R"({"genre":{"id":2,"title":"Рок"}})")
            << "`counter`: missing";
        // A complete super tag that also serves as the source for the rows with one key removed.
        const QByteArray superTag = R"({"tag":{"id":9,"title":"Инструменты","eng_title":)"
                                    R"("Instruments","ch_title":"x","decor":"1"},"counter":60})";
        QTest::newRow("super tag complete") << "super" << superTag
                                            << "9|Инструменты|Instruments|x|1|60";
        // In contrast to a genre, each of these keys is required, so taking any one of them out
        // must name that key as missing.
        for (const char *key : {"id", "title", "eng_title", "ch_title", "decor"}) {
            QJsonObject o = JsonReader::parseObject(superTag);
            // toObject() returns a copy. The shortened tag therefore has to be put back into the
            // outer object, or the row would still contain the complete record.
            QJsonObject tag = o.value(QStringLiteral("tag")).toObject();
            tag.remove(QString::fromLatin1(key));
            o.insert(QStringLiteral("tag"), tag);
            QTest::addRow("super tag without %s", key)
                << "super" << QJsonDocument(o).toJson(QJsonDocument::Compact)
                << QStringLiteral("`tag.%1`: missing").arg(QString::fromLatin1(key));
        }
        // In this record the tag object sits under the key title and has a title of its own, so
        // the name is read from title.title.
        QTest::newRow("tag count reads title")
            << "tagcount" << QByteArray(R"({"title":{"id":3,"title":"piano"},"counter":20})")
            << "3|piano|20";
        // The layout used by super tags is not accepted as a substitute here; the error is about
        // the absent outer title.
        QTest::newRow("tag count under tag is refused")
            << "tagcount" << QByteArray(R"({"tag":{"id":3,"title":"piano"},"counter":20})")
            << "`title`: missing";
        QTest::newRow("mood count")
            << "mood" << QByteArray(R"({"mood":{"id":1,"title":"Calm"},"counter":23})")
            << "1|Calm|23";
        QTest::newRow("suggestion")
            << "suggestion" << QByteArray(R"({"id":1,"title":"piano","count":20})")
            << "1|piano|20";
        // Suggestions carry their number under count, whereas the card records use counter.
        QTest::newRow("suggestion without count")
            << "suggestion" << QByteArray(R"({"id":1,"title":"piano"})") << "`count`: missing";
        QTest::newRow("library stems allowed")
            << "library"
            << QByteArray(R"({"id":1,"title":"L","sounds_count":30,"stems_allowed":true})")
            << "1|L|30|true";
        // The trailing 0 is the size of the audio data, which this JSON does not contain.
        QTest::newRow("soundtrack description")
            << "soundtrack"
            << QByteArray(R"({"id":7,"title":"t","ext":"mp3","waveform":{"data":[4,5]}})")
            << "7|t|mp3|[4,5]|0";
        QTest::newRow("soundtrack waveform null")
            << "soundtrack" << QByteArray(R"({"id":7,"title":"t","ext":"mp3","waveform":null})")
            << "7|t|mp3|[]|0";
    }

    void tagLikeRecords()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString actual;
        // Success and refusal end up in the same string, so one expected column serves both. Error
        // texts start with a backquote and descriptions do not, so the two cannot be confused.
        try {
            actual = describeRecord(kind, JsonReader::parseObject(json));
        } catch (const JsonFormatError &e) {
            actual = e.toString();
        }
        QCOMPARE(actual, expected);
    }

    // Two soundtracks with the same id are equal even if title and extension differ, but a change
    // from waveform {1, 2} to {1} makes them different.
    void soundtrackEquality()
    {
        SoundtrackEntity a{7, {}, QStringLiteral("a"), QStringLiteral("mp3"), {1, 2}};
        SoundtrackEntity b = a;
        b.title = QStringLiteral("b");
        b.ext = QStringLiteral("wav");
        QVERIFY(a == b); // title and ext take no part
        b.waveform = {1};
        QVERIFY(!(a == b));
    }

    // The decor text may be decimal or hexadecimal. 4283215696 and 0xFF4CAF50 are the same number,
    // which is above the signed 32-bit maximum of 2147483647 and so has to be read as unsigned.
    void decorColour_data()
    {
        QTest::addColumn<QString>("decor");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("decimal") << "4283215696" << quint32(0xFF4CAF50);
        QTest::newRow("hex") << "0xFF4CAF50" << quint32(0xFF4CAF50);
        // Without a usable number the colour falls back to grey and no error is raised, since a
        // genre may legitimately arrive without a decor.
        QTest::newRow("empty") << "" << kDecorGrey;
        QTest::newRow("not a number") << "green" << kDecorGrey;
    }

    void decorColour()
    {
        QFETCH(QString, decor);
        QFETCH(quint32, argb);
        QCOMPARE(decorArgb(decor), argb);
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it; without that include its meta-object code would be missing at link time.
KV_TEST_GUILESS_MAIN(TestCatalogueRecords)
#include "test_catalogue_records.moc"
