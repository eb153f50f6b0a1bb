#include "feature/data/datasourses/license_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/app_settings.h"
#include "core/platform/download_job.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/datasourses/reply_status.h"

#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>

QString LicenseRemoteDataSourceImpl::systemDownloadsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

LicenseRemoteDataSourceImpl::LicenseRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                         QString basePath,
                                                         DownloadsFolder downloads)
    : RemoteDataSource(std::move(client), std::move(basePath))
    , m_downloads(std::move(downloads)) {}

QCoro::Task<QString>
LicenseRemoteDataSourceImpl::exportLicenseBundle(QList<int> ids, std::optional<int> setId,
                                                 std::optional<QString> directory) {
    QJsonArray idArray;
    for (int id : ids)
        idArray.append(id);
    QByteArray body = setId ? orderedJsonObject({{QStringLiteral("ids"), idArray},
                                                 {QStringLiteral("set_id"), *setId}})
                            : orderedJsonObject({{QStringLiteral("ids"), idArray}});

    // The name is ours, never the server's, so nothing from the reply reaches the path. The
    // archive streams to disk and takes its name once it arrived whole; an earlier archive
    // stays, and this one gets the next free name.
    DownloadJob::Request request;
    request.http = HttpRequest{"POST", url(QStringLiteral("/export/bundle")), jsonHeaders(),
                               std::move(body), nullptr};
    request.ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::licenceBundle);
    request.keepOthers = true;
    request.via = &client();
    request.acceptHead = [](const StreamedResponse &response) {
        // Only a redirect means "signed out" here; a 403 is an ordinary failure.
        HttpReply head;
        head.status = response.statusCode();
        ReplyStatus{200, 302, true}.check(head);
    };
    request.pathFromHead = [this, directory](const StreamedResponse &) -> QString {
        const QString folder = resolveDirectory(directory, m_downloads);
        // A fresh account may have no Downloads folder yet; the save fails with its own
        // message when the folder cannot be made.
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + QLatin1String(kBundleFileName);
    };
    DownloadJob job(std::move(request));
    auto saving = job.run();
    const QString saved = co_await std::move(saving);
    co_return saved;
}

QString LicenseRemoteDataSourceImpl::resolveDirectory(const std::optional<QString> &directory,
                                                      const DownloadsFolder &downloads) {
    if (directory && !directory->isEmpty() && *directory != QLatin1String("null"))
        return *directory;
    const QString folder = downloads ? downloads() : QString();
    if (folder.isEmpty())
        throw ServerException(QStringLiteral("Cannot resolve downloads directory"));
    // A fresh account may not have its Downloads folder yet.
    QDir().mkpath(folder);
    return folder;
}
