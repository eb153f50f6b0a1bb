/*
 * Turns times, titles and download figures into labels and file names, keeping nothing between
 * calls. Titles are cleaned and cut times stamped by the FileNames helpers, while the other stamps
 * and labels are put together here. The clock, FFmpeg and drag forms drop the remainder below
 * their smallest unit, whereas cutStamp rounds. preparingLabel sits on top of etaText and
 * transferredText and picks between them by what is known of the download.
 */
#include "feature/presentation/bloc/player/player_texts.h"
#include "core/platform/file_names.h"
#include "l10n/app_localizations.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace PlayerTexts {

namespace {
QString two(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
} // namespace

QString clock(std::chrono::milliseconds time)
{
    // Negative times show as 00:00, and minutes are not wrapped into hours: 6000 seconds give
    // 100:00.
    const qint64 totalSeconds = std::max<qint64>(0, time.count() / 1000);
    return two(totalSeconds / 60) + QLatin1Char(':') + two(totalSeconds % 60);
}

QString ffmpegTime(Micros time)
{
    const qint64 ms = std::max<qint64>(0, time.count() / 1000);
    return two(ms / 3600000) + QLatin1Char(':') + two(ms / 60000 % 60) + QLatin1Char(':')
           + two(ms / 1000 % 60) + QLatin1Char('.')
           + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString cutStamp(Micros time)
{
    // Adding half a millisecond rounds to the nearest one: 1499 µs becomes 1 ms and 1500 µs
    // becomes 2 ms.
    return FileNames::timeStamp(std::chrono::milliseconds((time.count() + 500) / 1000));
}

QString dragStamp(Micros time)
{
    const qint64 s = std::max<qint64>(0, time.count() / 1000000);
    return two(s / 60) + QLatin1Char('.') + two(s % 60);
}

QString sanitizeFilename(const QString &title)
{
    return FileNames::sanitize(title);
}

QString safeFileName(const QString &title)
{
    return FileNames::safeName(title);
}

QString audioExtension(const QString &ext)
{
    QString bare = ext.trimmed();
    // Leading dots go before the emptiness test, so "..mp3" ends as ".mp3" and a lone "." falls
    // back to ".wav".
    while (bare.startsWith(QLatin1Char('.')))
        bare.remove(0, 1);
    if (bare.isEmpty())
        return QStringLiteral(".wav");
    return QLatin1Char('.') + safeFileName(bare);
}

QString editCopyName(const QString &title, int soundtrackId, const QString &ext)
{
    return safeFileName(title) + QLatin1Char('_') + QString::number(soundtrackId)
           + audioExtension(ext);
}

QString cutFileName(const QString &trackPath, Micros start, Micros end, const QString &ext)
{
    // Only the last suffix of the track's name is dropped, so "a.b.wav" gives "a.b"; `ext` is
    // appended as it is and must bring its own dot.
    return QFileInfo(trackPath).completeBaseName() + QLatin1Char('_') + cutStamp(start)
           + QLatin1Char('-') + cutStamp(end) + ext;
}

QString dragFileName(const QString &cutPath, const QString &title, std::optional<Micros> start,
                     std::optional<Micros> end)
{
    QString base = QFileInfo(cutPath).fileName();
    if (base.isEmpty())
        base = QStringLiteral("fragment.mp3");
    // A dot in first place starts a hidden name, not an extension, so it counts as having none and
    // ".mp3" is used.
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? base.mid(dot) : QStringLiteral(".mp3");
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return base;
    const QString name = sanitizeFilename(trimmed);
    // The range is added only when both ends are known: "Rain" from 65 s to 70 s of a .wav cut
    // gives "Rain 01.05-01.10.wav".
    if (!start || !end)
        return name + extension;
    return name + QLatin1Char(' ') + dragStamp(*start) + QLatin1Char('-') + dragStamp(*end)
           + extension;
}

QString etaText(std::chrono::seconds left)
{
    const qint64 s = left.count();
    if (s > 59) {
        const qint64 m = s / 60;
        // Whole minutes leave the seconds out: 120 shows 2 minutes, 150 shows 2 minutes 30
        // seconds.
        if (s == m * 60)
            return QStringLiteral("~%1 %2").arg(m).arg(l10n(L10n::unitMinutes));
        return QStringLiteral("~%1 %2 %3 %4")
                .arg(m)
                .arg(l10n(L10n::unitMinutes))
                .arg(s - 60 * m)
                .arg(l10n(L10n::unitSeconds));
    }
    // Zero and negative estimates show as one second.
    return QStringLiteral("~%1 %2").arg(std::max<qint64>(s, 1)).arg(l10n(L10n::unitSeconds));
}

QString transferredText(qint64 bytes)
{
    if (bytes < 1048576)
        return QStringLiteral("%1 %2")
            .arg(std::llround(double(bytes) / 1024.0))
            .arg(l10n(L10n::unitKilobytes));
    return QStringLiteral("%1 %2")
        .arg(double(bytes) / 1048576.0, 0, 'f', 1)
        .arg(l10n(L10n::unitMegabytes));
}

QString preparingLabel(double progress, qint64 bytes, std::optional<std::chrono::seconds> eta)
{
    const QString head = l10n(L10n::preparingForEditing);
    // Progress is a fraction of one. When it is zero, negative or not finite, no percentage can be
    // given and the label falls back to the bytes received.
    if (std::isfinite(progress) && progress > 0) {
        const QString percent = QStringLiteral(" %1%").arg(std::llround(100.0 * progress));
        if (eta && eta->count() != 0)
            return head + percent + QStringLiteral(" · ") + etaText(*eta);
        return head + percent;
    }
    if (bytes < 1)
        return head + QStringLiteral("…");
    return head + QStringLiteral(" · ") + transferredText(bytes);
}

} // namespace PlayerTexts
