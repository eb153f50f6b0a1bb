#pragma once

// Counts events per key (a client address) in a sliding window and refuses them past a
// limit. Memory stays bounded: keys whose events have all left the window are dropped.
// Main thread only.

#include <QDateTime>
#include <QHash>
#include <QList>

#include <deque>

template <typename Key>
class RateLimiter {
public:
    RateLimiter(int limit, qint64 windowMs)
        : m_limit(limit)
        , m_windowMs(windowMs) {}

    void setLimit(int limit) { m_limit = limit; }

    // Records the event and answers true when it is within the limit; a refused event is
    // not recorded, so a client that waits gets through again.
    bool allow(const Key &key, qint64 nowMs = QDateTime::currentMSecsSinceEpoch()) {
        if (m_limit <= 0)
            return true;
        if (++m_calls % 1024 == 0)
            prune(nowMs);
        std::deque<qint64> &times = m_events[key];
        while (!times.empty() && times.front() <= nowMs - m_windowMs)
            times.pop_front();
        if (qsizetype(times.size()) >= m_limit)
            return false;
        times.push_back(nowMs);
        return true;
    }

private:
    void prune(qint64 nowMs) {
        for (auto it = m_events.begin(); it != m_events.end();) {
            if (it.value().empty() || it.value().back() <= nowMs - m_windowMs)
                it = m_events.erase(it);
            else
                ++it;
        }
    }

    int m_limit;
    qint64 m_windowMs;
    quint64 m_calls = 0;
    QHash<Key, std::deque<qint64>> m_events;
};
