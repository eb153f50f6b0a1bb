#pragma once

#include <QString>

#include <chrono>

// Names and final moves of the files the client hands to the user. Nothing the user already has
// is replaced: a name that is taken becomes "name (2).ext", "name (3).ext"…, and a file takes
// its final name only once it is whole.
namespace FileNames {

// The characters no file system takes (< > : " / \ | ? *) and control characters become "_".
QString sanitize(const QString &name);

// A name that can only ever stay inside the folder it is joined to: sanitised, no leading or
// trailing blanks and dots, never empty ("track"), never a reserved device name, at most 120
// characters.
QString safeName(const QString &title);

// A time in the names of cut files, to the millisecond: total minutes (at least two digits),
// seconds and milliseconds, "01-05.250" or "125-00.000". Two times that differ anywhere give
// two stamps.
QString timeStamp(std::chrono::milliseconds time);

// `name` in `folder`, or the first of "stem (2).ext", "stem (3).ext"… that does not exist.
QString freePath(const QString &folder, const QString &name);

// Moves the whole file `from` to `wanted`, or to the first free name beside it; never replaces
// a file. Returns the final path; throws FileWriteError (and leaves `from` in place) when the
// move fails.
QString moveToFreeName(const QString &from, const QString &wanted);

// Copies `from` to a ".part" file beside `wanted` and moves it to the first free name; nothing
// takes a final name until the copy is whole (AtomicFileWriter). Returns the final path; throws
// FileWriteError.
QString copyToFreeName(const QString &from, const QString &wanted);

} // namespace FileNames
