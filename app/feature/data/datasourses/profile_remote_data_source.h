#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/data/models/profile_model.h"

#include <QCoroTask>
#include <QString>

// The signed-in user's profile ("v1/profile"): read it, and save the four personal fields.
class ProfileRemoteDataSource {
public:
    virtual ~ProfileRemoteDataSource() = default;
    // 403 opens the login dialog and throws DeniedException; any other refusal throws
    // ServerException.
    virtual QCoro::Task<ProfileModel> getProfile() = 0;
    // 302 throws DeniedException without opening the login dialog.
    virtual QCoro::Task<void> updateProfile(QString firstName, QString lastName, QString email,
                                            QString phone) = 0;
};

class ProfileRemoteDataSourceImpl : public ProfileRemoteDataSource, private RemoteDataSource {
public:
    explicit ProfileRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                         QString basePath = QStringLiteral("v1/profile"));

    QCoro::Task<ProfileModel> getProfile() override;
    QCoro::Task<void> updateProfile(QString firstName, QString lastName, QString email,
                                    QString phone) override;
};
