#pragma once

// Every endpoint of the Service API: sessions and accounts, the catalogue, streaming,
// the user's lists, licences and RAO reports, profile, notifications and the event
// stream, the phone-confirmation websocket, the engine download and, in test mode, the
// helpers tests use. Owned by the serve command; main thread only.

#include "catalogue.h"
#include "http_server.h"
#include "rate_limiter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <optional>

class QTcpSocket;

class ServiceApi : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString mediaDir;
        bool testMode = false;
        // One line per request on standard output: method, path, status.
        bool logRequests = false;
        QString engineDir;
        QString engineKeyPath;
        qint64 sessionTtlSeconds = 30ll * 24 * 3600;
        int keepAliveMs = 15000;
        int pollMs = 1000;
        HttpLimits http;
        // Abuse limits; 0 switches one off. Counts are per client address unless named.
        struct Limits {
            int loginPerMinute = 20;
            int signupPerHour = 10;
            int recoveryPerHour = 30;        // code requests and wrong codes
            int recoveryCodesPerAccount = 10; // wrong codes per account in 24 hours
            int pinPerNumber = 5;            // wrong pins per account and number per hour
            int pinPerAccount = 10;          // wrong pins per account in 24 hours
            int errorReportsPerMinute = 10;
            qint64 errorReportBytes = 64ll << 20; // all stored reports together
            int streamsPerUser = 8;               // event streams and websockets
            int hashQueue = 64;                   // password checks waiting for a worker
        } limits;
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
    // Runs `work` (a password hash) on the hashing pool and answers with `then(result)` on
    // the main thread; 503 when too many are waiting already.
    template <typename T>
    HttpResponse afterHashing(std::function<T()> work, std::function<HttpResponse(T)> then);
    HttpResponse tooManyRequests(int retryAfterSeconds) const;
    bool streamAllowed(qint64 userId) const;
    void streamOpened(qint64 userId, QObject *stream);
    void storeClientError(const HttpRequest &request, const QJsonObject &body, HttpResponse *out);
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
    QHash<qint64, int> m_streamsPerUser;
    QThreadPool m_hashPool;
    int m_hashesWaiting = 0;
    RateLimiter<QHostAddress> m_loginLimiter;
    RateLimiter<QHostAddress> m_signupLimiter;
    RateLimiter<QHostAddress> m_errorReportLimiter;
    qint64 m_errorReportBytes = 0;
    QTimer m_pollTimer;
    QTimer m_keepAliveTimer;
    struct SignatureCache {
        QString path;
        qint64 size = -1;
        qint64 modified = 0;
        QByteArray signature;
    } m_engineSignature;
};
