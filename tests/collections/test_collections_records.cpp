// Records of the user's lists: "exp" ordering, the activity map, and parsers fed with mutated
// and random JSON.
#include "core/platform/json_reader.h"
#include "feature/data/models/activity_model.h"
#include "feature/data/models/collection_model.h"
#include "feature/data/models/collections_model.h"
#include "feature/data/models/exp_order.h"
#include "feature/data/models/set_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include "test_main.h"
#include "sound_ids.h"

namespace {

// Builds a track the parsers accept, with values derived from the id: track(3) is titled "Track 3"
// and has a duration of 3000. Tests that need a bad track write their own object.
QJsonObject track(int id) {
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("Track %1").arg(id)},
                       {"lang", QJsonObject{{"id", 1}, {"title", "any"}}},
                       {"duration", 1000 * id}};
}

// Wraps a track the way the lists carry it: the time sits beside the track, not inside it, so
// error paths read "[1].exp" for the time and "[1].sound.title" for a field of the track.
QJsonObject stored(int id, const QString &exp) {
    return QJsonObject{{"sound", track(id)}, {"exp", exp}};
}

QJsonObject parse(const char *json) {
    return JsonReader::parseObject(QByteArray(json));
}

} // namespace

// Checks the parsers without a service. Fixed tables first pin down how times are read, how lists
// are ordered and which key an error names; parsersSurviveMutations then feeds damaged variants of
// similar records to the set and activity parsers. The slots share no state, so they can run alone
// or in a different order.
class TestCollectionsRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void expTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("micros"); // since the epoch, when valid

        // The factor is applied in 64 bits because the product is far beyond the range of a 32-bit
        // int.
        const qint64 base = qint64(1714555800) * 1000000; // 2024-05-01T09:30:00Z
        QTest::newRow("utc with ms") << "2024-05-01T09:30:00.123Z" << true << base + 123000;
        // The last three digits would be lost if the time went through a type with millisecond
        // precision, such as QDateTime.
        QTest::newRow("microseconds") << "2024-05-01T09:30:00.123456Z" << true << base + 123456;
        // A text without a zone must give the same instant on each machine, so reading it as local
        // time would fail this row wherever local time differs from UTC.
        QTest::newRow("no zone is utc") << "2024-05-01T09:30:00" << true << base;
        QTest::newRow("blank separator") << "2024-05-01 09:30:00" << true << base;
        // The offset is subtracted to reach UTC: 12:30 at +03:00 is 09:30Z. The next row goes the
        // other way, 07:30 at -0200 is also 09:30Z, with an offset written without a colon.
        QTest::newRow("offset") << "2024-05-01T12:30:00+03:00" << true << base;
        QTest::newRow("negative offset") << "2024-05-01T07:30:00-0200" << true << base;
        // A date alone means midnight UTC, which is 9.5 hours or 34200 seconds before the base
        // time.
        QTest::newRow("date only") << "2024-05-01" << true << base - qint64(34200) * 1000000;
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("words") << "yesterday" << false << qint64(0);
        // February 2024 has 29 days, so the 30th must be refused and not rolled over into March.
        QTest::newRow("no such day") << "2024-02-30T00:00:00Z" << false << qint64(0);
        QTest::newRow("hour 25") << "2024-05-01T25:00:00Z" << false << qint64(0);
        // These digits are the base time in seconds, yet they are refused: a number is not
        // accepted in place of a date-time text.
        QTest::newRow("epoch number as text") << "1714555800" << false << qint64(0);
        QTest::newRow("trailing junk") << "2024-05-01T09:30:00Zjunk" << false << qint64(0);
    }

    void expTimes() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, micros);
        const std::optional<qint64> time = parseExpTime(text);
        // Checked before the value is read, so an unexpected empty result ends the test here
        // instead of being dereferenced below. For invalid rows the micros column is just a
        // filler.
        QCOMPARE(time.has_value(), valid);
        if (valid)
            QCOMPARE(*time, micros);
    }

    // Favourites and set tracks: newest first, equal times keep their order, and one bad
    // "exp" fails the whole list rather than dropping an element.
    void storedListOrder_data() {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QList<int>>("expected"); // empty with `fails`
        // An empty key marks a row whose list must be read. Otherwise it is the full path that the
        // error has to name.
        QTest::addColumn<QString>("failingKey");

        QTest::newRow("newest first")
            << QJsonArray{stored(1, "2024-01-01T00:00:00Z"), stored(2, "2024-03-01T00:00:00Z"),
                          stored(3, "2024-02-01T00:00:00Z")}
            << QList<int>{2, 3, 1} << QString();
        // 10:00 at +03:00 is 07:00Z, which is earlier than 08:00Z, so track 2 comes first.
        // Comparing the texts would put track 1 first.
        QTest::newRow("offsets compared as instants")
            << QJsonArray{stored(1, "2024-01-01T10:00:00+03:00"), stored(2, "2024-01-01T08:00:00Z")}
            << QList<int>{2, 1} << QString();
        // The ids run downwards on purpose: with equal times a sort that fell back to ascending
        // ids would give 4, 5 and fail.
        QTest::newRow("equal times keep order")
            << QJsonArray{stored(5, "2024-01-01T00:00:00Z"), stored(4, "2024-01-01T00:00:00Z")}
            << QList<int>{5, 4} << QString();
        QTest::newRow("missing exp")
            << QJsonArray{stored(1, "2024-01-01T00:00:00Z"), QJsonObject{{"sound", track(2)}}}
            << QList<int>{} << "favorites[1].exp";
        QTest::newRow("exp not a date-time")
            << QJsonArray{stored(1, "2024-01-01T00:00:00Z"), stored(2, "soon")} << QList<int>{}
            << "favorites[1].exp";
        // The number would be a plausible time in seconds, but "exp" has to be a text.
        QTest::newRow("exp a number")
            << QJsonArray{QJsonObject{{"sound", track(1)}, {"exp", 1714555800}}} << QList<int>{}
            << "favorites[0].exp";
        // The bad track has the newest time and would sort to the front, yet the error must say
        // [1]. The index therefore has to come from the list as received, before sorting.
        QTest::newRow("bad track named by its place as received")
            << QJsonArray{stored(1, "2024-01-01T00:00:00Z"),
                          QJsonObject{{"sound", QJsonObject{{"id", 2}}},
                                      {"exp", "2024-05-01T00:00:00Z"}}}
            << QList<int>{} << "favorites[1].sound.title";
    }

    // Runs both kinds of row: good lists are compared by their ids, bad ones must throw and name
    // the failing key. An exception of another type is not caught here and fails the test.
    void storedListOrder() {
        QFETCH(QJsonArray, list);
        QFETCH(QList<int>, expected);
        QFETCH(QString, failingKey);
        if (failingKey.isEmpty()) {
            QCOMPARE(ids(storedSoundsFromJson(list, "favorites")), expected);
            return;
        }
        try {
            storedSoundsFromJson(list, "favorites");
            QFAIL("a bad list was read");
        } catch (const JsonFormatError &error) {
            QCOMPARE(error.key(), failingKey);
        }
    }

    // Two orderings apply at once: sets go newest first by their own "exp", and the tracks inside
    // a set go newest first by theirs, so set 1 lists 11 before 10.
    void setList() {
        const QJsonArray list{
            QJsonObject{{"id", 1},
                        {"name", "old"},
                        {"exp", "2024-01-01T00:00:00Z"},
                        {"stores", QJsonArray{stored(10, "2024-01-02T00:00:00Z"),
                                              stored(11, "2024-01-03T00:00:00Z")}}},
            QJsonObject{{"id", 2},
                        {"name", "new"},
                        {"exp", "2024-02-01T00:00:00Z"},
                        {"stores", QJsonArray{}}}};
        const QList<SetEntity> sets = SetModel::listFromJson(list);
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets[0].name, QStringLiteral("new"));
        QCOMPARE(sets[1].id, 1);
        QCOMPARE(ids(sets[1].stores), (QList<int>{11, 10}));

        // In the list every set must carry its tracks; a created set alone need not.
        QJsonObject noStores{{"id", 3}, {"name", "fresh"}, {"exp", "2024-03-01T00:00:00Z"}};
        // The same object is refused by listFromJson and accepted by fromJson, so the rule that
        // tracks must be present belongs to the list and not to the single record.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, SetModel::listFromJson(QJsonArray{noStores}));
        const SetModel created = SetModel::fromJson(noStores);
        QCOMPARE(created.id, 3);
        QVERIFY(created.stores.isEmpty());
        // An explicit null counts the same as a missing key for a single set.
        noStores.insert("stores", QJsonValue::Null);
        QVERIFY(SetModel::fromJson(noStores).stores.isEmpty());
    }

    // Of the four searches received, three remain because "rain" occurs twice. Its times are 1 and
    // 9 January: the later one puts it ahead of "piano" on the 3rd and "drums" on the 2nd, while
    // its tracks come from the earlier one, hence 7 and not 8.
    void activity() {
        const QJsonObject json{
            {"listen",
             QJsonArray{stored(1, "2024-01-01T00:00:00Z"), stored(2, "2024-01-05T00:00:00Z")}},
            {"searches",
             QJsonArray{QJsonObject{{"title", "rain"},
                                    {"exp", "2024-01-01T00:00:00Z"},
                                    {"stores", QJsonArray{stored(7, "2024-01-01T00:00:00Z")}}},
                        QJsonObject{{"title", "piano"},
                                    {"exp", "2024-01-03T00:00:00Z"},
                                    {"stores", QJsonArray{stored(3, "2024-01-02T00:00:00Z"),
                                                          stored(4, "2024-01-03T00:00:00Z")}}},
                        QJsonObject{{"title", "rain"},
                                    {"exp", "2024-01-09T00:00:00Z"},
                                    {"stores", QJsonArray{stored(8, "2024-01-09T00:00:00Z")}}},
                        QJsonObject{{"title", "drums"}, {"exp", "2024-01-02T00:00:00Z"}}}}};
        const ActivityModel a = ActivityModel::fromJson(json);
        QCOMPARE(ids(a.listen), (QList<int>{2, 1}));
        QCOMPARE(a.searches.size(), 3);
        // Newest search first; the text searched twice stands where its newest search does
        // and keeps the tracks of its oldest.
        QCOMPARE(a.searches[0].title, QStringLiteral("rain"));
        QCOMPARE(ids(a.searches[0].sounds), QList<int>{7});
        QCOMPARE(a.searches[1].title, QStringLiteral("piano"));
        QCOMPARE(ids(a.searches[1].sounds), (QList<int>{4, 3}));
        QCOMPARE(a.searches[2].title, QStringLiteral("drums"));
        // A search without tracks and an unknown search must stay distinguishable: "drums" gives
        // an empty list, "never" gives no list. The first operand guards the dereference in the
        // second.
        QVERIFY(a.searchSounds("drums") && a.searchSounds("drums")->isEmpty());
        QVERIFY(!a.searchSounds("never"));

        // Missing lists and null lists both read as an empty record, so an account without
        // activity is not an error.
        QCOMPARE(ActivityModel::fromJson(QJsonObject{}), ActivityModel());
        QCOMPARE(ActivityModel::fromJson(parse(R"({"listen":null,"searches":null})")),
                 ActivityModel());
    }

    void activityBadExp_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failingKey");
        // A valid track as text, to be spliced into the JSON below. The track itself is sound, so
        // the failure has to come from the time beside it.
        const QByteArray t = QJsonDocument(track(1)).toJson(QJsonDocument::Compact);
        QTest::newRow("listen exp not a date")
            << QByteArray(R"({"listen":[{"sound":)" + t + R"(,"exp":"later"}]})")
            << "activity.listen[0].exp";
        QTest::newRow("search without exp")
            << QByteArray(R"({"searches":[{"title":"x","stores":[]}]})")
            << "activity.searches[0].exp";
        // The search's own date-only "exp" is valid, so parsing gets past it and the error must
        // point to the track nested inside.
        QTest::newRow("search track exp missing")
            << QByteArray(R"({"searches":[{"title":"x","exp":"2024-01-01","stores":[{"sound":)" +
                          t + "}]}]}")
            << "activity.searches[0].stores[0].exp";
        // Null is accepted for this list, but a value of another type is not.
        QTest::newRow("listen not a list") << QByteArray(R"({"listen":{}})") << "activity.listen";
    }

    void activityBadExp() {
        QFETCH(QByteArray, json);
        QFETCH(QString, failingKey);
        try {
            // The second argument is the root of the path in the error, which is why the expected
            // keys begin with "activity.".
            ActivityModel::fromJson(JsonReader::parseObject(json), "activity");
            QFAIL("a bad record was read");
        } catch (const JsonFormatError &error) {
            QCOMPARE(error.key(), failingKey);
        }
    }

    void collectionRecords() {
        const QJsonObject tree = parse(
            R"({"tags":[{"id":2,"title":"b"},{"id":1,"title":"a"}],"moods":[{"id":9,"title":"m"}]})");
        const CollectionsModel model = CollectionsModel::fromJson(tree);
        // The entries keep the order they were received in; sorting by id would put 1 before 2.
        QCOMPARE(model.tags, (QList<CollectionItemEntity>{{2, "b"}, {1, "a"}}));
        QCOMPARE(model.moods, (QList<CollectionItemEntity>{{9, "m"}}));
        // Unlike the activity record, this tree does not treat a missing list as empty: with no
        // "moods" key it is refused.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 CollectionsModel::fromJson(parse(R"({"tags":[]})")));
        QVERIFY_THROWS_EXCEPTION(
            JsonFormatError,
            CollectionSoundsModel::fromJson(parse(
                R"({"collection":{"id":1,"title":"t","eng_title":"e","ch_title":"c"},"counted_sounds":3})")));
    }

    // Mutated and random JSON never crashes a parser; it is read or refused with
    // JsonFormatError, and nothing else escapes.
    void parsersSurviveMutations() {
        // A fixed seed makes each run produce the same inputs, so a failure can be repeated.
        QRandomGenerator random(20240501);
        const QJsonArray setList{
            QJsonObject{{"id", 1},
                        {"name", "s"},
                        {"exp", "2024-01-01T00:00:00Z"},
                        {"stores", QJsonArray{stored(1, "2024-01-02T00:00:00Z"),
                                              stored(2, "2024-01-03T00:00:00.5+01:00")}}}};
        const QJsonObject activity{
            {"listen", QJsonArray{stored(3, "2024-01-01T00:00:00Z")}},
            {"searches",
             QJsonArray{QJsonObject{{"title", "q"},
                                    {"exp", "2024-01-01 00:00:00"},
                                    {"stores", QJsonArray{stored(4, "2024-01-01T00:00:00Z")}}}}}};

        int read = 0, refused = 0;
        // The parser alternates by round % 2 and byte damage falls on each fifth round. As 2 and 5
        // share no factor, both parsers get both kinds: round 4 damages the bytes of a set list,
        // round 9 those of an activity record. That makes 800 byte rounds and 3200 value rounds.
        for (int round = 0; round < 4000; ++round) {
            const bool useActivity = round % 2;
            QJsonValue seed = useActivity ? QJsonValue(activity) : QJsonValue(setList);
            QByteArray text;
            if (round % 5 == 4) {
                text = QJsonDocument::fromVariant(seed.toVariant()).toJson(QJsonDocument::Compact);
                mutateBytes(text, random);
            } else {
                mutateValue(seed, random, 0);
                // QJsonDocument takes an array or an object but not a bare QJsonValue, so the seed
                // is wrapped in an array and the outer brackets are cut off again: "[{...}]"
                // becomes "{...}".
                text = QJsonDocument(QJsonArray{seed}).toJson(QJsonDocument::Compact);
                text = text.mid(1, text.size() - 2);
            }
            try {
                if (useActivity) {
                    ActivityModel::fromJson(JsonReader::parseObject(text), "activity");
                } else {
                    const QJsonArray sets = JsonReader::parseArray(text);
                    // The single-set parser below is reached only when the whole list was
                    // accepted; if this call throws, the round counts as refused.
                    SetModel::listFromJson(sets);
                    if (!sets.isEmpty() && sets[0].isObject())
                        SetModel::fromJson(sets[0].toObject(), "set");
                }
                // Reached only when nothing was thrown, so each round adds to exactly one of the
                // two counters or fails the test.
                ++read;
            } catch (const JsonFormatError &) {
                ++refused;
            } catch (const std::exception &error) {
                // The message carries the input so that it can be replayed. After byte damage the
                // text may not be valid UTF-8, in which case it is shown with replacement
                // characters.
                QFAIL(qPrintable(QStringLiteral("untyped error: ") + error.what() + " for " +
                                 QString::fromUtf8(text)));
            }
        }
        // Guards against a test that proves nothing: if the mutations were too weak or too
        // destructive, one of the counters would stay at zero.
        QVERIFY(read > 0);
        QVERIFY(refused > 0);
    }

