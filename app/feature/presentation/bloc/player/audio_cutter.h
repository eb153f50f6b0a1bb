#pragma once

#include "core/platform/client_cache.h"
#include "feature/presentation/bloc/player/position_convertor.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// Where a cut comes from, written into the cut's own tags so that an editor can trace a clip on
// its timeline back to the catalogue and its licence.
class GrowingFile;

struct ClipSource {
    QString title;
    QString library;
    int trackId = 0;
    QString link;
    QString licence;
};

// The edit copy of the playing track: the whole file in the temporary folder, how far its
// download has come, and the cuts made from it for dragging out. One per track; the player
// holder creates it and disposes it when another track is set up.
class AudioCutter : public QObject {
    Q_OBJECT
public:
    AudioCutter(QString trackPath, qint64 durationMs, QString ext, QString fileName,
                QObject *parent = nullptr);

    const QString &trackPath() const { return m_trackPath; }
    qint64 durationMs() const { return m_durationMs; }
    const QString &ext() const { return m_ext; }
    const QString &fileName() const { return m_fileName; }

    bool isTrackReady() const { return m_isTrackReady; }
    double downloadProgress() const { return m_downloadProgress; }
    qint64 downloadedBytes() const { return m_downloadedBytes; }
    std::optional<std::chrono::seconds> downloadEta() const { return m_downloadEta; }
    bool downloadFailed() const { return m_downloadFailed; }
    bool isCutReady() const { return m_isCutReady; }
    std::optional<QString> fileCut() const { return m_fileCut; }
    const QString &cutPath() const { return m_cutPath; }
    int cutRequestId() const { return m_cutRequestId; }
    bool isDisposed() const { return m_isDisposed; }

    void setTrackReady(bool ready);
    void setDownloadProgress(double progress);
    void setDownloadedBytes(qint64 bytes);
    // Keeps `file` (the edit copy as a player reads it while it arrives) told of the bytes this
    // download has written, and of its end or failure, for as long as this cutter lives.
    void feed(std::shared_ptr<GrowingFile> file);
    void setDownloadEta(std::optional<std::chrono::seconds> eta);
    void setDownloadFailed(bool failed);
    void setCutReady(bool ready);

    // Cuts [start, end], to the millisecond, of the edit copy into a lossless file of the cache's
    // cut area: exactly the selection's frames, tagged with the clip's source. The same
    // selection gives the same file, made once and never rewritten. Completes when the cut is
    // done, or discarded because a newer one started; throws when it failed.
    QCoro::Task<void> cutAudio(Micros start, Micros end);
    void setSource(ClipSource source) { m_source = std::move(source); }
    const ClipSource &source() const { return m_source; }
    // FFmpeg's arguments for a cut of [start, end] (whole milliseconds) into `output`.
    QStringList cutArguments(Micros start, Micros end, const QString &output) const;
    // The cut's extension for a selection of this length: ".wav", or ".flac" past kFlacFrom.
    static QString cutExtension(Micros length);
    static constexpr std::chrono::minutes kFlacFrom{20};
    // Copies the edit copy into `folder` under the track's name with the audio extension, or
    // the first free "name (n).ext" when that is taken, and answers the written path. Throws
    // when the copy fails.
    QString createSnippet(const QString &folder) const;
    // Nothing of this cutter is observed or used any more.
    void dispose();
    // The user asks for the edit copy again after a failure; whoever fetches it hears it.
    void requestRetry();

    // The FFmpeg the client runs (FfmpegLocator).
    static QString ffmpegPath();
    // Tests point the cutter at another executable; empty restores the default.
    static void setFfmpegPathOverride(const QString &path);

Q_SIGNALS:
    void trackReadyChanged(bool ready);
    void downloadChanged();
    void downloadFailedChanged(bool failed);
    void cutReadyChanged(bool ready);
    void retryRequested();

private:
    QString m_trackPath;
    qint64 m_durationMs = 0;
    QString m_ext;
    QString m_fileName;

    bool m_isTrackReady = false;
    double m_downloadProgress = 0.0;
    qint64 m_downloadedBytes = 0;
    std::optional<std::chrono::seconds> m_downloadEta;
    bool m_downloadFailed = false;
    bool m_isCutReady = false;
    std::optional<QString> m_fileCut;
    QString m_cutPath;
    int m_cutRequestId = 0;
    bool m_isDisposed = false;
    ClipSource m_source;
    // The edit copy and the cuts survive a cache cleaning while this cutter is in use.
    CachePins m_pins;
};
