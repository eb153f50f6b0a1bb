/*
 * Requests the download history from the repository and returns the list or failure unchanged.
 */
#include "feature/domain/usecases/sound/get_downloaded_sounds_history.h"

#include "feature/domain/repositories/sound_repository.h"

GetDownloadedSoundsHistory::GetDownloadedSoundsHistory(
    std::shared_ptr<SoundRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QList<SoundEntity>>> GetDownloadedSoundsHistory::call()
{
    // The named task lives in this coroutine's frame while the await is suspended.
    auto operation = m_repository->getSoundsDownloadsHistory();
    co_return co_await std::move(operation);
}
