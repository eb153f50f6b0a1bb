#pragma once

#include "feature/presentation/bloc/player/position_convertor.h"

#include <QString>
#include <chrono>
#include <optional>

// Texts and file names the player builds from times and titles; pure functions.
namespace PlayerTexts {

// "03:07": whole minutes (at least two digits) and the seconds within the minute.
QString clock(std::chrono::milliseconds time);

// FFmpeg's time form, "00:01:05.250".
QString ffmpegTime(Micros time);

// The cut file's stamp of a time, to the millisecond: total minutes (at least two digits),
// seconds and milliseconds, "01-05.250" or "125-00.000". Two selections that differ anywhere
// give two names.
QString cutStamp(Micros time);

// The suggested name's form of a time: total minutes and seconds, "01.05" or "100.00".
QString dragStamp(Micros time);

// Replaces the characters no file system accepts (< > : " / \ | ? * and controls) with "_".
QString sanitizeFilename(const QString &title);

// A name that can only ever stay inside the folder it is joined to: sanitised, no leading or
// trailing blanks and dots, never empty, never a reserved device name, at most 120 characters.
QString safeFileName(const QString &title);

// The audio extension with its dot, safe for a file name; ".wav" when there is none.
QString audioExtension(const QString &ext);

// The edit copy's file name: unique per audio file and ending with its extension.
QString editCopyName(const QString &title, int soundtrackId, const QString &ext);

// The cut's file name: "<base of the edit copy>_MM-SS.mmm-MM-SS.mmm<ext>".
QString cutFileName(const QString &trackPath, Micros start, Micros end, const QString &ext);

// The name a dragged cut is offered under.
QString dragFileName(const QString &cutPath, const QString &title, std::optional<Micros> start,
                     std::optional<Micros> end);

// The overlay's label while the edit copy is being fetched (these texts exist in Russian only).
QString preparingLabel(double progress, qint64 bytes, std::optional<std::chrono::seconds> eta);
QString etaText(std::chrono::seconds left);
QString transferredText(qint64 bytes);

} // namespace PlayerTexts