private:
    // Picks from values chosen to upset a parser: wrong types, a fraction, a number far beyond
    // integer range, a date-time with month 13, and containers with unsuitable contents.
    static QJsonValue randomValue(QRandomGenerator &random) {
        switch (random.bounded(9)) {
        case 0:
            return QJsonValue::Null;
        case 1:
            return QJsonValue(random.bounded(2) == 1);
        case 2:
            // bounded(-5, 5) gives -5 to 4, so the result runs from -4.5 to 4.5 and is never a
            // whole number.
            return QJsonValue(double(random.bounded(-5, 5)) + 0.5);
        case 3:
            return QJsonValue(1e300);
        case 4:
            return QJsonValue(QStringLiteral("2024-13-01T00:00:00Z"));
        case 5:
            return QJsonValue(QStringLiteral("x"));
        case 6:
            return QJsonArray{QJsonValue::Null, 1};
        case 7:
            return QJsonObject{{"exp", "2024-01-01"}};
        default:
            return QJsonValue(int(random.bounded(-3, 3)));
        }
    }

    // Walks the value recursively. Below the root a value is replaced with a chance of 1 in 8; the
    // root itself is not, so the outer list or object stays in place. Otherwise object keys are
    // dropped with a chance of 1 in 12 and arrays gain an element with 1 in 6.
    static void mutateValue(QJsonValue &value, QRandomGenerator &random, int depth) {
        if (depth > 0 && random.bounded(8) == 0) {
            value = randomValue(random);
            return;
        }
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            // The keys are copied first because the loop removes and inserts entries in the
            // object.
            const QStringList keys = object.keys();
            for (const QString &key : keys) {
                if (random.bounded(12) == 0) {
                    object.remove(key);
                    continue;
                }
                QJsonValue child = object.value(key);
                mutateValue(child, random, depth + 1);
                object.insert(key, child);
            }
            // toObject and toArray return copies, so the changed container has to be assigned back
            // or the mutation would be lost.
            value = object;
        } else if (value.isArray()) {
            QJsonArray array = value.toArray();
            for (qsizetype i = 0; i < array.size(); ++i) {
                QJsonValue child = array.at(i);
                mutateValue(child, random, depth + 1);
                array.replace(i, child);
            }
            if (random.bounded(6) == 0)
                array.append(randomValue(random));
            value = array;
        }
    }

    // Makes one to four edits on the raw text, which can break the JSON syntax itself, something
    // mutateValue cannot do. The loop stops once the text is empty, since there is no position
    // left to choose.
    static void mutateBytes(QByteArray &text, QRandomGenerator &random) {
        const int edits = 1 + random.bounded(4);
        for (int i = 0; i < edits && !text.isEmpty(); ++i) {
            const int at = random.bounded(int(text.size()));
            switch (random.bounded(3)) {
            case 0:
                text[at] = char(random.bounded(256));
                break;
            case 1:
                // Removes one to five bytes; near the end of the text QByteArray simply cuts off
                // what is there.
                text.remove(at, 1 + random.bounded(5));
                break;
            default:
                // Inserts a character that has meaning in JSON. The literal holds ten characters,
                // so the index runs from 0 to 9 and never picks the terminating zero.
                text.insert(at, "\"[{:,}]0-e"[random.bounded(10)]);
                break;
            }
        }
    }
};

KV_TEST_GUILESS_MAIN(TestCollectionsRecords)
#include "test_collections_records.moc"
