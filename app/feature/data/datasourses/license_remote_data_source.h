#pragma once

#include "core/error/file_write_error.h"
#include "core/platform/outcome.h"
#include "core/platform/remote_data_source.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Licence documents of the service ("v1/license"): the bundle of licences and music
// references for a list of tracks, saved as one archive in the user's download folder.
class LicenseRemoteDataSource {
public:
    virtual ~LicenseRemoteDataSource() = default;
    // Returns once the archive is saved; DeniedException (302), ServerException, or
    // FileWriteError when the archive cannot be saved.
    virtual QCoro::Task<QString> exportLicenseBundle(QList<int> ids, std::optional<int> setId,
                                                     std::optional<QString> directory) = 0;
};

class LicenseRemoteDataSourceImpl : public LicenseRemoteDataSource, private RemoteDataSource {
public:
    static constexpr const char *kBundleFileName = "license_bundle.zip";

    // The user's Downloads folder, or an empty text when the system knows none.
    using DownloadsFolder = std::function<QString()>;
    static QString systemDownloadsFolder();

    LicenseRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                QString basePath = QStringLiteral("v1/license"),
                                DownloadsFolder downloads = &systemDownloadsFolder);

    QCoro::Task<QString> exportLicenseBundle(QList<int> ids, std::optional<int> setId,
                                             std::optional<QString> directory) override;

    // The folder to save into: the given one unless it is absent, empty or the text "null";
    // else the Downloads folder; else ServerException "Cannot resolve downloads directory".
    static QString resolveDirectory(const std::optional<QString> &directory,
                                    const DownloadsFolder &downloads = &systemDownloadsFolder);

private:
    DownloadsFolder m_downloads;
};
