#pragma once

// Starts the reference service (korvalune-service) for a test: a fresh database and
// media folder in a temporary directory, a small synthetic catalogue, a known user, the
// service in test mode on a free loopback port, and helpers for its test endpoints
// (fault injector, outbox, session expiry, notifications). One instance per test case
// or test class; the process and its files go away with the object.
//
// The synthetic catalogue (seed-test) always holds these, whatever the track count:
// - tracks "Test Track 01" … "Test Track NN", ids 1…NN in that order; every fifth is a
//   sound effect (kind 2), the others music (kind 1);
// - tag "фортепиано"/"piano"/"Klavier" on tracks 1–20, "струнные"/"strings"/"Streicher"
//   on 1–21, "барабаны"/"drums"/"Schlagzeug" on the last 19, all under the super tag
//   "Инструменты"/"Instruments"; "дождь"/"rain" on track 7 only;
// - moods "Спокойное"/"Calm" on odd tracks, "Мрачное"/"Dark" on even ones;
// - genres "Эмбиент"/"Ambient" on 1–10, "Рок"/"Rock" on the rest;
// - collection "Тестовая подборка"/"Test Collection" with tracks 1–5;
// - libraries "Test Library" (tracks 1–30, stems allowed) and "Test FX Library"
//   (the rest, stems not allowed);
// - descriptions: track 7 "Gentle rain on a window with a soft piano", track 12
//   "Thunderstorm drums for an action chase" (also in Russian and German).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QProcess;
class QTemporaryDir;

class ReferenceService {
public:
    static constexpr int kDefaultTracks = 45;
    static constexpr int kPianoTracks = 20;
    static constexpr int kStringsTracks = 21;
    static constexpr int kDrumsTracks = 19;

    struct Options {
        bool testMode = true;
        int tracks = kDefaultTracks;
        QStringList extraServeArguments; // e.g. {"--engine-dir", dir, "--session-ttl", "60"}
    };

    struct Reply {
        int status = 0; // 0 when no HTTP answer arrived
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QList<QNetworkReply::RawHeaderPair> headers;
        QByteArray header(const QByteArray &name) const;
    };

    ReferenceService();
    explicit ReferenceService(Options options);
    ~ReferenceService();
    ReferenceService(const ReferenceService &) = delete;
    ReferenceService &operator=(const ReferenceService &) = delete;

    // Seeds and starts the service; false with errorString() when anything failed.
    bool start();
    void stop();
    // After stop(): the same database and media served again on the same port, as a service
    // that restarted.
    bool serveAgain();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    QUrl baseUrl() const;      // http://127.0.0.1:<port>/
    QUrl webSocketUrl() const; // ws://127.0.0.1:<port>/
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString dataDir() const;
    QString databasePath() const;
    QString mediaDir() const;
    static QString binaryPath();

    // A blocking request relative to baseUrl(); redirects are not followed.
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;
    // The session cookie ("name=value") of a fresh login, or empty on failure.
    QByteArray login() const { return login(m_user, m_password); }
    QByteArray login(const QString &user, const QString &password) const;

    // Fault injector rules (the service's POST /__test/faults): a JSON object with
    //   "path" (required; "*" matches any text, "/" included), "method" (default any),
    //   "times" (how many requests it applies to, default 1, 0 for every one),
    //   and what to do with the answer:
    //   "status" + "body" + "content_type": answer this instead of the real one (e.g. 500);
    //   "cut_after": N — send the head (with the full Content-Length) and only N body bytes,
    //                then close;
    //   "no_length": true — send the answer without Content-Length, its end marked only by
    //                closing the connection;
    //   "delay_ms": answer this much later; "close": true — drop the connection unanswered.
    // Kinds combine, e.g. {"path": "/v1/soundtrack/*/load", "no_length": true, "cut_after": 100}.
    // The abuse limits of the service are lifted for every instance (see start()); a test
    // that checks one passes it again in Options::extraServeArguments.
    bool addFault(const QJsonObject &rule) const;
    bool clearFaults() const;
    // Codes sent by e-mail or phone, oldest first.
    QJsonArray outbox() const;
    bool expireSessions(const QString &login) const;
    bool notify(const QString &login, const QString &title, const QString &body) const;
    // Runs a maintenance command of the binary on this instance's database and media.
    int runCommand(const QStringList &arguments, QByteArray *output = nullptr) const;

private:
    bool serve(quint16 port);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_user = QStringLiteral("tester");
    QString m_password;
    quint16 m_port = 0;
    quint16 m_lastPort = 0;
    QString m_error;
};
