#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/data/models/notification_model.h"

#include <QList>

// The messages the service keeps for the user ("v1/notifications").
class NotificationRemoteDataSource {
public:
    virtual ~NotificationRemoteDataSource() = default;
    // The pending notifications, oldest first; empty on any status but 200 or a null body.
    virtual QCoro::Task<QList<NotificationModel>> fetchPending() = 0;
    // Acknowledges one; the answer is not looked at.
    virtual QCoro::Task<void> dismiss(int id) = 0;
};

class NotificationRemoteDataSourceImpl : public NotificationRemoteDataSource,
                                         private RemoteDataSource {
public:
    explicit NotificationRemoteDataSourceImpl(
        std::shared_ptr<GuardedHttpClient> client,
        QString basePath = QStringLiteral("v1/notifications"));

    QCoro::Task<QList<NotificationModel>> fetchPending() override;
    QCoro::Task<void> dismiss(int id) override;
};
