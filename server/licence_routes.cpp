/*
 * Serves licence bundles and quarterly spreadsheet reports to signed-in users. A bundle request
 * stores one export per distinct track, and a triggered quarter later gathers the stored exports
 * of its period into a spreadsheet. The store's generation row ties the report steps together:
 * trigger finds or creates it, startReport copies its data into a job for a worker thread, and
 * reportFinished writes the outcome back to the same row. The listing and download routes read
 * those rows, so they see a report only as far as the store has recorded it.
 */
#include "licence_routes.h"

#include "licence_documents.h"
#include "rao_report_writer.h"
#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QUuid>
#include <QtConcurrent>

#include <cstdio>

namespace {

using Auth = SessionGate::Auth;

// Gives the first instant of the quarter and the first instant of the next one, in UTC
// milliseconds. Quarter 3 starts in month (3 - 1) * 3 + 1 = 7, July, and ends where October
// begins; for quarter 4 addMonths carries into January of the next year. The quarter must be 1 to
// 4, which trigger checks before it stores one.
QPair<qint64, qint64> quarterBounds(int year, int quarter) {
    const QDateTime from(QDate(year, (quarter - 1) * 3 + 1, 1), QTime(0, 0), Qt::UTC);
    return {from.toMSecsSinceEpoch(), from.addMonths(3).toMSecsSinceEpoch()};
}

// Year 2024 and quarter 3 give the key "2024-Q3". A generation without a finish time answers JSON
// null for generated_at, so the field is present in each answer.
QJsonObject generationJson(const store::Generation &g) {
    return QJsonObject{
        {QStringLiteral("id"), g.id},
        {QStringLiteral("quarter_key"), QStringLiteral("%1-Q%2").arg(g.year).arg(g.quarter)},
        {QStringLiteral("year"), g.year},
        {QStringLiteral("quarter"), g.quarter},
        {QStringLiteral("file_name"), replies::textOrNull(g.fileName)},
        {QStringLiteral("status"), g.status},
        {QStringLiteral("generated_at"), g.generatedAt.isNull()
                                             ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(db::isoTime(g.generatedAt.toLongLong()))},
        {QStringLiteral("created_at"), db::isoTime(g.createdAt)},
    };
}

// Reads the row afresh, so the answer shows what the store holds now. An id without a row gives an
// empty object rather than an error.
QJsonObject generationJson(qint64 id) {
    const std::optional<store::Generation> g = store::generation(id);
    return g ? generationJson(*g) : QJsonObject{};
}

} // namespace

