/*
 * Turns an audio file and its metadata into catalogue rows and a stored copy. An import analyses
 * the file, adds a soundtrack row whose id names the copy, copies the file, and then inserts the
 * track and its links. Names become ids through the ensure helpers, which look a title up and
 * create it only when it is absent. Rows and copy belong together: the rows are committed last,
 * and the copy is deleted if that does not succeed.
 */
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

// Accepts a lone string as a list of one, or an array, from which blank and non-string entries are
// dropped. For a string toArray() is empty, so the loop adds nothing more.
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

// Goes by the last suffix alone, in any case: "Take.1.WAV" counts as wav. The file is not opened.
bool AudioImporter::isAudioFile(const QString &path) {
    static const QStringList exts = {
        QStringLiteral("wav"), QStringLiteral("mp3"),  QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("flac"), QStringLiteral("m4a"),
        QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("opus")};
    return exts.contains(QFileInfo(path).suffix().toLower());
}

// Without a usable sidecar the result still has a title made from the file name:
// "rain_on-roof.wav" becomes "rain on roof".
TrackMetadata AudioImporter::readSidecar(const QString &audioPath) {
    TrackMetadata meta;
    const QFileInfo info(audioPath);
    meta.title = info.completeBaseName();
    meta.title.replace(u'_', u' ').replace(u'-', u' ');
    QFile f(audioPath + QStringLiteral(".json"));
    // "a.wav.json" is tried before "a.json", so a.wav and a.mp3 can each have their own sidecar or
    // share one.
    if (!f.exists())
        f.setFileName(info.dir().filePath(info.completeBaseName() + QStringLiteral(".json")));
    if (!f.open(QIODevice::ReadOnly))
        return meta;
    // Reads at most 1 MiB. A longer sidecar is cut off and no longer parses, which leaves an empty
    // object and the defaults.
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
    // Left unset unless the sidecar says true or false, so that unknown stays distinct from no.
    if (o.value(QStringLiteral("ai_generated")).isBool())
        meta.aiGenerated = o.value(QStringLiteral("ai_generated")).toBool();
    const QJsonValue d = o.value(QStringLiteral("description"));
    if (d.isString()) {
        // A plain string counts as the English text.
        meta.description[1] = d.toString();
    } else if (d.isObject()) {
        meta.description[0] = d[QStringLiteral("ru")].toString();
        meta.description[1] = d[QStringLiteral("en")].toString();
        meta.description[2] = d[QStringLiteral("de")].toString();
    }
    const QString kind = o.value(QStringLiteral("type")).toString();
    if (kind.compare(QStringLiteral("sound"), Qt::CaseInsensitive) == 0)
        meta.kindId = 2;
    // A tempo above 0 given here makes wantsTempo answer no, so it is kept instead of an estimate.
    if (o.value(QStringLiteral("bpm")).isDouble())
        meta.bpm = o.value(QStringLiteral("bpm")).toDouble();
    return meta;
}

// `stemsAllowed` counts only when the library is created; one that exists is returned as it is.
int AudioImporter::ensureLibrary(const QString &title, bool stemsAllowed) {
    const int id = store::libraryId(title);
    return id > 0 ? id : store::addLibrary(title, stemsAllowed);
}

int AudioImporter::ensurePack(const QString &title, int libraryId) {
    const int id = store::packId(title, libraryId);
    return id > 0 ? id : store::addPack(title, libraryId);
}

namespace {

// The lookup uses the `ru` title alone. An existing item is returned unchanged, so the other
// titles and the fields the caller put in `row` matter only on creation.
int ensureItem(store::Taxonomy kind, const NamedTitle &t, store::CatalogueItemRow row) {
    const int id = store::taxonomyId(kind, t.ru);
    if (id > 0)
        return id;
    row.title = t.ru;
    row.engTitle = t.en;
    row.deTitle = t.de;
    return store::addTaxonomyItem(kind, row);
}

} // namespace

int AudioImporter::ensureSuperTag(const NamedTitle &t, const QString &chTitle,
                                  const QString &decor) {
    store::CatalogueItemRow row;
    row.chTitle = chTitle;
    row.decor = decor;
    return ensureItem(store::Taxonomy::SuperTag, t, row);
}

// A tag first created by a track import has no super tag and is not in the tree, and a later call
// here does not change that. Tags that need a place in the tree must be made before the tracks
// that use them.
int AudioImporter::ensureTag(const NamedTitle &t, int superTagId, bool inTree) {
    store::CatalogueItemRow row;
    row.superTagId = superTagId;
    row.inTree = inTree;
    return ensureItem(store::Taxonomy::Tag, t, row);
}

int AudioImporter::ensureMood(const NamedTitle &t, bool inTree) {
    store::CatalogueItemRow row;
    row.inTree = inTree;
    return ensureItem(store::Taxonomy::Mood, t, row);
}

int AudioImporter::ensureGenre(const NamedTitle &t, const QString &decor) {
    store::CatalogueItemRow row;
    row.decor = decor;
    return ensureItem(store::Taxonomy::Genre, t, row);
}

int AudioImporter::ensureCollection(const NamedTitle &t, const QString &chTitle,
                                    const QString &decor) {
    const int id = store::collectionId(t.ru);
    if (id > 0)
        return id;
    store::CatalogueItemRow row;
    row.title = t.ru;
    row.engTitle = t.en;
    row.chTitle = chTitle;
    row.decor = decor;
    return store::addCollection(row);
}

