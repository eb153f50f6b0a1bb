/*
 * Turns a Range header and a file size into the inclusive span to send, with `partial` set only
 * when a span was accepted, so a caller can tell it from the whole file.
 */
#include "byte_range.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// A decimal number that saturates instead of overflowing: a position past any file is
// still past it, however many digits it has.
qint64 saturatingNumber(QByteArrayView digits) {
    qint64 v = 0;
    for (char c : digits) {
        // Stopping here leaves room for one more digit: past this point v * 10 + 9 could exceed
        // the largest qint64.
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max();
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

ByteRange byteRange(const QByteArray &header, qint64 size) {
    ByteRange out;
    // Both ends are inclusive; an empty file gives -1, a span of no bytes.
    out.to = size - 1;
    static const QRegularExpression single(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = single.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(2) == 0))
        return out;
    const QByteArray first = m.captured(1).toLatin1();
    const QByteArray last = m.captured(2).toLatin1();
    if (first.isEmpty()) {
        const qint64 suffix = saturatingNumber(last);
        if (suffix == 0 || size == 0) {
            out.unsatisfiable = true;
            return out;
        }
        // For a file of 1000 bytes, "bytes=-200" gives 800 to 999.
        out.from = suffix >= size ? 0 : size - suffix;
    } else {
        out.from = saturatingNumber(first);
        if (!last.isEmpty()) {
            const qint64 end = saturatingNumber(last);
            if (end < out.from) {
                out.unsatisfiable = true; // a reversed range is refused, as HTTP allows
                return out;
            }
            // For the same file, "bytes=0-4999" ends at 999.
            out.to = std::min(out.to, end);
        }
        if (out.from >= size) {
            out.unsatisfiable = true;
            return out;
        }
    }
    out.partial = true;
    return out;
}
