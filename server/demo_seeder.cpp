/*
 * Fills the service's database and media directory with a demonstration catalogue or a predictable
 * test catalogue. Both seeders create the tags, moods, genres, collections and libraries first,
 * because tracks refer to them by name, then add the tracks, then the user, and raise the
 * catalogue revision after those writes. seedDemo() takes packaged audio from the system, or has
 * ffmpeg generate some if none could be imported, and may be run again. seedTest() generates two
 * short files and lets all its tracks share them, so that each track's properties follow from its
 * number alone.
 */
#include "demo_seeder.h"

#include "audio_importer.h"
#include "crypto_util.h"
#include "service_database.h"
#include "service_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstdio>
#include <memory>

namespace seeding {

namespace {

// Ids of the super tags, kept so that the tag table in seedTaxonomy() can name the parent of each
// row.
struct Taxonomy {
    int instruments = 0, nature = 0, emotions = 0, interface = 0, action = 0;
};

// Flushed after each line so that progress shows at once even when the output goes to a pipe or a
// log.
void say(const QString &text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Renders `seconds` of an ffmpeg lavfi source as 16-bit stereo WAV at 44.1 kHz and blocks until it
// is done, for at most a minute. An existing target is overwritten. `error` is written without a
// check on failure, so it must not be null.
bool synthesise(const QString &lavfi, double seconds, const QString &target, QString *error) {
    QProcess p;
    // The arguments go to the program as a list with no shell between, so the colons and equals
    // signs of the filter need no quoting.
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), lavfi, QStringLiteral("-t"), QString::number(seconds),
             QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"),
             QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), target});
    // The wait also returns false when ffmpeg could not be started. A finished process must in
    // addition have exited by itself with code 0. The log level above keeps stderr down to errors,
    // so it can go into the message as it is.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg could not synthesise audio: %1")
                     .arg(QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

// Names are given in the order Russian, English, German, with the Chinese name as a separate
// argument. The super tags come first because the tag table below copies their ids when it is
// initialised.
Taxonomy seedTaxonomy() {
    Taxonomy t;
    t.instruments =
        AudioImporter::ensureSuperTag({QStringLiteral("Инструменты"), QStringLiteral("Instruments"),
                                       QStringLiteral("Instrumente")},
                                      QStringLiteral("乐器"), QStringLiteral("4282339765"));
    t.nature = AudioImporter::ensureSuperTag(
        {QStringLiteral("Природа"), QStringLiteral("Nature"), QStringLiteral("Natur")},
        QStringLiteral("自然"), QStringLiteral("4283215696"));
    t.emotions = AudioImporter::ensureSuperTag(
        {QStringLiteral("Эмоции"), QStringLiteral("Emotions"), QStringLiteral("Emotionen")},
        QStringLiteral("情感"), QStringLiteral("4293467747"));
    t.interface = AudioImporter::ensureSuperTag(
        {QStringLiteral("Интерфейс"), QStringLiteral("Interface"), QStringLiteral("Oberfläche")},
        QStringLiteral("界面"), QStringLiteral("4294940672"));
    t.action = AudioImporter::ensureSuperTag(
        {QStringLiteral("Действие"), QStringLiteral("Action"), QStringLiteral("Action")},
        QStringLiteral("动作"), QStringLiteral("4294198070"));
    // The Russian names in this table and the two after it work as keys: styleFor() and the
    // seeders attach tags, moods and genres to tracks by exactly these strings. Renaming a row
    // means changing each place that uses it.
    const struct {
        const char *ru, *en, *de;
        int super;
        bool tree;
    } tags[] = {
        {"фортепиано", "piano", "Klavier", t.instruments, true},
        {"струнные", "strings", "Streicher", t.instruments, true},
        {"барабаны", "drums", "Schlagzeug", t.instruments, true},
        {"флейта", "flute", "Flöte", t.instruments, false},
        {"хор", "choir", "Chor", t.instruments, false},
        {"гитара", "guitar", "Gitarre", t.instruments, false},
        {"лес", "forest", "Wald", t.nature, true},
        {"дождь", "rain", "Regen", t.nature, false},
        {"ветер", "wind", "Wind", t.nature, false},
        {"уведомление", "notification", "Benachrichtigung", t.interface, true},
        {"сигнал", "alert", "Signal", t.interface, false},
        {"колокол", "bell", "Glocke", t.interface, false},
        {"битва", "battle", "Schlacht", t.action, true},
        {"погоня", "chase", "Verfolgung", t.action, false},
        {"путешествие", "journey", "Reise", t.action, false},
        {"триумф", "triumph", "Triumph", t.emotions, false},
        {"печаль", "sorrow", "Trauer", t.emotions, false},
        {"тайна", "mystery", "Geheimnis", t.emotions, true},
    };
    for (const auto &tag : tags)
        AudioImporter::ensureTag(
            {QString::fromUtf8(tag.ru), QString::fromUtf8(tag.en), QString::fromUtf8(tag.de)},
            tag.super, tag.tree);
    const struct {
        const char *ru, *en, *de;
        bool tree;
    } moods[] = {
        {"Спокойное", "Calm", "Ruhig", true},
        {"Мрачное", "Dark", "Düster", true},
        {"Эпичное", "Epic", "Episch", true},
        {"Грустное", "Sad", "Traurig", true},
        {"Радостное", "Joyful", "Fröhlich", false},
        {"Тревожное", "Anxious", "Unruhig", false},
        {"Романтичное", "Romantic", "Romantisch", false},
        {"Напряжённое", "Tense", "Angespannt", false},
    };
    for (const auto &m : moods)
        AudioImporter::ensureMood(
            {QString::fromUtf8(m.ru), QString::fromUtf8(m.en), QString::fromUtf8(m.de)}, m.tree);
    const struct {
        const char *ru, *en, *de, *decor;
    } genres[] = {
        {"Оркестровая", "Orchestral", "Orchester", "4284246976"},
        {"Эмбиент", "Ambient", "Ambient", "4280723098"},
        {"Фолк", "Folk", "Folk", "4287458915"},
        {"Саундтрек", "Soundtrack", "Filmmusik", "4289415100"},
        {"Электроника", "Electronic", "Elektronik", "4280923894"},
        {"Рок", "Rock", "Rock", "4293874512"},
    };
    for (const auto &g : genres)
        AudioImporter::ensureGenre(
            {QString::fromUtf8(g.ru), QString::fromUtf8(g.en), QString::fromUtf8(g.de)},
            QString::fromLatin1(g.decor));
    // Only the super tag ids go back to the caller; tags, moods and genres are found again by
    // name.
    return t;
}

// The text side of a generated track. The values are filled by position in styleFor(), with the
// descriptions as English, Russian, German, while a track's description array runs Russian,
// English, German. Callers therefore assign the three one by one, and reordering fields here would
// swap texts without a compile error.
struct Style {
    QStringList keys;
    QStringList tags, moods, genres, collections;
    QString en, ru, de;
};

// Picks a style from words in a file's base name. The first matching group wins, so the order of
// the groups is part of the rule: "breaking_the_chains" contains "king" from the triumphant group,
// but "chains" in the first group already makes it a battle theme.
Style styleFor(const QString &name) {
    // Plain substring search that respects case, so "war" also matches inside "warrior" but not
    // "War".
    const auto has = [&](std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (name.contains(QLatin1String(w)))
                return true;
        return false;
    };
    if (has({"battle", "war", "siege", "frantic", "vengeful", "revenge", "heroes", "legends",
             "dangerous", "chains"}))
        return {{},
                {"битва", "барабаны", "струнные"},
                {"Эпичное", "Напряжённое"},
                {"Оркестровая", "Саундтрек"},
                {"Для трейлера"},
                "A driving orchestral battle theme with drums and strings",
                "Напористая оркестровая тема битвы с барабанами и струнными",
                "Ein treibendes Schlachtthema für Orchester mit Schlagzeug und Streichern"};
    // The tags, moods, genres and collections named in the groups must exist by the time the
    // tracks are imported; seedTaxonomy() and seedCollections() create them.
    if (has({"sad", "defeat", "dead", "casualties", "nunc", "transience", "silence"}))
        return {{},
                {"печаль", "струнные", "хор"},
                {"Грустное", "Мрачное"},
                {"Оркестровая"},
                {},
                "A mournful lament for strings and choir",
                "Скорбный плач для струнных и хора",
                "Eine traurige Klage für Streicher und Chor"};
    if (has({"love"}))
        return {{},
                {"фортепиано", "струнные"},
                {"Романтичное", "Спокойное"},
                {"Саундтрек"},
                {"Спокойный фон"},
                "A tender romantic theme with piano and strings",
                "Нежная романтическая тема с фортепиано и струнными",
                "Ein zartes romantisches Thema mit Klavier und Streichern"};
    if (has({"elf", "elvish", "silvan", "wanderer", "knolls", "traveling", "journey", "return",
             "northern", "love"}))
        return {{},
                {"флейта", "лес", "путешествие"},
                {"Спокойное", "Радостное"},
                {"Фолк"},
                {"Спокойный фон"},
                "A light folk journey through the forest with flute",
                "Лёгкое фолковое путешествие через лес с флейтой",
                "Eine leichte Folk-Reise durch den Wald mit Flöte"};
    if (has({"underground", "deep", "shadows", "suspense", "revelation", "knalgan"}))
        return {{},
                {"тайна", "барабаны", "ветер"},
                {"Мрачное", "Тревожное"},
                {"Эмбиент", "Саундтрек"},
                {},
                "A dark mysterious ambience with distant drums and wind",
                "Мрачная загадочная атмосфера с далёкими барабанами и ветром",
                "Eine düstere geheimnisvolle Atmosphäre mit fernen Trommeln und Wind"};
    // "main_menu" carries its underscore, so the function needs the raw base name. The title made
    // by prettyTitle(), "Main Menu", would not match.
    if (has({"victory", "main_menu", "king", "triumph", "loyalists"}))
        return {{},
                {"триумф", "хор", "струнные"},
                {"Радостное", "Эпичное"},
                {"Оркестровая"},
                {"Для трейлера"},
                "A triumphant finale for choir and orchestra",
                "Торжественный финал для хора и оркестра",
                "Ein triumphales Finale für Chor und Orchester"};
    // Names that match no group still get a full description and at least one tag, mood and genre.
    return {{},
            {"струнные", "путешествие"},
            {"Спокойное"},
            {"Саундтрек"},
            {},
            "A calm cinematic travel theme with strings",
            "Спокойная кинематографичная тема путешествия со струнными",
            "Ein ruhiges filmisches Reisethema mit Streichern"};
}

// Turns "main_menu" into "Main Menu". Underscores and hyphens both count as spaces, and the
// letters after the first of each word stay as they are.
QString prettyTitle(const QString &base) {
    QStringList words =
        QString(base).replace(u'_', u' ').replace(u'-', u' ').split(u' ', Qt::SkipEmptyParts);
    // Empty parts were dropped by the split, so each word has a first character to raise. Doubled
    // separators would otherwise give an empty word here.
    for (QString &w : words)
        w[0] = w[0].toUpper();
    return words.join(u' ');
}

// The German name is left empty for these. The Russian names are again the keys that styleFor()
// and the interface sounds use.
void seedCollections() {
    AudioImporter::ensureCollection({QStringLiteral("Для трейлера"), QStringLiteral("Trailer"), {}},
                                    QStringLiteral("预告片"), QStringLiteral("4294198070"));
    AudioImporter::ensureCollection(
        {QStringLiteral("Спокойный фон"), QStringLiteral("Calm backgrounds"), {}},
        QStringLiteral("平静"), QStringLiteral("4280723098"));
    AudioImporter::ensureCollection(
        {QStringLiteral("Звуки интерфейса"), QStringLiteral("Interface sounds"), {}},
        QStringLiteral("界面声音"), QStringLiteral("4294940672"));
}

// Finds the user by login or creates it, and puts the id in `id` either way. For an existing user
// only the password is brought up to date; email and names keep their stored values. On failure
// `id` is not touched.
bool upsertUser(const store::NewUser &u, qint64 *id, QString *error) {
    if (const std::optional<qint64> existing = store::userIdByLogin(u.login)) {
        // The password is a setting: seeding again makes the stored one match it.
        store::setPassword(*existing, u.password);
        *id = *existing;
        return true;
    }
    const std::optional<qint64> created = store::createUser(u, error);
    if (!created)
        return false;
    *id = *created;
    return true;
}

// One file waiting for import. `announce` decides whether a success is printed: the music is
// listed file by file, the many short effects are not. Failures are printed for both.
struct ImportJob {
    QString path;
    TrackMetadata meta;
    bool announce = false;
};

// Decodes every file at once on all cores (each file once; a cached analysis is not decoded
// at all), then writes the tracks one by one in the jobs' order, so ids do not depend on
// which decode finished first.
int importAll(AudioImporter &importer, const QList<ImportJob> &jobs) {
    // Each worker fills its own result, error text included, so the threads share no string.
    struct Analysed {
        std::optional<AudioAnalysis> analysis;
        QString error;
    };
    // The results come back in the order of the jobs, which lets the loop below pair them by
    // index. The call returns only when the last file is done, so the captured reference stays
    // valid. analyse() runs on several threads with one importer and must cope with that.
    const QList<Analysed> analysed =
        QtConcurrent::blockingMapped(jobs, [&importer](const ImportJob &job) {
            Analysed a;
            a.analysis = importer.analyse(job.path, job.meta, &a.error);
            return a;
        });
    int imported = 0;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const ImportJob &job = jobs[i];
        // Starts with the analysis error and is handed on to the import, so the message below fits
        // whichever step failed.
        QString error = analysed[i].error;
        // The analysis is tested before it is dereferenced. A file that fails either step is
        // reported and left out, and the rest go on; the caller sees this only as a lower count.
        if (analysed[i].analysis &&
            importer.importAnalysed(job.path, *analysed[i].analysis, job.meta, &error)) {
            ++imported;
            if (job.announce)
                say(QStringLiteral("imported %1").arg(job.meta.title));
        } else {
            say(QStringLiteral("skipped %1: %2").arg(QFileInfo(job.path).fileName(), error));
        }
    }
    return imported;
}

} // namespace