// Changes no member, and asks for a tempo by the same test that importAnalysed uses to decide
// whether to store it.
std::optional<AudioAnalysis> AudioImporter::analyse(const QString &path, const TrackMetadata &meta,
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

// Kept apart from the analysis so that files can be analysed in parallel beforehand and their rows
// written one after another. The metadata must be the same as was given to analyse, or a wanted
// tempo may arrive as 0.
std::optional<int> AudioImporter::importAnalysed(const QString &path, const AudioAnalysis &analysis,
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
    store::Transaction transaction;
    // The row comes first because its id names the copy: id 42 and a .WAV file give tracks/42.wav.
    // Path and size are still blank here and are filled in by setSoundtrackFile once the copy
    // exists.
    const qint64 soundtrackId = store::addSoundtrack(
        meta.title, ext, QString(), 0, QJsonDocument(peakJson).toJson(QJsonDocument::Compact));
    const QString relative = QStringLiteral("tracks/%1.%2").arg(soundtrackId).arg(ext);
    const QString target = QDir(m_mediaDir).filePath(relative);
    // QFile::copy does not overwrite, so a file left under this name would make the import fail.
    QFile::remove(target);
    if (soundtrackId < 0 || !QFile::copy(path, target)) {
        if (error)
            *error = QStringLiteral("cannot copy %1 into the media folder").arg(path);
        return std::nullopt;
    }
    store::setSoundtrackFile(soundtrackId, relative, QFileInfo(target).size());
    const std::optional<int> trackId = insertTrack(int(soundtrackId), *p, meta, error);
    // Without a committed track no row would point at the copy, so it is removed.
    if (!trackId || !transaction.commit()) {
        QFile::remove(target);
        return std::nullopt;
    }
    return trackId;
}

// Copies and decodes nothing: the new soundtrack row takes over the stored path, size and peaks.
// The tempo is stored as given in `meta`, without an estimate.
std::optional<int> AudioImporter::addTrackSharingAudio(int soundtrackId, const TrackMetadata &meta,
                                                       QString *error) {
    const std::optional<store::StoredAudio> audio = store::storedAudio(soundtrackId);
    if (!audio) {
        if (error)
            *error = QStringLiteral("soundtrack %1 not found").arg(soundtrackId);
        return std::nullopt;
    }
    AudioProbe p;
    p.durationMs = audio->durationMs;
    p.sampleRate = audio->sampleRate;
    p.channels = audio->channels;
    p.bitdepth = audio->bitdepth;
    // Worked out from the format: 44100 Hz, 2 channels and 16 bits give 1411200, shown as "1411
    // kbps". The cast keeps the product in 64 bits.
    p.bitRate = qint64(p.sampleRate) * p.channels * p.bitdepth;
    const qint64 newId =
        store::addSoundtrack(meta.title, audio->ext, audio->path, audio->size, audio->peaks);
    if (newId < 0)
        return std::nullopt;
    return insertTrack(int(newId), p, meta, error);
}

// The shared last step of both ways to add a track; the soundtrack row must exist already. Library
// and pack are settled first because the track row holds their ids.
std::optional<int> AudioImporter::insertTrack(int soundtrackId, const AudioProbe &p,
                                              const TrackMetadata &meta, QString *error) {
    const QString libraryTitle =
        meta.library.isEmpty() ? QStringLiteral("Korvalune Originals") : meta.library;
    const int libraryId = ensureLibrary(libraryTitle);
    // Every track belongs to a pack, because the client always filters by all packs.
    const int packId = ensurePack(meta.pack.isEmpty() ? libraryTitle : meta.pack, libraryId);
    const QString bitrate =
        p.bitRate > 0 ? QStringLiteral("%1 kbps").arg(p.bitRate / 1000) : QString();
    store::TrackRow row;
    row.title = meta.title;
    for (int i = 0; i < 3; ++i)
        row.description[i] = meta.description[i];
    row.langId = meta.langId;
    row.kindId = meta.kindId;
    row.libraryId = libraryId;
    row.packId = packId;
    row.durationMs = p.durationMs;
    row.sampleRate = p.sampleRate;
    row.bitdepth = p.bitdepth;
    row.channels = p.channels;
    row.bitrate = bitrate;
    row.bpm = meta.bpm;
    row.musicalKey = meta.musicalKey;
    // An unset flag is stored as a null integer, apart from 0 for no and 1 for yes.
    row.aiGenerated = meta.aiGenerated ? QVariant(*meta.aiGenerated ? 1 : 0)
                                       : QVariant(QMetaType(QMetaType::Int));
    row.soundtrackId = soundtrackId;
    const qint64 trackId = store::addTrack(row);
    if (trackId < 0) {
        if (error)
            *error = QStringLiteral("cannot store the track %1").arg(meta.title);
        return std::nullopt;
    }
    using store::TrackLink;
    // Links need the track's id, so they follow its row. Sidecar names fill only the `ru` title,
    // the one the lookups compare.
    for (const QString &tag : meta.tags)
        store::linkTrack(TrackLink::Tag, trackId, ensureTag({tag, {}, {}}));
    // Moods are numbered from 0 in the order the metadata lists them.
    int position = 0;
    for (const QString &mood : meta.moods)
        store::linkTrack(TrackLink::Mood, trackId, ensureMood({mood, {}, {}}), position++);
    // The decor value is used only if the genre has to be created; the same holds for collections
    // below.
    for (const QString &genre : meta.genres)
        store::linkTrack(TrackLink::Genre, trackId,
                         ensureGenre({genre, {}, {}}, QStringLiteral("4286611584")));
    for (const QString &c : meta.collections)
        store::linkTrack(TrackLink::Collection, trackId,
                         ensureCollection({c, {}, {}}, {}, QStringLiteral("4286611584")));
    return int(trackId);
}
