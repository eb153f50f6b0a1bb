#pragma once

// Each user's open event streams and websockets: counted against a cap, and closed as soon as
// the session they were opened with no longer holds (a password change or a recovery ended
// it, or it expired). A stream leaves when its object is destroyed. Main thread only.

#include <QByteArray>
#include <QMultiHash>
#include <QObject>
#include <QPointer>

#include <functional>

class StreamCounter : public QObject {
public:
    // Whether the session with this stored hash is still live.
    using SessionCheck = std::function<bool(const QByteArray &sessionHash)>;

    explicit StreamCounter(int capPerUser, QObject *parent = nullptr)
        : QObject(parent)
        , m_cap(capPerUser) {}

    void setSessionCheck(SessionCheck check) { m_sessionLive = std::move(check); }

    bool allowed(qint64 userId) const { return m_cap <= 0 || m_open.count(userId) < m_cap; }

    // `close` ends the stream; the stream's object goes when it has ended.
    void opened(qint64 userId, const QByteArray &sessionHash, QObject *stream,
                std::function<void()> close) {
        m_open.insert(userId, Stream{stream, sessionHash, std::move(close)});
        connect(stream, &QObject::destroyed, this, [this, userId, stream] {
            for (auto it = m_open.find(userId); it != m_open.end() && it.key() == userId;) {
                if (it->object == stream || !it->object)
                    it = m_open.erase(it);
                else
                    ++it;
            }
        });
    }

    // Closes the user's streams whose session has just been revoked.
    void closeRevoked(qint64 userId) {
        QList<std::function<void()>> closers;
        for (auto it = m_open.find(userId); it != m_open.end() && it.key() == userId; ++it)
            if (it->object && !it->closed && !live(it->sessionHash)) {
                it->closed = true;
                closers.append(it->close);
            }
        // Closing may destroy a stream at once, which changes the list walked above.
        for (const auto &close : std::as_const(closers))
            close();
    }

    // The same for every user: catches sessions that expired.
    void closeEnded() {
        QList<qint64> users = m_open.uniqueKeys();
        for (const qint64 user : std::as_const(users))
            closeRevoked(user);
    }

private:
    struct Stream {
        QPointer<QObject> object;
        QByteArray sessionHash;
        std::function<void()> close;
        bool closed = false;
    };

    bool live(const QByteArray &sessionHash) const {
        return !m_sessionLive || m_sessionLive(sessionHash);
    }

    int m_cap;
    QMultiHash<qint64, Stream> m_open;
    SessionCheck m_sessionLive;
};
