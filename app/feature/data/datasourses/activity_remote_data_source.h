#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/activity_entity.h"

// The user's activity record ("v1/activity"): what was listened to and searched for.
class ActivityRemoteDataSource {
public:
    virtual ~ActivityRemoteDataSource() = default;
    // JSON null: NoFoundException.
    virtual QCoro::Task<ActivityEntity> get() = 0;
    // Reports that the user started the track; only 201 (created) is a success.
    virtual QCoro::Task<void> listen(int id) = 0;
};

class ActivityRemoteDataSourceImpl : public ActivityRemoteDataSource, private RemoteDataSource {
public:
    ActivityRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                 QString basePath = QStringLiteral("v1/activity"));

    QCoro::Task<ActivityEntity> get() override;
    QCoro::Task<void> listen(int id) override;
};
