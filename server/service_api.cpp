/*
 * Assembles the service and drives its periodic work. The constructor sets up the HTTP server,
 * builds the shared context on it and gives that context to each route group; start() then loads
 * the catalogue and begins polling, and listen() binds the port. Each poll pushes new
 * notifications and reloads the catalogue when its stored revision has changed.
 */
#include "service_api.h"

#include "account_routes.h"
#include "catalogue_routes.h"
#include "engine_routes.h"
#include "licence_routes.h"
#include "media_routes.h"
#include "notification_routes.h"
#include "profile_routes.h"
#include "service_context.h"
#include "service_store.h"
#include "test_routes.h"
#include "user_list_routes.h"

#include <QDir>
#include <QFileInfo>

QString ServiceContext::resolveMediaPath(const QString &relative) const {
    const QString root = QFileInfo(options.mediaDir).canonicalFilePath();
    // canonicalFilePath() resolves ".." and symbolic links and is empty for a file that does not
    // exist. The slash added to the root in the check below stops "/media2/a" from passing as
    // inside "/media".
    const QString full = QFileInfo(QDir(root).filePath(relative)).canonicalFilePath();
    if (root.isEmpty() || full.isEmpty() || !full.startsWith(root + u'/'))
        return {};
    return full;
}

ServiceApi::ServiceApi(Options options, QObject *parent)
    : QObject(parent)
    , m_http(std::make_unique<ServiceHttpServer>()) {
    // The options are read here before they are moved into the context; after that only c.options
    // may be used.
    m_http->setLimits(options.http);
    m_http->setTestMode(options.testMode);
    m_http->setRequestLog(options.logRequests);
    m_context = std::make_unique<ServiceContext>(std::move(options), *m_http);
    ServiceContext &c = *m_context;
    m_accounts = std::make_unique<AccountRoutes>(c);
    m_profile = std::make_unique<ProfileRoutes>(c);
    m_catalogue = std::make_unique<CatalogueRoutes>(c);
    m_media = std::make_unique<MediaRoutes>(c);
    m_lists = std::make_unique<UserListRoutes>(c);
    m_licences = std::make_unique<LicenceRoutes>(c);
    m_notifications = std::make_unique<NotificationRoutes>(c);
    m_engine = std::make_unique<EngineRoutes>(c);
    if (c.options.testMode)
        addTestRoutes(c.routes);
    connect(&m_pollTimer, &QTimer::timeout, this, &ServiceApi::poll);
}

// Defined here, where the route types are complete. Members die in reverse order: the route groups
// first, then the context they refer to, then the server the context refers to.
ServiceApi::~ServiceApi() = default;

bool ServiceApi::start(QString *error) {
    // Read before loading, so a change that lands during the load shows up as a new revision at
    // the next poll.
    m_catalogueRevision = store::meta(QStringLiteral("catalogue_rev"));
    if (!m_context->catalogue.load()) {
        *error = QStringLiteral("cannot load the catalogue");
        return false;
    }
    // This also creates the media folder itself if needed; without that folder resolveMediaPath()
    // answers empty for every path.
    QDir(m_context->options.mediaDir).mkpath(QStringLiteral("rao"));
    // Reports left half-done by a stopped service are finished now.
    m_licences->resumePendingReports();
    m_pollTimer.start(m_context->options.pollMs);
    return true;
}

quint16 ServiceApi::listen(const QHostAddress &address, quint16 port) {
    const quint16 bound = m_http->listenOn(address, port);
    // Uses the port actually bound, not the one asked for; 0 means the bind failed and leaves
    // publicBase as it was.
    if (bound)
        m_context->publicBase = QStringLiteral("http://%1:%2/").arg(address.toString()).arg(bound);
    return bound;
}

void ServiceApi::poll() {
    m_notifications->pushNew();
    const QString revision = store::meta(QStringLiteral("catalogue_rev"));
    if (revision != m_catalogueRevision) {
        m_catalogueRevision = revision;
        m_context->catalogue.load();
    }
}
