#include "audio_importer.h"

#include "service_database.h"
#include "service_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

int matchId(const QString &table, const QString &name) {
    return db::scalar(QStringLiteral("SELECT id FROM %1 WHERE title = ? COLLATE NOCASE OR "
                                     "eng_title = ? COLLATE NOCASE OR de_title = ? COLLATE NOCASE "
                                     "ORDER BY id LIMIT 1")
                          .arg(table),
                      {name, name, name})
        .toInt();
}

QStringList stringList(const QJsonValue &v) {
    QStringList out;
    if (v.isString())
        out.append(v.toString());
    for (const QJsonValue &e : v.toArray())
        if (e.isString() && !e.toString().trimmed().isEmpty())
            out.append(e.toString().trimmed());
    return out;
}

} // namespace

AudioImporter::AudioImporter(QString mediaDir)
    : m_mediaDir(std::move(mediaDir)) {}

bool AudioImporter::isAudioFile(const QString &path) {
    static const QStringList exts = {
        QStringLiteral("wav"), QStringLiteral("mp3"),  QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("flac"), QStringLiteral("m4a"),
        QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("opus")};
    return exts.contains(QFileInfo(path).suffix().toLower());
}

TrackMetadata AudioImporter::readSidecar(const QString &audioPath) {
    TrackMetadata meta;
    const QFileInfo info(audioPath);
    meta.title = info.completeBaseName();
    meta.title.replace(u'_', u' ').replace(u'-', u' ');
    QFile f(audioPath + QStringLiteral(".json"));
    if (!f.exists())
        f.setFileName(info.dir().filePath(info.completeBaseName() + QStringLiteral(".json")));
    if (!f.open(QIODevice::ReadOnly))
        return meta;
    const QJsonObject o = QJsonDocument::fromJson(f.read(1 << 20)).object();
    if (o.value(QStringLiteral("title")).isString())
        meta.title = o.value(QStringLiteral("title")).toString();
    meta.tags = stringList(o.value(QStringLiteral("tags")));
    meta.moods = stringList(o.value(QStringLiteral("moods")));
    meta.genres = stringList(o.value(QStringLiteral("genres")));
    meta.collections = stringList(o.value(QStringLiteral("collections")));
    meta.library = o.value(QStringLiteral("library")).toString();
    meta.pack = o.value(QStringLiteral("pack")).toString();
    meta.musicalKey = o.value(QStringLiteral("musical_key")).toString();
    if (o.value(QStringLiteral("ai_generated")).isBool())
        meta.aiGenerated = o.value(QStringLiteral("ai_generated")).toBool();
    const QJsonValue d = o.value(QStringLiteral("description"));
    if (d.isString()) {
        meta.description[1] = d.toString();
    } else if (d.isObject()) {
        meta.description[0] = d[QStringLiteral("ru")].toString();
        meta.description[1] = d[QStringLiteral("en")].toString();
        meta.description[2] = d[QStringLiteral("de")].toString();
    }
    const QString kind = o.value(QStringLiteral("type")).toString();
    if (kind.compare(QStringLiteral("sound"), Qt::CaseInsensitive) == 0)
        meta.kindId = 2;
    if (o.value(QStringLiteral("bpm")).isDouble())
        meta.bpm = o.value(QStringLiteral("bpm")).toDouble();
    return meta;
}

int AudioImporter::ensureLibrary(const QString &title, bool stemsAllowed) {
    const int id =
        db::scalar(QStringLiteral("SELECT id FROM libraries WHERE title = ?"), {title}).toInt();
    if (id > 0)
        return id;
    return int(
        db::insert(QStringLiteral("INSERT INTO libraries (title, stems_allowed) VALUES (?, ?)"),
                   {title, stemsAllowed ? 1 : 0}));
}

int AudioImporter::ensurePack(const QString &title, int libraryId) {
    const int id =
        db::scalar(QStringLiteral("SELECT id FROM packs WHERE title = ? AND library_id = ?"),
                   {title, libraryId})
            .toInt();
    if (id > 0)
        return id;
    return int(db::insert(QStringLiteral("INSERT INTO packs (title, library_id) VALUES (?, ?)"),
                          {title, libraryId}));
}

int AudioImporter::ensureSuperTag(const NamedTitle &t, const QString &chTitle,
                                  const QString &decor) {
    const int id = matchId(QStringLiteral("super_tags"), t.ru);
    if (id > 0)
        return id;
    return int(
        db::insert(QStringLiteral("INSERT INTO super_tags (title, eng_title, de_title, ch_title, "
                                  "decor) VALUES (?, ?, ?, ?, ?)"),
                   {t.ru, t.en, t.de, chTitle, decor}));
}

