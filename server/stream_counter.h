#pragma once

// Counts each user's open event streams and websockets against a cap; a stream leaves the
// count when its object is destroyed. Main thread only.

#include <QHash>
#include <QObject>

class StreamCounter : public QObject {
public:
    explicit StreamCounter(int capPerUser, QObject *parent = nullptr)
        : QObject(parent)
        , m_cap(capPerUser) {}

    bool allowed(qint64 userId) const { return m_cap <= 0 || m_open.value(userId) < m_cap; }

    void opened(qint64 userId, QObject *stream) {
        ++m_open[userId];
        connect(stream, &QObject::destroyed, this, [this, userId] {
            auto it = m_open.find(userId);
            if (it != m_open.end() && --it.value() <= 0)
                m_open.erase(it);
        });
    }

private:
    int m_cap;
    QHash<qint64, int> m_open;
};