LicenceRoutes::LicenceRoutes(ServiceContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context) {
    SessionGate &sessions = m_context.sessions;
    sessions.userRoute("POST", QStringLiteral("/v1/license/export/bundle"), 302,
                       [this](const HttpRequest &r, const QStringList &, const Auth &a) {
                           return exportBundle(r, a);
                       });
    sessions.userRoute("GET", QStringLiteral("/v1/license/generations"), 403,
                       [](const HttpRequest &, const QStringList &, const Auth &a) {
                           QJsonArray out;
                           for (qint64 id : store::generationIds(a.userId))
                               out.append(generationJson(id));
                           return HttpResponse::json(out);
                       });
    sessions.userRoute(
        "POST", QStringLiteral("/v1/license/generations/trigger"), 403,
        [this](const HttpRequest &r, const QStringList &, const Auth &a) { return trigger(r, a); });
    sessions.userRoute(
        "GET", QStringLiteral("/v1/license/generations/<int>/download"), 403,
        [this](const HttpRequest &, const QStringList &p, const Auth &a) {
            // The lookup takes the user's id along with the report's, and no result answers 404
            // whatever the reason.
            const std::optional<store::ReportFile> report =
                store::finishedReport(p[0].toInt(), a.userId);
            if (!report)
                return HttpResponse::text(404, QStringLiteral("No finished report with this id"));
            // The row holds a path such as rao/<uuid>.xlsx, relative to the media folder. An empty
            // result means the path could not be resolved and is answered like a file that cannot
            // be opened.
            const QString path = m_context.resolveMediaPath(report->filePath);
            QFile f(path);
            if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
                return HttpResponse::text(404, QStringLiteral("Report file missing"));
            return HttpResponse::bytes(
                       f.readAll(),
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
                .header("Content-Disposition",
                        "attachment; filename=\"" + report->fileName.toUtf8() + '"');
        });
}

// Checks the whole request before it opens the transaction, then records the exports and builds
// the archive from them. Any return ahead of the commit, including a failed build, leaves the
// exports uncommitted.
HttpResponse LicenceRoutes::exportBundle(const HttpRequest &r, const Auth &a) {
    using replies::typeError;
    const Catalogue &catalogue = m_context.catalogue;
    HttpResponse error;
    const std::optional<QJsonObject> body = readers::object(r.body, &error);
    if (!body)
        return error;
    const QJsonValue idsValue = body->value(QStringLiteral("ids"));
    const auto badIds = [] {
        return typeError(QStringLiteral("ids"), QStringLiteral("list of 1 to 500 integers"));
    };
    // The limit counts the list as sent, before repeated ids are dropped: 501 copies of one id are
    // refused.
    if (!idsValue.isArray() || idsValue.toArray().isEmpty() || idsValue.toArray().size() > 500)
        return badIds();
    QList<int> ids;
    for (const QJsonValue &v : idsValue.toArray()) {
        qint64 id = 0;
        if (!readers::integer(v, &id))
            return badIds();
        // Each track is looked up here so that the loop inside the transaction can use the
        // catalogue's pointer without a check of its own.
        if (!catalogue.track(int(id)))
            return HttpResponse::text(404, QStringLiteral("No such track: %1").arg(id));
        // A repeated id is licensed once, at its first place: [5, 7, 5] becomes [5, 7], which
        // gives two exports and two entries.
        if (!ids.contains(int(id)))
            ids.append(int(id));
    }
    // Starts as a typed null, which is what the export record gets when set_id is absent or null.
    QVariant setId(QMetaType(QMetaType::LongLong));
    const QJsonValue setValue = body->value(QStringLiteral("set_id"));
    if (!setValue.isUndefined() && !setValue.isNull()) {
        qint64 id = 0;
        if (!readers::integer(setValue, &id))
            return typeError(QStringLiteral("set_id"), QStringLiteral("integer"));
        if (!store::ownsSet(id, a.userId))
            return HttpResponse::text(404, QStringLiteral("No such set"));
        setId = id;
    }
    QString licensee = a.login, email;
    if (const std::optional<store::Contact> c = store::contact(a.userId)) {
        // Trimming lets either name stand alone: an empty first name with the last name "Smith"
        // gives "Smith". With both empty the result is empty and the login stays as licensee.
        const QString full = QString(c->name + u' ' + c->lastName).trimmed();
        if (!full.isEmpty())
            licensee = full;
        email = c->email;
    }
    // Taken once, so all entries of a bundle carry the same issue time, and the stored exports
    // match it.
    const qint64 now = db::nowMs();
    QList<LicenceEntry> entries;
    // The licence exists only if its record does: the bundle is built inside the
    // transaction that stores the exports and is answered only after its commit.
    store::Transaction transaction;
    for (int id : ids) {
        const CatalogueTrack *t = catalogue.track(id);
        LicenceEntry e;
        e.trackId = id;
        e.title = t->title;
        e.library = catalogue.libraryTitle(t->libraryId);
        e.durationMs = t->json.value(QStringLiteral("duration")).toInteger();
        e.licensee = licensee;
        e.login = a.login;
        e.email = email;
        e.issuedAt = db::isoTime(now);
        // The record comes before the document because the entry carries the export's id. A
        // negative id means the row was not stored, and the whole bundle is given up.
        e.exportId = store::recordLicenceExport(a.userId, id, setId, now);
        if (e.exportId < 0)
            return replies::storageFailure();
        entries.append(e);
    }
    QString zipError;
    const QByteArray zip = buildLicenceBundle(entries, &zipError);
    // An empty array is the builder's failure signal. The cause goes to the service's stderr, and
    // the client gets only a general message.
    if (zip.isEmpty()) {
        std::fprintf(stderr, "licence bundle failed: %s\n", qPrintable(zipError));
        return HttpResponse::text(500, QStringLiteral("Licence bundle could not be built"));
    }
    if (!transaction.commit())
        return replies::storageFailure();
    return HttpResponse::bytes(zip, "application/zip")
        .header("Content-Disposition", "attachment; filename=\"license_bundle.zip\"");
}

// Makes sure that the user has one generation row to work on for the quarter, then starts its
// report and answers without waiting for the file. The client follows the progress through the
// listing.
HttpResponse LicenceRoutes::trigger(const HttpRequest &r, const Auth &a) {
    using replies::typeError;
    HttpResponse error;
    const std::optional<QJsonObject> body = readers::object(r.body, &error);
    if (!body)
        return error;
    qint64 year = 0, quarter = 0;
    // Both ends are included. The bounds also make the later casts to int lossless.
    if (!readers::integer(body->value(QStringLiteral("year")), &year) || year < 2000 || year > 2100)
        return typeError(QStringLiteral("year"), QStringLiteral("integer from 2000 to 2100"));
    if (!readers::integer(body->value(QStringLiteral("quarter")), &quarter) || quarter < 1 ||
        quarter > 4)
        return typeError(QStringLiteral("quarter"), QStringLiteral("integer from 1 to 4"));
    qint64 id = 0;
    if (const std::optional<store::Generation> existing =
            store::generationFor(a.userId, int(year), int(quarter))) {
        id = existing->id;
        // A second trigger refreshes the quarter's report, unless one is being made.
        if (existing->status == u"pending")
            return HttpResponse::json(generationJson(*existing));
        if (!store::restartGeneration(id))
            return replies::storageFailure();
    } else {
        const std::optional<qint64> created =
            store::createGeneration(a.userId, int(year), int(quarter), db::nowMs());
        if (!created)
            return replies::storageFailure();
        id = *created;
    }
    // Read before the job starts, so the answer describes the row as it was created or restarted.
    const QJsonObject answer = generationJson(id);
    startReport(id);
    return HttpResponse::json(answer);
}

// Works from the rows' stored status, because running jobs live in memory only and end with the
// process.
void LicenceRoutes::resumePendingReports() {
    for (qint64 id : store::pendingGenerations())
        startReport(id);
}

// Collects all the report's data on the calling thread and gives the worker its own copy, so the
// catalogue and the store are not read from the worker through this input. A generation without a
// job is left as it is.
void LicenceRoutes::startReport(qint64 generationId) {
    const std::optional<store::GenerationJob> job = store::generationJob(generationId);
    if (!job)
        return;
    const Catalogue &catalogue = m_context.catalogue;
    RaoReportInput input;
    input.year = job->year;
    input.quarter = job->quarter;
    input.login = job->login;
    input.fullName = QString(job->name + u' ' + job->lastName).trimmed();
    const auto [from, to] = quarterBounds(input.year, input.quarter);
    for (const auto &[at, trackId] : store::licenceExports(job->userId, from, to)) {
        RaoReportRow row;
        row.exportedAt = db::isoTime(at);
        row.trackId = trackId;
        // An export whose track has left the catalogue still gets a row with its time and track
        // id; only the catalogue's details are missing.
        if (const CatalogueTrack *t = catalogue.track(row.trackId)) {
            row.title = t->title;
            row.library = catalogue.libraryTitle(t->libraryId);
            row.durationMs = t->json.value(QStringLiteral("duration")).toInteger();
        }
        input.rows.append(row);
    }
    // A new name for each run keeps a remade report from overwriting the earlier file, which stays
    // in place until the new one is recorded.
    const QString relative =
        QStringLiteral("rao/%1.xlsx").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    input.path = QDir(m_context.options.mediaDir).filePath(relative);
    auto *watcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture, so that a job that ends at once cannot finish unnoticed. With
    // this object as the context, the handler runs on its thread and not on the worker's.
    connect(watcher, &QFutureWatcher<QString>::finished, this,
            [this, watcher, generationId, relative, input, userId = job->userId] {
                // Deletion waits for the event loop, so the watcher can still hand over its result
                // below.
                watcher->deleteLater();
                reportFinished(generationId, userId, input.year, input.quarter, relative,
                               input.path, watcher->result());
            });
    watcher->setFuture(QtConcurrent::run(writeRaoReport, input));
}

// Settles one job: an empty error means that the file was written. The error is taken by value
// because a failure to record the report replaces it and then follows the same path as a failed
// write.
void LicenceRoutes::reportFinished(qint64 generationId, qint64 userId, int year, int quarter,
                                   const QString &relative, const QString &path, QString error) {
    const QString fileName = QStringLiteral("rao_%1_Q%2.xlsx").arg(year).arg(quarter);
    // Must be read before completeGeneration, which stores the new path in the same row.
    const QString previous = store::generationFilePath(generationId);
    if (error.isEmpty() &&
        !store::completeGeneration(generationId, fileName, relative, db::nowMs())) {
        error = QStringLiteral("the finished report could not be recorded");
        // Without a record nothing would lead to the new file, so it is removed again.
        QFile::remove(path);
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "RAO report %lld failed: %s\n", generationId, qPrintable(error));
        store::failGeneration(generationId, error);
        // Leaves before the clean-up and the notification: a failed run removes no earlier file
        // and announces nothing.
        return;
    }
    // A report made again replaces the earlier file, which nothing refers to now.
    if (!previous.isEmpty() && previous != relative) {
        const QString old = m_context.resolveMediaPath(previous);
        if (!old.isEmpty())
            QFile::remove(old);
    }
    store::addNotification(
        userId, QStringLiteral("rao"), QStringLiteral("Документ РАО готов"),
        QStringLiteral("Отчёт за %1, квартал %2 можно скачать в разделе «Документы РАО».")
            .arg(year)
            .arg(quarter),
        db::nowMs());
}