int AudioImporter::ensureTag(const NamedTitle &t, int superTagId, bool inTree) {
    const int id = matchId(QStringLiteral("tags"), t.ru);
    if (id > 0)
        return id;
    return int(
        db::insert(QStringLiteral("INSERT INTO tags (title, eng_title, de_title, super_tag_id, "
                                  "in_tree) VALUES (?, ?, ?, ?, ?)"),
                   {t.ru, t.en, t.de,
                    superTagId > 0 ? QVariant(superTagId) : QVariant(QMetaType(QMetaType::Int)),
                    inTree ? 1 : 0}));
}

int AudioImporter::ensureMood(const NamedTitle &t, bool inTree) {
    const int id = matchId(QStringLiteral("moods"), t.ru);
    if (id > 0)
        return id;
    return int(db::insert(QStringLiteral("INSERT INTO moods (title, eng_title, de_title, in_tree) "
                                         "VALUES (?, ?, ?, ?)"),
                          {t.ru, t.en, t.de, inTree ? 1 : 0}));
}

int AudioImporter::ensureGenre(const NamedTitle &t, const QString &decor) {
    const int id = matchId(QStringLiteral("genres"), t.ru);
    if (id > 0)
        return id;
    return int(db::insert(QStringLiteral("INSERT INTO genres (title, eng_title, de_title, decor) "
                                         "VALUES (?, ?, ?, ?)"),
                          {t.ru, t.en, t.de, decor}));
}

int AudioImporter::ensureCollection(const NamedTitle &t, const QString &chTitle,
                                    const QString &decor) {
    const int id =
        db::scalar(QStringLiteral("SELECT id FROM collections WHERE title = ? COLLATE NOCASE "
                                  "OR eng_title = ? COLLATE NOCASE"),
                   {t.ru, t.ru})
            .toInt();
    if (id > 0)
        return id;
    return int(
        db::insert(QStringLiteral("INSERT INTO collections (title, eng_title, ch_title, decor) "
                                  "VALUES (?, ?, ?, ?)"),
                   {t.ru, t.en, chTitle, decor}));
}

std::optional<AudioAnalysis> AudioImporter::analyse(const QString &path,
                                                   const TrackMetadata &meta,
                                                   QString *error) const {
    return analyseAudioCached(path, wantsTempo(meta), m_analysisCache, error);
}

std::optional<int> AudioImporter::importFile(const QString &path, const TrackMetadata &meta,
                                             QString *error) {
    const std::optional<AudioAnalysis> analysis = analyse(path, meta, error);
    if (!analysis)
        return std::nullopt;
    return importAnalysed(path, *analysis, meta, error);
}

std::optional<int> AudioImporter::importAnalysed(const QString &path,
                                                 const AudioAnalysis &analysis,
                                                 const TrackMetadata &given, QString *error) {
    TrackMetadata meta = given;
    if (wantsTempo(meta))
        meta.bpm = analysis.bpm;
    AudioProbe probe;
    probe.durationMs = analysis.durationMs;
    probe.sampleRate = analysis.sampleRate;
    probe.channels = analysis.channels;
    probe.bitdepth = analysis.bitdepth;
    probe.bitRate = analysis.bitRate;
    const std::optional<AudioProbe> p = probe;
    const QList<int> bars = analysis.peaks;
    QJsonArray peakJson;
    for (int v : bars)
        peakJson.append(v);
    const QString ext = QFileInfo(path).suffix().toLower();
    QDir(m_mediaDir).mkpath(QStringLiteral("tracks"));
    db::transaction();
    const qint64 soundtrackId = db::insert(
        QStringLiteral(
            "INSERT INTO soundtracks (title, ext, path, size, peaks) VALUES (?, ?, '', 0, ?)"),
        {meta.title, ext,
         QString::fromUtf8(QJsonDocument(peakJson).toJson(QJsonDocument::Compact))});
    const QString relative = QStringLiteral("tracks/%1.%2").arg(soundtrackId).arg(ext);
    const QString target = QDir(m_mediaDir).filePath(relative);
    QFile::remove(target);
    if (soundtrackId < 0 || !QFile::copy(path, target)) {
        db::rollback();
        if (error)
            *error = QStringLiteral("cannot copy %1 into the media folder").arg(path);
        return std::nullopt;
    }
    db::run(QStringLiteral("UPDATE soundtracks SET path = ?, size = ? WHERE id = ?"),
            {relative, QFileInfo(target).size(), soundtrackId});
    const std::optional<int> trackId = insertTrack(int(soundtrackId), *p, meta, error);
    if (!trackId) {
        db::rollback();
        QFile::remove(target);
        return std::nullopt;
    }
    db::commit();
    return trackId;
}

