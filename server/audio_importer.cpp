#include "audio_importer.h"

#include "service_database.h"
#include "service_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kProcessTimeoutMs = 120000;

bool runTool(const QString &program, const QStringList &args, QByteArray *out, QString *error) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted()) {
        if (error)
            *error = QStringLiteral("%1 could not be started").arg(program);
        return false;
    }
    QByteArray data;
    while (!p.waitForFinished(200)) {
        data += p.readAllStandardOutput();
        if (p.state() == QProcess::NotRunning)
            break;
    }
    data += p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 failed: %2")
                         .arg(program, QString::fromUtf8(p.readAllStandardError()).trimmed());
        return false;
    }
    if (out)
        *out = data;
    return true;
}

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

std::optional<AudioProbe> AudioImporter::probe(const QString &path, QString *error) const {
    QByteArray out;
    if (!runTool(QStringLiteral("ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                  QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                  QStringLiteral("stream=sample_rate,channels,bits_per_sample,bits_per_raw_sample,"
                                 "sample_fmt,bit_rate:format=duration,bit_rate"),
                  QStringLiteral("-of"), QStringLiteral("json"), path},
                 &out, error))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 holds no audio stream").arg(path);
        return std::nullopt;
    }
    const QJsonObject s = streams.first().toObject();
    const QJsonObject f = root.value(QStringLiteral("format")).toObject();
    AudioProbe p;
    p.durationMs =
        qint64(std::llround(f.value(QStringLiteral("duration")).toString().toDouble() * 1000.0));
    p.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
    p.channels = s.value(QStringLiteral("channels")).toInt();
    const int raw = s.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
    const int bps = s.value(QStringLiteral("bits_per_sample")).toInt();
    // Lossy streams carry no bit depth; they are decoded to 16-bit by convention.
    p.bitdepth = raw > 0 ? raw : (bps > 0 ? bps : 16);
    p.bitRate = s.value(QStringLiteral("bit_rate")).toString().toLongLong();
    if (p.bitRate <= 0)
        p.bitRate = f.value(QStringLiteral("bit_rate")).toString().toLongLong();
    if (p.durationMs <= 0 || p.sampleRate <= 0 || p.channels <= 0) {
        if (error)
            *error = QStringLiteral("%1: ffprobe reported no usable duration or format").arg(path);
        return std::nullopt;
    }
    return p;
}

QList<int> AudioImporter::peaks(const QString &path, qint64 durationMs) const {
    constexpr int kRate = 8000;
    QByteArray pcm;
    if (!runTool(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                  QString::number(kRate), QStringLiteral("-f"), QStringLiteral("s16le"),
                  QStringLiteral("-")},
                 &pcm, nullptr))
        return {};
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    // About ten bars a second keeps the scrolling waveform detailed without bloating answers.
    const int bars = int(std::clamp<qint64>(durationMs / 100, 50, 4000));
    if (count == 0)
        return QList<int>(bars, 0);
    QList<int> maxima(bars, 0);
    int loudest = 1;
    for (int b = 0; b < bars; ++b) {
        const qsizetype from = count * b / bars;
        const qsizetype to = std::max(from + 1, count * (b + 1) / bars);
        int m = 0;
        for (qsizetype i = from; i < to && i < count; ++i)
            m = std::max(m, std::abs(int(samples[i])));
        maxima[b] = m;
        loudest = std::max(loudest, m);
    }
    for (int &m : maxima)
        m = int(std::lround(100.0 * m / loudest));
    return maxima;
}

double AudioImporter::tempo(const QString &path) const {
    if (QStandardPaths::findExecutable(QStringLiteral("aubio")).isEmpty())
        return 0;
    QByteArray out;
    if (!runTool(QStringLiteral("aubio"), {QStringLiteral("tempo"), path}, &out, nullptr))
        return 0;
    static const QRegularExpression bpm(QStringLiteral("([0-9]+(?:\\.[0-9]+)?) bpm"));
    const auto m = bpm.match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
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

std::optional<int> AudioImporter::importFile(const QString &path, const TrackMetadata &given,
                                             QString *error) {
    const std::optional<AudioProbe> p = probe(path, error);
    if (!p)
        return std::nullopt;
    TrackMetadata meta = given;
    if (meta.bpm <= 0 && m_detectTempo && meta.kindId == 1)
        meta.bpm = std::round(tempo(path) * 10.0) / 10.0;
    const QList<int> bars = peaks(path, p->durationMs);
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