// Login and password can each be set through an environment variable. The default applies only
// when the variable is missing; one that is set but empty gives an empty value.
Account demoAccount() {
    Account a;
    a.login = qEnvironmentVariable("KORVALUNE_DEMO_USER", QStringLiteral("demo"));
    a.password = qEnvironmentVariable("KORVALUNE_DEMO_PASSWORD", QStringLiteral("listen2music"));
    return a;
}

// Can be run again on a filled database: tracks are imported only into an empty catalogue, and the
// sample notifications, set and favourites are added only to a user without notifications. The
// taxonomy and the demo password are renewed each time.
bool seedDemo(const QString &mediaDir, const QString &analysisCache, QString *error) {
    QElapsedTimer clock;
    clock.start();
    AudioImporter importer(mediaDir);
    importer.setAnalysisCache(analysisCache);
    seedTaxonomy();
    seedCollections();
    // A single track is enough to skip the import, so a run that was cut short halfway is not
    // topped up by the next one.
    const int existing = store::trackCount();
    if (existing > 0) {
        say(QStringLiteral("The catalogue already holds %1 tracks; no audio imported.")
                .arg(existing));
    } else {
        // Keys handed out in turn, not detected from the audio.
        const QStringList keys = {QStringLiteral("A minor"), QStringLiteral("C major"),
                                  QStringLiteral("D minor"), QStringLiteral("E minor"),
                                  QStringLiteral("G major"), QStringLiteral("F major"),
                                  QStringLiteral("B minor"), QStringLiteral("D major")};
        int imported = 0;
        QList<ImportJob> jobs;
        const QDir music(QStringLiteral("/usr/share/games/wesnoth/1.16/data/core/music"));
        // A missing directory gives an empty list, not an error. Sorting by name keeps the job
        // order, and with it the ids and keys, the same from run to run.
        const QStringList musicFiles =
            music.entryList({QStringLiteral("*.ogg")}, QDir::Files, QDir::Name);
        // The flag is the opposite of the one for the effects library further down, so these
        // tracks do allow stem separation.
        AudioImporter::ensureLibrary(QStringLiteral("Fantasy Score Library"), true);
        for (const QString &file : musicFiles) {
            const QString base = QFileInfo(file).completeBaseName();
            const Style s = styleFor(base);
            TrackMetadata m;
            m.title = prettyTitle(base);
            m.tags = s.tags;
            m.moods = s.moods;
            m.genres = s.genres;
            m.collections = s.collections;
            m.library = QStringLiteral("Fantasy Score Library");
            // The pack follows from the genre that the style chose: folk pieces go to the woods
            // pack and the rest to the orchestral one.
            m.pack = s.genres.contains(QStringLiteral("Фолк"))
                         ? QStringLiteral("Wanderers and Woods")
                         : QStringLiteral("Epic Fantasy Orchestra");
            // The list's size before the append is the index of this job. The first file gets A
            // minor and, with eight keys, the ninth starts over with 8 % 8 = 0.
            m.musicalKey = keys[int(jobs.size()) % keys.size()];
            m.description[0] = s.ru;
            m.description[1] = s.en;
            m.description[2] = s.de;
            // Music is kind 1 and the effects below are kind 2; seedTest() splits its tracks by
            // the same two numbers.
            m.kindId = 1;
            m.langId = 5;
            jobs.append({music.filePath(file), m, true});
        }
        const QDir sounds(QStringLiteral("/usr/share/sounds/freedesktop/stereo"));
        const QStringList soundFiles =
            sounds.entryList({QStringLiteral("*.oga")}, QDir::Files, QDir::Name);
        // The rights holder of the effects does not allow stem separation.
        AudioImporter::ensureLibrary(QStringLiteral("Archive Sound FX"), false);
        for (const QString &file : soundFiles) {
            const QString base = QFileInfo(file).completeBaseName();
            TrackMetadata m;
            m.title = prettyTitle(base);
            m.kindId = 2;
            m.langId = 1;
            m.library = QStringLiteral("Archive Sound FX");
            m.pack = QStringLiteral("Desktop Signals");
            m.collections = {QStringLiteral("Звуки интерфейса")};
            // The first match counts: a bell gets two tags, an error, warning or alarm one, and
            // any other name falls back to the plain notification tag.
            if (base.contains(QLatin1String("bell")))
                m.tags = {QStringLiteral("колокол"), QStringLiteral("уведомление")};
            else if (base.contains(QLatin1String("error")) ||
                     base.contains(QLatin1String("warning")) ||
                     base.contains(QLatin1String("alarm")))
                m.tags = {QStringLiteral("сигнал")};
            else
                m.tags = {QStringLiteral("уведомление")};
            m.description[0] =
                QStringLiteral("Короткий звуковой сигнал интерфейса: %1").arg(m.title);
            m.description[1] = QStringLiteral("A short interface sound: %1").arg(m.title);
            m.description[2] = QStringLiteral("Ein kurzer Oberflächenklang: %1").arg(m.title);
            jobs.append({sounds.filePath(file), m, false});
        }
        // Music and effects go through one call so that all files share the thread pool. The music
        // jobs come first in the list and are therefore written first.
        imported = importAll(importer, jobs);
        // Also true when files were found but none could be imported, since only successes are
        // counted.
        if (imported == 0) {
            say(QStringLiteral(
                "No packaged audio found; synthesising a small catalogue with ffmpeg."));
            // The directory and the files in it are deleted at the end of this block, after the
            // last import.
            QTemporaryDir tmp;
            // One frequency for each of the twelve tracks; the loop bound below must change along
            // with this list.
            const double notes[] = {220, 247, 262, 294, 330, 349, 392, 440, 494, 523, 587, 659};
            for (int i = 0; i < 12; ++i) {
                const QString path = tmp.filePath(QStringLiteral("synth_%1.wav").arg(i));
                // The beep factor cycles through 2, 3 and 4. For i = 4 the source is
                // sine=frequency=330:beep_factor=3.
                const QString lavfi =
                    QStringLiteral("sine=frequency=%1:beep_factor=%2").arg(notes[i]).arg(2 + i % 3);
                // Lengths run from 20 to 31 seconds, so the tracks differ in duration too. Failing
                // to generate a file ends the seeding, because no audio source would be left; a
                // failed import only lowers the count.
                if (!synthesise(lavfi, 20 + i, path, error))
                    return false;
                // Feeds styleFor() a word that is sure to match, alternating between the folk and
                // battle styles. The genre is then replaced, because the sound is a bare tone.
                const Style s = styleFor(i % 2 ? QStringLiteral("battle") : QStringLiteral("elf"));
                TrackMetadata m;
                m.title = QStringLiteral("Synth Study %1").arg(i + 1);
                m.tags = s.tags;
                m.moods = s.moods;
                m.genres = {QStringLiteral("Электроника")};
                m.collections = s.collections;
                m.library = QStringLiteral("Fantasy Score Library");
                m.description[0] = s.ru;
                m.description[1] = s.en;
                m.description[2] = s.de;
                m.musicalKey = keys[i % keys.size()];
                if (importer.importFile(path, m, error))
                    ++imported;
            }
            // Six bursts of noise from 1.0 to 3.5 seconds, alternately brown and pink, stand in
            // for the interface sounds and go into the same library and collection.
            for (int i = 0; i < 6; ++i) {
                const QString path = tmp.filePath(QStringLiteral("fx_%1.wav").arg(i));
                if (!synthesise(QStringLiteral("anoisesrc=color=%1:amplitude=0.4")
                                    .arg(i % 2 ? QStringLiteral("pink") : QStringLiteral("brown")),
                                1.0 + i * 0.5, path, error))
                    return false;
                TrackMetadata m;
                m.title = QStringLiteral("Noise Burst %1").arg(i + 1);
                m.kindId = 2;
                m.langId = 1;
                m.library = QStringLiteral("Archive Sound FX");
                m.tags = {QStringLiteral("ветер")};
                m.collections = {QStringLiteral("Звуки интерфейса")};
                if (importer.importFile(path, m, error))
                    ++imported;
            }
        }
        // The time covers the whole run so far, taxonomy included. The thread count is that of the
        // global pool, which the parallel analysis uses.
        say(QStringLiteral("Imported %1 tracks in %2 s (%3 decoding threads).")
                .arg(imported)
                .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                .arg(QThreadPool::globalInstance()->maxThreadCount()));
    }

    // From here on the steps run whether or not audio was imported, so an existing catalogue still
    // gets a working demo login.
    const Account demo = demoAccount();
    store::NewUser u;
    u.login = demo.login;
    u.password = demo.password;
    u.email = demo.login + QStringLiteral("@korvalune.example");
    u.name = QStringLiteral("Демо");
    u.lastName = QStringLiteral("Пользователь");
    qint64 userId = 0;
    if (!upsertUser(u, &userId, error))
        return false;
    // Having any notification is the one sign that this user was furnished before. It guards the
    // notifications, the set and the favourites together, so a second run does not double them.
    if (!store::hasNotifications(userId)) {
        const qint64 now = db::nowMs();
        const struct {
            const char *title, *body;
        } notes[] = {
            {"Добро пожаловать в Korvalune", "Это демонстрационный каталог. Ищите музыку, слушайте "
                                             "и перетаскивайте фрагменты в монтаж."},
            {"Новая подборка", "Подборка «Для трейлера» пополнилась. Подробности: "
                               "www.korvalune.example/collections (раздел «Подборки»)."},
            {"Поддержка", "Вопросы можно задать по адресу support@korvalune.example."},
        };
        for (const auto &n : notes)
            store::addNotification(userId, QStringLiteral("info"), QString::fromUtf8(n.title),
                                   QString::fromUtf8(n.body), now);
        // The random text is 32 hex characters, drawn anew for each set.
        const qint64 setId =
            store::createSet(userId, QStringLiteral("Для ролика"), crypto::randomHex(16), now)
                .value_or(-1);
        // Takes up to four tracks for the set and makes the first two favourites as well. Adding i
        // to the time gives each entry its own millisecond, so sorting by time has one clear
        // order.
        const QList<int> first = store::firstTrackIds(4);
        for (int i = 0; i < first.size(); ++i) {
            store::addToSet(setId, first[i], now + i);
            if (i < 2)
                store::addFavourite(userId, first[i], now + i);
        }
    }
    // Comes after the last catalogue write, so the new revision stands for the finished content.
    store::bumpCatalogueRevision();
    say(QStringLiteral("Demo login: %1").arg(demo.login));
    say(QStringLiteral("Demo password: %1").arg(demo.password));
    return true;
}

