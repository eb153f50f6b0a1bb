#pragma once

// Adds audio files to the catalogue: analyses each (format, waveform peaks and, for music,
// the tempo, from one decode; see audio_analysis.h), reads an optional metadata sidecar,
// copies the file into the media folder and writes the rows. Used by the command-line tools
// (import, seed-demo, seed-test), never by the running service.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "audio_analysis.h"

struct NamedTitle {
    QString ru;
    QString en;
    QString de;
};

struct TrackMetadata {
    QString title;
    QStringList tags;
    QStringList moods;
    QStringList genres;
    QStringList collections;
    QString library;
    QString pack;
    QString musicalKey;
    std::optional<bool> aiGenerated;
    QString description[3]; // ru, en, de
    int kindId = 1;         // 1 music, 2 sound
    int langId = 5;         // instrumental
    double bpm = 0;
};

struct AudioProbe {
    qint64 durationMs = 0;
    int sampleRate = 0;
    int channels = 0;
    int bitdepth = 0;
    qint64 bitRate = 0;
};

class AudioImporter {
public:
    explicit AudioImporter(QString mediaDir);

    void setDetectTempo(bool on) { m_detectTempo = on; }
    // A folder that keeps analyses by content hash; empty keeps none.
    void setAnalysisCache(const QString &dir) { m_analysisCache = dir; }

    // Whether a file with this metadata gets its tempo estimated.
    bool wantsTempo(const TrackMetadata &meta) const {
        return m_detectTempo && meta.kindId == 1 && meta.bpm <= 0;
    }
    // The analysis of a file as imports use it (from the cache when one is set). Thread-safe.
    std::optional<AudioAnalysis> analyse(const QString &path, const TrackMetadata &meta,
                                         QString *error) const;

    // Imports one file; answers the new track id.
    std::optional<int> importFile(const QString &path, const TrackMetadata &meta, QString *error);
    // Imports one file analysed before.
    std::optional<int> importAnalysed(const QString &path, const AudioAnalysis &analysis,
                                      const TrackMetadata &meta, QString *error);
    // Adds a track whose audio is an already imported soundtrack's file (a new soundtrack
    // row that points at the same stored file), for quick synthetic catalogues.
    std::optional<int> addTrackSharingAudio(int soundtrackId, const TrackMetadata &meta,
                                            QString *error);

    static TrackMetadata readSidecar(const QString &audioPath);
    static bool isAudioFile(const QString &path);

    // Name-to-id helpers that create what is missing.
    static int ensureLibrary(const QString &title, bool stemsAllowed = true);
    static int ensurePack(const QString &title, int libraryId);
    static int ensureSuperTag(const NamedTitle &title, const QString &chTitle,
                              const QString &decor);
    static int ensureTag(const NamedTitle &title, int superTagId = 0, bool inTree = false);
    static int ensureMood(const NamedTitle &title, bool inTree = false);
    static int ensureGenre(const NamedTitle &title, const QString &decor);
    static int ensureCollection(const NamedTitle &title, const QString &chTitle,
                                const QString &decor);

private:
    std::optional<int> insertTrack(int soundtrackId, const AudioProbe &probe,
                                   const TrackMetadata &meta, QString *error);

    QString m_mediaDir;
    QString m_analysisCache;
    bool m_detectTempo = true;
};
