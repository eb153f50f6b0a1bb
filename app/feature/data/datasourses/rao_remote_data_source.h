#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "feature/domain/entities/rao_generation_entity.h"

#include <QList>
#include <QString>
#include <optional>

// The user's RAO reports on the service (under "v1/license"). Every call: 302 or 403 raise
// Account's dialogTrigger and throw DeniedException; the download throws NoFoundException on
// 404; any other status but 200 throws ServerException.
class RaoRemoteDataSource {
public:
    virtual ~RaoRemoteDataSource() = default;
    virtual QCoro::Task<QList<RaoGenerationEntity>> getGenerations() = 0;
    virtual QCoro::Task<RaoGenerationEntity> triggerGeneration(int year, int quarter) = 0;
    // Saves the report into `directory` (the Downloads folder when absent) and returns the
    // saved file's path; FileWriteError when it cannot be written.
    virtual QCoro::Task<QString> downloadGeneration(int id, std::optional<QString> directory,
                                                    std::optional<QString> fileName) = 0;
};

class RaoRemoteDataSourceImpl : public RaoRemoteDataSource, private RemoteDataSource {
public:
    RaoRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                            QString basePath = QStringLiteral("v1/license"),
                            LicenseRemoteDataSourceImpl::DownloadsFolder downloads =
                                &LicenseRemoteDataSourceImpl::systemDownloadsFolder);

    QCoro::Task<QList<RaoGenerationEntity>> getGenerations() override;
    QCoro::Task<RaoGenerationEntity> triggerGeneration(int year, int quarter) override;
    QCoro::Task<QString> downloadGeneration(int id, std::optional<QString> directory,
                                            std::optional<QString> fileName) override;

    // The name the report is saved under: the generation's own file name, else the one the
    // content-disposition header gives, else "rao_generation_<id>.xlsx". Both names come from
    // the service, so each is first reduced to a plain file name (plainFileName); one that
    // reduces to nothing counts as absent.
    static QString fileNameFor(int id, const std::optional<QString> &fileName,
                               const QByteArray &contentDisposition);
    // The last path component of `name` with the characters no file name may hold replaced by
    // "_"; empty for ".", "..", a name of dots or spaces only, and the names Windows reserves
    // for devices (CON, NUL, COM1, LPT1, ... with or without an extension).
    static QString plainFileName(const QString &name);

private:
    LicenseRemoteDataSourceImpl::DownloadsFolder m_downloads;
};
