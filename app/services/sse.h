#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

class GuardedHttpClient;
class StreamedResponse;

// The server-sent-event connection of the signed-in user; through it the service sees the
// user as connected and pushes the user's new notifications. At most one exists per process.
//
// A stream that drops (the service restarts, the network goes, a stream falls silent past
// kIdleLimitMs) is opened again after a pause that doubles from kFirstRetryMs up to
// kMaxRetryMs, and starts over after a stream that stayed open kStableStreamMs. A refused
// session (401 or 403) is not asked again: it stays refused until a login opens a new
// connection. The instance stays the process-wide one, given up or not, until logout calls
// close().
//
// Besides the "login" header naming the user, the request carries the session cookie: the
// login name alone proves nothing, and the service authenticates the stream by the cookie.
class Sse : public QObject {
    Q_OBJECT
public:
    // Past these the peer is taken as broken and the connection is dropped.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;
    static constexpr qsizetype kMaxEventBytes = 1024 * 1024;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kMaxRetryMs = 30000;
    // The service writes a keep-alive comment every 15 s; three missed ones mean a connection
    // that died without a word (a network that went away takes no socket down with it).
    static constexpr int kIdleLimitMs = 45000;
    // A stream that lasted this long was a working one: after it drops, the pauses start over.
    static constexpr int kStableStreamMs = 10000;
    // The most of the stream handled in one turn of the event loop.
    static constexpr qsizetype kFeedSliceBytes = 16 * 1024;

    // The existing instance if there is one (open or not); otherwise opens a new connection
    // to `url` for `login`, authenticated by `sessionCookie`.
    static Sse *open(const QUrl &url, const QString &login, const QString &sessionCookie);
    // The process-wide instance, or none.
    static Sse *instance();

    ~Sse() override;

    // Until the session is refused or close() is called; a dropped stream being opened
    // again still counts as open.
    bool isOpen() const { return m_open; }
    // Whether a stream is established right now.
    bool isConnected() const { return m_connected; }
    const QString &login() const { return m_login; }
    // The session the next connection is made with (a refreshed session replaces the old).
    void setSessionCookie(const QString &sessionCookie) { m_sessionCookie = sessionCookie; }

    // Closes the connection and forgets the instance (deleted later).
    void close();

Q_SIGNALS:
    // The data of each event of type "message".
    void message(const QString &data);
    // A stream was established (again); what was sent while none was is not replayed.
    void connected();
    // An established stream ended; another one is tried after a pause.
    void dropped();
    // The connection was given up (a refused session) or closed.
    void closed();

private:
    Sse(QUrl url, QString login, QString sessionCookie);
    QCoro::Task<void> run();
    enum class Attempt { Dropped, Failed, Refused, Stopped };
    QCoro::Task<Attempt> connectOnce(QString *reason);
    // False once a line or an event grows past its cap.
    bool feed(const QByteArray &chunk);
    void handleLine(QByteArray line);
    void dispatchEvent();
    void markClosed(const QString &reason);

    QUrl m_url;
    QString m_login;
    QString m_sessionCookie;
    // Shared with the running request, which may outlive this object by a moment.
    std::shared_ptr<GuardedHttpClient> m_client;
    StreamedResponse *m_response = nullptr;
    bool m_open = false;
    bool m_connected = false;
    bool m_closeRequested = false;
    bool m_idleExpired = false;
    QTimer *m_idle = nullptr;
    QElapsedTimer m_streamTime;
    qint64 m_lastStreamMs = 0;
    QByteArray m_buffer;
    bool m_skipLeadingLf = false;
    QByteArray m_eventType;
    QByteArray m_data;
};
