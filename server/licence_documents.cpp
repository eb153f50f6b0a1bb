/*
 * Builds a zip archive with two bilingual text documents for each licence entry and returns it as
 * bytes. buildLicenceBundle renders each entry through licenceText and referenceText and queues
 * the results with addFile; libzip writes the archive only at zip_close, after which the file is
 * read back. The archive lives in a temporary file that is removed on every return path.
 */
#include "licence_documents.h"

#include <QTemporaryFile>

#include <zip.h>

namespace {

// Whole seconds, rounded down, with no hours field: 65400 ms gives "1:05" and 3725000 ms gives
// "62:05".
QString duration(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

// The ids fill %1 and %2 wherever they occur. The remaining texts go in through one multi-argument
// call, which replaces %3 to %9 in a single pass, so a title containing "%8" is not expanded
// again. The email brings its own comma, so without one the brackets hold just the login.
QByteArray licenceText(const LicenceEntry &e) {
    return QStringLiteral(
               "ЛИЦЕНЗИЯ № KV-%1-%2\n"
               "Licence No. KV-%1-%2\n\n"
               "Лицензиар / Licensor: %3\n"
               "Лицензиат / Licensee: %4 (%5%6)\n"
               "Произведение / Work: %7 (каталожный номер %2, длительность %8)\n"
               "Дата выдачи / Issued: %9\n\n"
               "Лицензиар предоставляет лицензиату простую (неисключительную) лицензию на "
               "использование произведения в составе аудиовизуальных и звуковых произведений "
               "лицензиата без ограничения территории и срока.\n"
               "The licensor grants the licensee a simple (non-exclusive) licence to use the work "
               "within the licensee's audiovisual and sound productions, worldwide and without a "
               "time limit.\n")
        .arg(e.exportId)
        .arg(e.trackId)
        .arg(e.library, e.licensee, e.login,
             e.email.isEmpty() ? QString() : QStringLiteral(", ") + e.email, e.title,
             duration(e.durationMs), e.issuedAt)
        .toUtf8();
}

// Each arg() call fills the lowest markers left, so the calls must follow the numbering. The last
// line cites the licence number and must keep the form used in licenceText: export 7 and track 42
// give KV-7-42.
QByteArray referenceText(const LicenceEntry &e) {
    return QStringLiteral("МУЗЫКАЛЬНАЯ СПРАВКА / MUSIC REFERENCE\n\n"
                          "Название / Title: %1\n"
                          "Каталожный номер / Catalogue number: %2\n"
                          "Правообладатель / Rights holder: %3\n"
                          "Хронометраж / Duration: %4\n"
                          "Пользователь / User: %5 (%6)\n"
                          "Дата / Date: %7\n"
                          "Основание / Basis: лицензия № KV-%8-%2\n")
        .arg(e.title)
        .arg(e.trackId)
        .arg(e.library, duration(e.durationMs), e.licensee, e.login, e.issuedAt)
        .arg(e.exportId)
        .toUtf8();
}

bool addFile(zip_t *archive, const QString &name, const QByteArray &data) {
    // libzip reads the buffer only at zip_close, when the caller's temporary is long gone, hence
    // the copy. The final 1 in zip_source_buffer makes libzip free it.
    void *copy = malloc(size_t(data.size()));
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t *src = zip_source_buffer(archive, copy, zip_uint64_t(data.size()), 1);
    if (!src) {
        free(copy);
        return false;
    }
    // Once added, the source belongs to the archive; on failure it is still ours, and freeing it
    // frees the copy too. With the overwrite flag, a second entry for the same track replaces the
    // first one's document.
    if (zip_file_add(archive, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) <
        0) {
        zip_source_free(src);
        return false;
    }
    return true;
}

} // namespace

// `error` must not be null; it is written only on failure, when the result is empty.
QByteArray buildLicenceBundle(const QList<LicenceEntry> &entries, QString *error) {
    QTemporaryFile tmp;
    if (!tmp.open()) {
        *error = QStringLiteral("no temporary file");
        return {};
    }
    const QString path = tmp.fileName();
    int zerr = 0;
    zip_t *archive = zip_open(path.toUtf8().constData(), ZIP_TRUNCATE | ZIP_CREATE, &zerr);
    if (!archive) {
        *error = QStringLiteral("cannot create archive (%1)").arg(zerr);
        return {};
    }
    bool ok = true;
    for (const LicenceEntry &e : entries) {
        // File names come from ids only, so no title can steer a path inside the archive.
        ok =
            ok && addFile(archive, QStringLiteral("license_%1.txt").arg(e.trackId), licenceText(e));
        ok = ok && addFile(archive, QStringLiteral("music_reference_%1.txt").arg(e.trackId),
                           referenceText(e));
    }
    // A failed zip_close leaves the archive open, so its message must be read before zip_discard
    // releases it. After a failed add, zip_close is skipped and nothing is written.
    if (!ok || zip_close(archive) < 0) {
        if (ok)
            *error = QString::fromUtf8(zip_strerror(archive));
        else
            *error = QStringLiteral("cannot add a document");
        zip_discard(archive);
        return {};
    }
    // Opened anew by path, because libzip may put a finished file in place of the one `tmp` holds
    // open.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read archive");
        return {};
    }
    return f.readAll();
}
