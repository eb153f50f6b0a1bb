#pragma once

// One "bytes=" range header read against a file's size, as RFC 9110 reads it.

#include <QByteArray>

struct ByteRange {
    bool partial = false;
    bool unsatisfiable = false;
    qint64 from = 0;
    qint64 to = -1;
};

// An end past the file is clamped, a suffix longer than the file means the whole file, a
// start at or past the end cannot be satisfied. Several ranges or another unit are ignored
// (whole file).
ByteRange byteRange(const QByteArray &header, qint64 size);
