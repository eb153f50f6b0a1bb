#pragma once

// Every endpoint of the Service API: sessions and accounts, the catalogue, streaming,
// the user's lists, licences and RAO reports, profile, notifications and the event
// stream, the phone-confirmation websocket, the engine download and, in test mode, the
// helpers tests use. Owned by the serve command; main thread only.

#include "catalogue.h"
#include "http_server.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QTcpSocket;

class ServiceApi : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString mediaDir;
        bool testMode = false;
        QString engineDir;
        QString engineKeyPath;
        qint64 sessionTtlSeconds = 30ll * 24 * 3600;
        int keepAliveMs = 15000;
        int pollMs = 1000;
        qint64 maxBodyBytes = 1 << 20;
    };

    ServiceApi(Options options, QObject *parent = nullptr);

    bool start(QString *error);
    quint16 listen(const QHostAddress &address, quint16 port);

private:
    enum class SessionState { Valid, Expired, Unknown };
    struct Auth {
        SessionState state = SessionState::Unknown;
        qint64 userId = 0;
        QString login;
        QByteArray sessionHash;
    };
    using UserHandler =
        std::function<HttpResponse(const HttpRequest &, const QStringList &, const Auth &)>;

    Auth authenticate(const QByteArray &sessionValue) const;
    Auth authenticate(const HttpRequest &request) const;
    // Registers a route that answers `refusal` (302 or 403) when the session is not live.
    void userRoute(const QByteArray &method, const QString &pattern, int refusal,
                   UserHandler handler);
    static HttpResponse refuse(int status);

    void registerAccountRoutes();
    void registerCatalogueRoutes();
    void registerSoundtrackRoutes();
    void registerListRoutes();
    void registerLicenceRoutes();
    void registerProfileRoutes();
    void registerNotificationRoutes();
    void registerEngineRoutes();
    void registerTestRoutes();

    HttpResponse search(const HttpRequest &request, const Auth &auth);
    HttpResponse fileResponse(const HttpRequest &request, int soundtrackId);
    QJsonArray tracksJson(const QList<QPair<int, qint64>> &tracksWithTimes, bool withExp) const;
    QJsonArray setsJson(qint64 userId) const;
    QJsonObject generationJson(qint64 id) const;
    void startRaoJob(qint64 generationId);
    QString newSession(qint64 userId);
    QString resolveMediaPath(const QString &relative) const;
    QByteArray streamSignature(int soundtrackId, qint64 expires) const;

    void acceptWebSockets();
    void poll();
    void sendKeepAlive();
    void openEventStream(QTcpSocket *socket, qint64 userId);

    Options m_options;
    ServiceHttpServer m_http;
    Catalogue m_catalogue;
    QString m_catalogueRevision;
    QByteArray m_streamKey;
    QString m_publicBase;
    qint64 m_lastNotificationId = 0;
    QMultiHash<qint64, QPointer<QTcpSocket>> m_eventStreams;
    QTimer m_pollTimer;
    QTimer m_keepAliveTimer;
    struct SignatureCache {
        QString path;
        qint64 size = -1;
        qint64 modified = 0;
        QByteArray signature;
    } m_engineSignature;
};
