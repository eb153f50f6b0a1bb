#pragma once

#include <QSet>

// Remembers, for this run only, which audio files' downloads were already reported, so a
// track dragged out or downloaded again is not counted twice. Id 0 (a track without an
// audio file) is never remembered. One instance per process, on the interface thread.
class DownloadStatsGuard
{
public:
    static DownloadStatsGuard &instance();

    bool alreadyCounted(int id) const;
    // Remembers the id and answers whether it is new; always true for 0.
    bool shouldCount(int id);
    // Lets the id be counted again, after a report that did not get through.
    void forget(int id);

    void resetForTests() { m_counted.clear(); }

private:
    QSet<int> m_counted;
};
