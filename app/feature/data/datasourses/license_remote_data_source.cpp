#include "feature/data/datasourses/license_remote_data_source.h"

#include "core/error/exception.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/data/datasourses/reply_status.h"

#include <QDir>
#include <QJsonArray>
#include <QSaveFile>
#include <QStandardPaths>

FileWriteError::FileWriteError(QString path, QString reason)
    : std::runtime_error(("Cannot write " + path + ": " + reason).toStdString())
    , m_path(std::move(path))
    , m_reason(std::move(reason)) {}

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

    auto pending = send("POST", QStringLiteral("/export/bundle"), std::move(body));
    const HttpReply reply = co_await std::move(pending);
    // Only a redirect means "signed out" here; a 403 is an ordinary failure.
    ReplyStatus{200, 302, true}.check(reply);

    // The name is ours, never the server's, so nothing from the reply reaches the path.
    const QString folder = resolveDirectory(directory, m_downloads);
    // A fresh account may have no Downloads folder yet; the save fails with its own message
    // when the folder cannot be made.
    QDir().mkpath(folder);
    writeFileAtomically(folder + QLatin1Char('/') + QLatin1String(kBundleFileName), reply.body);
    co_return QStringLiteral("success");
}

QString LicenseRemoteDataSourceImpl::resolveDirectory(const std::optional<QString> &directory,
                                                      const DownloadsFolder &downloads) {
    if (directory && !directory->isEmpty() && *directory != QLatin1String("null"))
        return *directory;
    const QString folder = downloads ? downloads() : QString();
    if (folder.isEmpty())
        throw ServerException(QStringLiteral("Cannot resolve downloads directory"));
    return folder;
}

void LicenseRemoteDataSourceImpl::writeFileAtomically(const QString &path,
                                                      const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(path, file.errorString());
    // QSaveFile's commit() reports success after a flush that hit a full disk or a file-size
    // limit, having kept only part of the bytes: check the flush and the size ourselves.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileWriteError(path, reason);
    }
    if (!file.commit())
        throw FileWriteError(path, file.errorString());
}
