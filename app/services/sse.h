#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class GuardedHttpClient;

// The server-sent-event connection of the signed-in user; through it the service sees the
// user as connected. At most one exists per process. It is opened once per sign-in: the
// first error (a failed connection or a stream that ends) closes it for good, and it stays
// the process-wide instance, closed, until logout calls close().
class Sse : public QObject
{
    Q_OBJECT
public:
    // The existing instance if there is one (open or not); otherwise opens a new connection
    // to `url` for `login`, authenticated by `sessionCookie`.
    static Sse *connect(const QUrl &url, const QString &login, const QString &sessionCookie);
    static Sse *instance();

    ~Sse() override;

    bool isOpen() const { return m_open; }
    const QString &login() const { return m_login; }

    // Closes the connection and forgets the instance (deleted later).
    void close();

Q_SIGNALS:
    // The data of each event of type "message".
    void message(const QString &data);
    // The connection ended (error, end of stream or close()).
    void closed();

private:
    Sse(QUrl url, QString login, QString sessionCookie);
    QCoro::Task<void> run();
    void handleLine(const QByteArray &line);
    void dispatchEvent();
    void shutDown();

    QUrl m_url;
    QString m_login;
    QString m_sessionCookie;
    std::unique_ptr<GuardedHttpClient> m_client;
    bool m_open = false;
    bool m_closing = false;
    QByteArray m_buffer;
    QByteArray m_eventType;
    QByteArray m_data;
    bool m_hasData = false;
};
