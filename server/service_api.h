#pragma once

// The reference Service API put together: the HTTP front, the shared context and one group
// of routes per resource (accounts, profile, catalogue, media, the user's lists, licences
// and RAO reports, notifications, the stem engine, and in test mode the test helpers).
// Also watches the store for a new catalogue revision. Owned by the serve command; main
// thread only.

#include "service_options.h"

#include <QObject>
#include <QTimer>

#include <memory>

class AccountRoutes;
class CatalogueRoutes;
class EngineRoutes;
class LicenceRoutes;
class MediaRoutes;
class NotificationRoutes;
class ProfileRoutes;
class ServiceHttpServer;
class UserListRoutes;
struct ServiceContext;

class ServiceApi : public QObject {
    Q_OBJECT
public:
    using Options = ServiceOptions;

    // The database is open before the service is made.
    explicit ServiceApi(Options options, QObject *parent = nullptr);
    ~ServiceApi() override;

    bool start(QString *error);
    quint16 listen(const QHostAddress &address, quint16 port);

private:
    void poll();

    std::unique_ptr<ServiceHttpServer> m_http;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<AccountRoutes> m_accounts;
    std::unique_ptr<ProfileRoutes> m_profile;
    std::unique_ptr<CatalogueRoutes> m_catalogue;
    std::unique_ptr<MediaRoutes> m_media;
    std::unique_ptr<UserListRoutes> m_lists;
    std::unique_ptr<LicenceRoutes> m_licences;
    std::unique_ptr<NotificationRoutes> m_notifications;
    std::unique_ptr<EngineRoutes> m_engine;
    QString m_catalogueRevision;
    QTimer m_pollTimer;
};