// Builds a catalogue in which each property follows from the track number i, so tests can work out
// the expected results. It does not look for existing tracks first, as seedDemo() does, and one
// failed track ends the seeding with false.
bool seedTest(const QString &mediaDir, int tracks, const Account &user, QString *error) {
    // The number ranges below need this much room. At 45, the last 19 tracks start at number 27,
    // clear of the first 21, and 15 tracks remain for the library that begins at 31.
    tracks = std::max(tracks, 45);
    QTemporaryDir tmp;
    const QString musicPath = tmp.filePath(QStringLiteral("music.wav"));
    const QString fxPath = tmp.filePath(QStringLiteral("effect.wav"));
    // The only audio that is generated: two seconds of tone for music and half a second of noise
    // for effects.
    if (!synthesise(QStringLiteral("sine=frequency=440:beep_factor=4"), 2.0, musicPath, error) ||
        !synthesise(QStringLiteral("anoisesrc=color=pink:amplitude=0.5"), 0.5, fxPath, error))
        return false;
    AudioImporter importer(mediaDir);
    // Each track states its own tempo below, so none has to be worked out from the tone.
    importer.setDetectTempo(false);
    // Called for the tags, moods and genres that it creates; the returned ids are not needed.
    const Taxonomy tax = seedTaxonomy();
    Q_UNUSED(tax);
    AudioImporter::ensureCollection(
        {QStringLiteral("Тестовая подборка"), QStringLiteral("Test Collection"), {}},
        QStringLiteral("测试"), QStringLiteral("4282339765"));
    AudioImporter::ensureLibrary(QStringLiteral("Test Library"), true);
    AudioImporter::ensureLibrary(QStringLiteral("Test FX Library"), false);
    const QStringList keys = {QStringLiteral("A minor"), QStringLiteral("C major"),
                              QStringLiteral("F# minor")};
    // The soundtrack that later tracks of each kind reuse; 0 means that none has been imported
    // yet.
    int musicSoundtrack = 0, fxSoundtrack = 0;
    // Held by pointer so that the loop can end one transaction and open the next. Grouping the
    // inserts spares a commit for each track.
    auto transaction = std::make_unique<store::Transaction>();
    for (int i = 1; i <= tracks; ++i) {
        TrackMetadata m;
        // Padded to two digits, as in "Test Track 07", so that sorting by title matches the
        // numbers up to 99.
        m.title = QStringLiteral("Test Track %1").arg(i, 2, 10, QChar(u'0'));
        // Every fifth track is an effect: with 45 tracks that makes 9 effects and 36 pieces of
        // music.
        m.kindId = i % 5 == 0 ? 2 : 1;
        m.langId = m.kindId == 1 ? 5 : 1;
        // Library and pack depend on the number, not on the kind, so track 5 is an effect inside
        // the music library. Each of the first two packs holds 15 tracks.
        m.library = i <= 30 ? QStringLiteral("Test Library") : QStringLiteral("Test FX Library");
        m.pack = i <= 15
                     ? QStringLiteral("Test Pack A")
                     : (i <= 30 ? QStringLiteral("Test Pack B") : QStringLiteral("Test FX Pack"));
        // The three tags land on 20, 21 and 19 tracks: exactly the default page size of a sound
        // search, one more and one fewer.
        if (i <= 20)
            m.tags << QStringLiteral("фортепиано");
        if (i <= 21)
            m.tags << QStringLiteral("струнные");
        // Counts from the end, so the tag covers 19 tracks whatever the total is.
        if (i > tracks - 19)
            m.tags << QStringLiteral("барабаны");
        // Odd numbers are calm and even ones dark.
        m.moods = {i % 2 ? QStringLiteral("Спокойное") : QStringLiteral("Мрачное")};
        m.genres = {i <= 10 ? QStringLiteral("Эмбиент") : QStringLiteral("Рок")};
        if (i <= 5)
            m.collections = {QStringLiteral("Тестовая подборка")};
        // Distinct for each track, from 61 for the first to 105 for the 45th, so a tempo
        // identifies one track.
        m.bpm = 60 + i;
        m.musicalKey = keys[i % keys.size()];
        // Tracks 3 and 4 say yes and no outright; the others leave the field at its default.
        if (i == 3)
            m.aiGenerated = true;
        else if (i == 4)
            m.aiGenerated = false;
        // Tracks 7 and 12 have real sentences in three languages for text searches to find, and
        // track 7 alone carries the rain tag. The others have a numbered English description only.
        if (i == 7) {
            m.tags << QStringLiteral("дождь");
            m.description[0] = QStringLiteral("Тихий дождь за окном и мягкое фортепиано");
            m.description[1] = QStringLiteral("Gentle rain on a window with a soft piano");
            m.description[2] = QStringLiteral("Sanfter Regen am Fenster mit leisem Klavier");
        } else if (i == 12) {
            m.description[0] = QStringLiteral("Грозовые барабаны для погони");
            m.description[1] = QStringLiteral("Thunderstorm drums for an action chase");
            m.description[2] = QStringLiteral("Gewittertrommeln für eine Verfolgungsjagd");
        } else {
            m.description[1] = QStringLiteral("Test music number %1").arg(i);
        }
        // A reference, so the assignment after the import updates the variable of the right kind.
        int &shared = m.kindId == 1 ? musicSoundtrack : fxSoundtrack;
        std::optional<int> id;
        // True for track 1 and again for track 5, the first effect. From then on the tracks of
        // that kind skip decoding and point to the stored soundtrack.
        if (shared == 0) {
            // The first track of each kind is imported with its file, on its own.
            transaction->commit();
            id = importer.importFile(m.kindId == 1 ? musicPath : fxPath, m, error);
            // Opened again straight away, even if the import failed, because the inserts that
            // follow and the final commit expect a live transaction.
            transaction = std::make_unique<store::Transaction>();
            if (id)
                shared = store::soundtrackOfTrack(*id).value_or(0);
        } else {
            id = importer.addTrackSharingAudio(shared, m, error);
        }
        if (!id)
            return false;
    }
    // Writes the last batch of tracks before the user is created outside the transaction.
    transaction->commit();
    store::NewUser u;
    u.login = user.login;
    u.password = user.password;
    u.email = user.login + QStringLiteral("@example.org");
    u.name = QStringLiteral("Test");
    u.lastName = QStringLiteral("User");
    qint64 userId = 0;
    if (!upsertUser(u, &userId, error))
        return false;
    store::bumpCatalogueRevision();
    return true;
}

} // namespace seeding
