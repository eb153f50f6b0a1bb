#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class GuardedHttpClient;
class StreamedResponse;

// The server-sent-event connection of the signed-in user; through it the service sees the
// user as connected. At most one exists per process. It is opened once per sign-in: the
// first error (a refused or failed connection, or a stream that ends) closes it for good,
// and it stays the process-wide instance, closed, until logout calls close().
//
// Besides the "login" header naming the user, the request carries the session cookie: the
// login name alone proves nothing, and the service authenticates the stream by the cookie.
class Sse : public QObject {
    Q_OBJECT
public:
    // Past these the peer is taken as broken and the connection is dropped.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;
    static constexpr qsizetype kMaxEventBytes = 1024 * 1024;
    // The most of the stream handled in one turn of the event loop.
    static constexpr qsizetype kFeedSliceBytes = 16 * 1024;

    // The existing instance if there is one (open or not); otherwise opens a new connection
    // to `url` for `login`, authenticated by `sessionCookie`.
    static Sse *open(const QUrl &url, const QString &login, const QString &sessionCookie);
    // The process-wide instance, or none.
    static Sse *instance();

    ~Sse() override;

    bool isOpen() const { return m_open; }
    const QString &login() const { return m_login; }

    // Closes the connection and forgets the instance (deleted later).
    void close();

Q_SIGNALS:
    // The data of each event of type "message".
    void message(const QString &data);
    // The connection ended: an error, the end of the stream, or close().
    void closed();

private:
    Sse(QUrl url, QString login, QString sessionCookie);
    QCoro::Task<void> run();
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
    bool m_closeRequested = false;
    QByteArray m_buffer;
    bool m_skipLeadingLf = false;
    QByteArray m_eventType;
    QByteArray m_data;
};
