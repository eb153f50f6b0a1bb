#pragma once

// The file side of the stems page: names of what is dragged or exported, the FFmpeg command
// lines for slicing and mixing, the mixed waveform, and the ZIP archive. Pure functions except
// the FFmpeg run and the archive writer.
#include "core/error/stems_error.h"
#include "feature/domain/entities/stem_entity.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

// " [<start>-<end>]" for a selection of a track of `duration`, each end a stamp in the
// stemsStampMinutes / stemsStampSeconds units; empty without one.
QString stemSelectionSuffix(const std::optional<StemSelection> &selection, std::chrono::milliseconds duration);
// "1:05": minutes within the hour, two-digit seconds.
QString stemTimeText(std::chrono::milliseconds time);
// The title as a file name without its extension.
QString stemTitlePart(const QString &title);
// Characters no file system takes, and control characters, become "_".
QString sanitizeFileName(const QString &name);
// Seconds as the shortest decimal text of a real: 3000 ms is "3.0", 12345 ms is "12.345".
QString ffmpegSeconds(std::chrono::milliseconds time);

// "Title — Label [<selection>].wav"
QString stemFileName(const QString &title, const QString &label, const QString &suffix);
// "Title (Label+Label) [<selection>].wav" or ".zip"
QString stemBundleName(const QString &title, const QStringList &labels, const QString &suffix, const QString &extension);

// The stems area's file of one stem of a track, "<title>_<track id>_<stem>.wav", or of its slice
// for a selection, "<title>_<track id>_<stem>_<start>-<end>.wav" with both ends to the
// millisecond (FileNames::timeStamp), as the player names its cuts: the same slice of the same
// stem always has the same name, and any other slice another one.
QString stemCacheFileName(const QString &title, int trackId, const QString &stemName,
                          const std::optional<StemSelection> &selection, std::chrono::milliseconds duration);

// Start and length of a selection, rounded to whole milliseconds.
std::pair<std::chrono::milliseconds, std::chrono::milliseconds>
stemSelectionSpan(const StemSelection &selection, std::chrono::milliseconds duration);

QStringList stemSliceArguments(const QString &input, const QString &output, const StemSelection &selection,
                               std::chrono::milliseconds duration);
QStringList stemMixArguments(const QStringList &inputs, const QString &output,
                             const std::optional<StemSelection> &selection, std::chrono::milliseconds duration);
// The same mix with a gain per input (as the stems mixer plays them); unit gains give the plain
// argument list above.
QStringList stemMixArguments(const QStringList &inputs, const QList<double> &gains, const QString &output,
                             const std::optional<StemSelection> &selection, std::chrono::milliseconds duration);

// The largest sum of one bar over all stems; 1 when there is nothing above 0.
double stemMixNormaliser(const QList<StemEntity> &stems);
// The enabled stems' bars summed and scaled by the normaliser, clamped to 0..1.
QList<double> stemMixAmplitudes(const QList<StemEntity> &stems, double normaliser);

// FFmpeg beside the program, else the one on the PATH.
QString ffmpegExecutable();

// Runs FFmpeg with the arguments; a failed start or a non-zero exit throws StemsError
// with our words for it (FFmpeg's own output goes to the log).
QCoro::Task<void> runStemsFfmpeg(QStringList arguments);

struct ZipEntry
{
    QString name;
    QByteArray data;
};
// The archive's bytes (UTF-8 names); throws StemsError when nothing comes out.
QByteArray buildStemsZip(const QList<ZipEntry> &entries);
