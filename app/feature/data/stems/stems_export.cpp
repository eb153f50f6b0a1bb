/*
 * Names stem exports, builds FFmpeg argument lists that cut or mix stems, runs FFmpeg, packs
 * entries into a zip and computes the bars that picture the mix. A selection holds fractions of
 * the track, and stemSelectionSpan turns it into the start and length that both the FFmpeg
 * arguments and the cache names use. The argument builders only return lists; runStemsFfmpeg does
 * the running. Failures in running or zipping leave as StemsError.
 */
#include "feature/data/stems/stems_export.h"

#include "core/platform/client_cache.h"
#include "core/platform/ffmpeg_locator.h"
#include "core/platform/file_names.h"
#include "core/platform/logger.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>

using std::chrono::milliseconds;

namespace {

// One end of the selection in an exported file name: whole seconds and the stemsStampSeconds
// unit below a minute, else whole minutes, the stemsStampMinutes unit and two-digit seconds.
// The units read the same in every interface language, so names sort alike whoever exported them.
QString stamp(milliseconds t)
{
    // Division drops the milliseconds, so 59,999 ms is still 59 seconds.
    const qint64 seconds = t.count() / 1000;
    const QString secondsUnit = l10n(L10n::stemsStampSeconds);
    if (seconds < 60)
        return QString::number(seconds) + secondsUnit;
    // 65 seconds gives 1 and 05; the padding keeps names in time order within a minute.
    return QString::number(seconds / 60) + l10n(L10n::stemsStampMinutes) +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0')) + secondsUnit;
}

milliseconds atFraction(milliseconds duration, double fraction)
{
    // Rounds to the nearest millisecond: half of 1,001 ms is 501 ms.
    return milliseconds(qRound64(duration.count() * fraction));
}

} // namespace

QString stemSelectionSuffix(const std::optional<StemSelection> &selection, milliseconds duration)
{
    // Without a selection the suffix is empty, so callers can append it regardless.
    if (!selection)
        return {};
    return QStringLiteral(" [") + stamp(atFraction(duration, selection->start)) + u'-' +
           stamp(atFraction(duration, selection->end)) + u']';
}

