/*
 * Fetches the title list from the sound repository and returns it, or the failure, without
 * filtering or sorting.
 */
#include "feature/domain/usecases/sound/get_sounds_titles.h"

#include "feature/domain/repositories/sound_repository.h"

GetSoundsTitles::GetSoundsTitles(std::shared_ptr<SoundRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QStringList>> GetSoundsTitles::call()
{
    auto operation = m_repository->getAllSoundsTitles();
    co_return co_await std::move(operation);
}
