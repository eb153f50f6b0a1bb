/*
 * Lists RAO reports, starts the generation of one, and downloads a finished one to disk. The two
 * JSON calls send, check the status and parse. The download instead hands a DownloadJob two
 * callbacks: one judges the status of the response, the other picks the folder and file name,
 * using the response headers. Names from outside pass through plainFileName before they become
 * part of a path.
 */
#include "feature/data/datasourses/rao_remote_data_source.h"

#include "core/platform/app_settings.h"
#include "core/platform/download_job.h"
#include "core/platform/file_names.h"
#include "core/platform/json_reader.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/models/rao_generation_model.h"

#include <QDir>
#include <QRegularExpression>

namespace {
// The first set serves the two JSON calls. The download set differs only in its last flag, so a
// missing report can be told from a server failure.
const StatusRules kRules{200, /*deniedOn302=*/true, /*raiseDialog=*/true, /*noFoundOn404=*/false};
const StatusRules kDownloadRules{200, true, true, /*noFoundOn404=*/true};
} // namespace

RaoRemoteDataSourceImpl::RaoRemoteDataSourceImpl(
    std::shared_ptr<GuardedHttpClient> client, QString basePath,
    LicenseRemoteDataSourceImpl::DownloadsFolder downloads)
    : RemoteDataSource(std::move(client), std::move(basePath))
    , m_downloads(std::move(downloads)) {}

QCoro::Task<QList<RaoGenerationEntity>> RaoRemoteDataSourceImpl::getGenerations() {
    auto pending = send("GET", QStringLiteral("/generations"));
    const HttpReply reply = co_await std::move(pending);
    checkStatus(reply, kRules);
    co_return RaoGenerationModel::listFromJson(JsonReader::parseArray(reply));
}

QCoro::Task<RaoGenerationEntity> RaoRemoteDataSourceImpl::triggerGeneration(int year, int quarter) {
    // For 2024 and 3 the body is {"year":2024,"quarter":3}, with the keys in that order.
    QByteArray body =
        orderedJsonObject({{QStringLiteral("year"), year}, {QStringLiteral("quarter"), quarter}});
    auto pending = send("POST", QStringLiteral("/generations/trigger"), std::move(body));
    const HttpReply reply = co_await std::move(pending);
    checkStatus(reply, kRules);
    co_return RaoGenerationModel::fromJson(JsonReader::parseObject(reply));
}

QCoro::Task<QString> RaoRemoteDataSourceImpl::downloadGeneration(int id,
                                                                 std::optional<QString> directory,
                                                                 std::optional<QString> fileName) {
    DownloadJob::Request request;
    request.http = HttpRequest{"GET", url(QStringLiteral("/generations/%1/download").arg(id)),
                               jsonHeaders(), {}, nullptr};
    request.ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::report);
    // A report saved before keeps its file, and this one gets the next free name.
    request.keepOthers = true;
    // The job borrows this object's client and the callback below holds this object's pointer, so
    // the data source must outlive the returned task.
    request.via = &client();
    // checkStatus takes an HttpReply, so the status alone is copied into an empty one; an
    // exception from it rejects the download.
    request.acceptHead = [](const StreamedResponse &response) {
        HttpReply head;
        head.status = response.statusCode();
        checkStatus(head, kDownloadRules);
    };
    request.pathFromHead = [this, directory, id, fileName](const StreamedResponse &response) -> QString {
        // Throws ServerException when no directory is given and the system knows no Downloads
        // folder.
        const QString folder = LicenseRemoteDataSourceImpl::resolveDirectory(directory, m_downloads);
        // The chosen folder (or a fresh account's Downloads) may not exist yet, as with the
        // licence bundle; the save fails with its own message when it cannot be made.
        QDir().mkpath(folder);
        return folder + QLatin1Char('/')
               + fileNameFor(id, fileName, response.header("content-disposition"));
    };
    DownloadJob job(std::move(request));
    auto saving = job.run();
    const QString saved = co_await std::move(saving);
    co_return saved;
}

QString RaoRemoteDataSourceImpl::fileNameFor(int id, const std::optional<QString> &fileName,
                                             const QByteArray &contentDisposition) {
    // A given name that reduces to nothing, such as "..", falls through to the header and then to
    // the fixed name, so the result is never empty.
    if (fileName) {
        const QString plain = plainFileName(*fileName);
        if (!plain.isEmpty())
            return plain;
    }
    // Takes the name with or without quotes: both filename="q1.xlsx" and filename=q1.xlsx; give
    // q1.xlsx. A header without filename= does not match.
    static const QRegularExpression pattern(QStringLiteral("filename=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(contentDisposition));
    if (match.hasMatch()) {
        const QString plain = plainFileName(match.captured(1));
        if (!plain.isEmpty())
            return plain;
    }
    return QStringLiteral("rao_generation_%1.xlsx").arg(id);
}

QString RaoRemoteDataSourceImpl::plainFileName(const QString &name) {
    QString last = name;
    // Both separators count on every platform, and the later one wins: "a/b\c.xlsx" becomes
    // "c.xlsx". With neither present the result is -1 and the name stays whole.
    const qsizetype slash =
        qMax(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        last = last.mid(slash + 1);
    last = FileNames::sanitize(last);
    // Windows drops trailing dots and spaces; a leading dot would hide the file.
    last = last.trimmed();
    // Dots and spaces can alternate, so they go one at a time: "report. ." ends as "report".
    while (last.endsWith(QLatin1Char('.')) || last.endsWith(QLatin1Char(' ')))
        last.chop(1);
    while (last.startsWith(QLatin1Char('.')))
        last.remove(0, 1);
    // The whole name must match, so "con.txt" and "COM1" are refused while "console.txt" passes.
    // The test comes after the trimming, so "nul." is caught as well.
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(last).hasMatch())
        return {};
    return last;
}
