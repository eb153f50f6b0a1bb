#pragma once

#include <QString>

// Names and final moves of the files the client hands to the user. Nothing the user already has
// is replaced: a name that is taken becomes "name (2).ext", "name (3).ext"…, and a file takes
// its final name only once it is whole.
namespace FileNames {

// The characters no file system takes (< > : " / \ | ? *) and control characters become "_".
QString sanitize(const QString &name);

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
