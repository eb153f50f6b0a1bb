/*
 * Keeps a process-wide set of ids: shouldCount() tests and records in one step, alreadyCounted()
 * only looks, and forget() takes a record back.
 */
#include "core/services/download_stats_guard.h"

DownloadStatsGuard &DownloadStatsGuard::instance()
{
    static DownloadStatsGuard guard;
    return guard;
}

bool DownloadStatsGuard::alreadyCounted(int id) const
{
    return id != 0 && m_counted.contains(id);
}

bool DownloadStatsGuard::shouldCount(int id)
{
    if (id == 0)
        return true;
    if (m_counted.contains(id))
        return false;
    m_counted.insert(id);
    return true;
}

void DownloadStatsGuard::forget(int id)
{
    m_counted.remove(id);
}