std::optional<int> AudioImporter::addTrackSharingAudio(int soundtrackId, const TrackMetadata &meta,
                                                       QString *error) {
    QSqlQuery q;
    if (!db::exec(
            q,
            QStringLiteral("SELECT s.ext, s.path, s.size, s.peaks, t.duration_ms, t.sample_rate, "
                           "t.channels, t.bitdepth FROM soundtracks s JOIN tracks t ON "
                           "t.soundtrack_id = s.id WHERE s.id = ?"),
            {soundtrackId}) ||
        !q.next()) {
        if (error)
            *error = QStringLiteral("soundtrack %1 not found").arg(soundtrackId);
        return std::nullopt;
    }
    AudioProbe p;
    p.durationMs = q.value(4).toLongLong();
    p.sampleRate = q.value(5).toInt();
    p.channels = q.value(6).toInt();
    p.bitdepth = q.value(7).toInt();
    p.bitRate = qint64(p.sampleRate) * p.channels * p.bitdepth;
    const qint64 newId =
        db::insert(QStringLiteral("INSERT INTO soundtracks (title, ext, path, size, peaks) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {meta.title, q.value(0), q.value(1), q.value(2), q.value(3)});
    if (newId < 0)
        return std::nullopt;
    return insertTrack(int(newId), p, meta, error);
}

std::optional<int> AudioImporter::insertTrack(int soundtrackId, const AudioProbe &p,
                                              const TrackMetadata &meta, QString *error) {
    const QString libraryTitle =
        meta.library.isEmpty() ? QStringLiteral("Korvalune Originals") : meta.library;
    const int libraryId = ensureLibrary(libraryTitle);
    // Every track belongs to a pack, because the client always filters by all packs.
    const int packId = ensurePack(meta.pack.isEmpty() ? libraryTitle : meta.pack, libraryId);
    const QString bitrate =
        p.bitRate > 0 ? QStringLiteral("%1 kbps").arg(p.bitRate / 1000) : QString();
    const qint64 trackId = db::insert(
        QStringLiteral(
            "INSERT INTO tracks (title, description_ru, description_en, description_de, lang_id, "
            "kind_id, library_id, pack_id, duration_ms, sample_rate, bitdepth, channels, "
            "bitrate_string, bpm, musical_key, ai_generated, soundtrack_id, created_at) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {meta.title, meta.description[0], meta.description[1], meta.description[2], meta.langId,
         meta.kindId, libraryId, packId, p.durationMs, p.sampleRate, p.bitdepth, p.channels,
         bitrate, meta.bpm, meta.musicalKey,
         meta.aiGenerated ? QVariant(*meta.aiGenerated ? 1 : 0)
                          : QVariant(QMetaType(QMetaType::Int)),
         soundtrackId, db::nowMs()});
    if (trackId < 0) {
        if (error)
            *error = QStringLiteral("cannot store the track %1").arg(meta.title);
        return std::nullopt;
    }
    for (const QString &tag : meta.tags)
        db::run(
            QStringLiteral(
                "INSERT INTO track_tags (track_id, tag_id) VALUES (?, ?) ON CONFLICT DO NOTHING"),
            {trackId, ensureTag({tag, {}, {}})});
    int position = 0;
    for (const QString &mood : meta.moods)
        db::run(QStringLiteral("INSERT INTO track_moods (track_id, mood_id, position) VALUES (?, "
                               "?, ?) ON CONFLICT DO NOTHING"),
                {trackId, ensureMood({mood, {}, {}}), position++});
    for (const QString &genre : meta.genres)
        db::run(QStringLiteral("INSERT INTO track_genres (track_id, genre_id) VALUES (?, ?) ON "
                               "CONFLICT DO NOTHING"),
                {trackId, ensureGenre({genre, {}, {}}, QStringLiteral("4286611584"))});
    for (const QString &c : meta.collections)
        db::run(QStringLiteral("INSERT INTO collection_tracks (collection_id, track_id) VALUES (?, "
                               "?) ON CONFLICT DO NOTHING"),
                {ensureCollection({c, {}, {}}, {}, QStringLiteral("4286611584")), trackId});
    return int(trackId);
}