QString stemTimeText(milliseconds time)
{
    // A negative time shows as 0:00; 65,000 ms shows as 1:05.
    const qint64 seconds = std::max<qint64>(0, time.count() / 1000);
    return QString::number((seconds / 60) % 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString stemTitlePart(const QString &title)
{
    QString name = title;
    // The folder part goes first, so a dot in a folder name is not taken for an extension.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 is kept, so a name such as .wav doesn't become empty; Night.v2.wav
    // becomes Night.v2.
    if (dot > 0)
        name.truncate(dot);
    return name;
}

QString sanitizeFileName(const QString &name)
{
    return FileNames::sanitize(name);
}

QString ffmpegSeconds(milliseconds time)
{
    char buffer[64];
    const double seconds = time.count() / 1000.0;
    // to_chars ignores the locale, so the decimal mark is a point even where the user's language
    // writes a comma.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // 2,000 ms comes out as 2 and becomes 2.0. Exponent forms such as 1e+05 are left alone, since
    // a .0 after them would break the number.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString stemFileName(const QString &title, const QString &label, const QString &suffix)
{
    return sanitizeFileName(stemTitlePart(title) + QStringLiteral(" — ") + label + suffix) + QStringLiteral(".wav");
}

QString stemBundleName(const QString &title, const QStringList &labels, const QString &suffix,
                       const QString &extension)
{
    // The extension is added as given after cleaning, so it must bring its own dot.
    return sanitizeFileName(stemTitlePart(title) + QStringLiteral(" (") + labels.join(u'+') + u')' + suffix) +
           extension;
}

QString stemCacheFileName(const QString &title, int trackId, const QString &stemName,
                          const std::optional<StemSelection> &selection, milliseconds duration)
{
    // The track id keeps two tracks with the same title apart.
    QString name = FileNames::safeName(title) + u'_' + QString::number(trackId) + u'_'
                   + FileNames::safeName(stemName);
    if (selection) {
        // The span the slice is cut to, so one name always holds one clip.
        const auto [start, length] = stemSelectionSpan(*selection, duration);
        name += u'_' + FileNames::timeStamp(start) + u'-' + FileNames::timeStamp(start + length);
    }
    return name + QStringLiteral(".wav");
}

std::pair<milliseconds, milliseconds> stemSelectionSpan(const StemSelection &selection, milliseconds duration)
{
    // The second value is a length, not an end. It is rounded separately: 0.5 to 1.0 of 1,001 ms
    // gives 501 and 501, which ends at 1,002.
    return {atFraction(duration, selection.start), atFraction(duration, selection.end - selection.start)};
}

QStringList stemSliceArguments(const QString &input, const QString &output, const StemSelection &selection,
                               milliseconds duration)
{
    const auto [start, length] = stemSelectionSpan(selection, duration);
    // FFmpeg applies options to the file that follows, so -ss and -t before -i limit what is read.
    // -y overwrites the output without asking.
    return {QStringLiteral("-y"), QStringLiteral("-ss"), ffmpegSeconds(start), QStringLiteral("-t"),
            ffmpegSeconds(length), QStringLiteral("-i"), input, QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"), output};
}

QStringList stemMixArguments(const QStringList &inputs, const QString &output,
                             const std::optional<StemSelection> &selection, milliseconds duration)
{
    QStringList args{QStringLiteral("-y")};
    for (const QString &input : inputs) {
        if (selection) {
            const auto [start, length] = stemSelectionSpan(*selection, duration);
            // Repeated for every input, because these options hold only for the next -i; otherwise
            // the other stems would play from their beginning.
            args << QStringLiteral("-ss") << ffmpegSeconds(start) << QStringLiteral("-t") << ffmpegSeconds(length);
        }
        args << QStringLiteral("-i") << input;
    }
    args << QStringLiteral("-filter_complex")
         << QStringLiteral("amix=inputs=%1:duration=longest:normalize=0").arg(inputs.size())
         << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << output;
    return args;
}

QStringList stemMixArguments(const QStringList &inputs, const QList<double> &gains, const QString &output,
                             const std::optional<StemSelection> &selection, milliseconds duration)
{
    QStringList args = stemMixArguments(inputs, output, selection, duration);
    // An empty gain list counts as unity too, and the plain mix is returned.
    const bool unity = std::all_of(gains.begin(), gains.end(), [](double g) { return g == 1.0; });
    if (unity)
        return args;
    // Each input through its own gain first, so the file sums exactly what the mixer plays.
    QString graph;
    QString labels;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        // A missing gain is taken as 1.0, and the rest are held between 0 and 4.
        const double gain = std::clamp(gains.value(i, 1.0), 0.0, 4.0);
        graph += QStringLiteral("[%1:a]volume=%2[g%1];").arg(i).arg(gain, 0, 'g', 9);
        labels += QStringLiteral("[g%1]").arg(i);
    }
    const qsizetype at = args.indexOf(QStringLiteral("-filter_complex"));
    // The labels go straight before amix so it takes the scaled streams. For gains 0.5 and 1 the
    // graph is [0:a]volume=0.5[g0];[1:a]volume=1[g1];[g0][g1]amix and its options.
    args[at + 1] = graph + labels + args[at + 1];
    return args;
}

// Finds the tallest summed bar over all stems, enabled or not. Peaks 0.2, 0.6 and 0.3, 0.5 sum to
// 0.5 and 1.1, so the result is 1.1. Silence gives 1, which keeps the later division away from
// zero.
double stemMixNormaliser(const QList<StemEntity> &stems)
{
    if (stems.isEmpty())
        return 1;
    double largest = 0;
    const qsizetype n = stems.first().peaks.size();
    for (qsizetype i = 0; i < n; ++i) {
        double sum = 0;
        for (const StemEntity &s : stems)
            sum += s.peaks.value(i);
        // The first stem sets the bar count; a shorter stem adds 0 past its end.
        largest = std::max(largest, sum);
    }
    return largest > 0 ? largest : 1;
}

QList<double> stemMixAmplitudes(const QList<StemEntity> &stems, double normaliser)
{
    QList<double> bars;
    if (stems.isEmpty())
        return bars;
    const qsizetype n = stems.first().peaks.size();
    bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        double sum = 0;
        for (const StemEntity &s : stems) {
            // Only enabled stems count, while the normaliser stays the same, so switching one off
            // lowers the bars instead of rescaling them. With the second stem above off, 0.6 / 1.1
            // gives about 0.55.
            if (s.enabled)
                sum += s.peaks.value(i);
        }
        bars.append(std::clamp(sum / normaliser, 0.0, 1.0));
    }
    return bars;
}

QString ffmpegExecutable()
{
    return FfmpegLocator::program();
}

// Takes its arguments by value because the coroutine outlives the calling expression. It returns
// nothing on success and throws StemsError otherwise.
QCoro::Task<void> runStemsFfmpeg(QStringList arguments)
{
    QProcess process;
    logger().log(QStringLiteral("ffmpeg ") + arguments.join(u' '));
    const bool started = co_await qCoro(process).start(ffmpegExecutable(), arguments);
    // The user reads what went wrong in our words; FFmpeg's own, in English, go to the log.
    if (!started) {
        logger().log(QStringLiteral("ffmpeg did not start: ") + process.errorString());
        throw StemsError(StemsError::Kind::audioToolNotStarted);
    }
    // -1 means no time limit, as a long mix may take a while.
    co_await qCoro(process).waitForFinished(-1);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    logger().log(QStringLiteral("ffmpeg exited with %1").arg(process.exitCode()));
    // A crash is tested separately, because the exit code means something only after a normal
    // exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        logger().log(QStringLiteral("ffmpeg: ") + errors);
        throw StemsError(StemsError::Kind::audioToolFailed);
    }
}

QByteArray buildStemsZip(const QList<ZipEntry> &entries)
{
    const StemsError failed(StemsError::Kind::zipFailed);
    QString folder;
    try {
        folder = ClientCache::folder(ClientCache::Area::stems);
    } catch (const std::exception &) {
        // Callers then see one error type, whatever the cache folder lookup threw.
        throw failed;
    }
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("korvalune_stems_zip_XXXXXX.zip")));
    if (!file.open())
        throw failed;
    const QByteArray path = QFile::encodeName(file.fileName());
    // Closing releases the handle so libzip can open the path itself; the file stays until the
    // QTemporaryFile is destroyed, which also removes it on a throw.
    file.close();
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw failed;
    for (const ZipEntry &entry : entries) {
        // The final 0 leaves the bytes owned by entries. libzip reads them only in zip_close, so
        // entries must stay unchanged until then.
        zip_source_t *source = zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free. A repeated name replaces the earlier entry.
        if (!source || zip_file_add(archive, entry.name.toUtf8().constData(), source,
                                    ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            throw failed;
        }
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it has to be discarded.
        zip_discard(archive);
        throw failed;
    }
    QFile written(file.fileName());
    const QByteArray bytes = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    // An unreadable file also lands here, as does an empty entry list, for which libzip leaves no
    // file.
    if (bytes.isEmpty())
        throw failed;
    return bytes;
}
