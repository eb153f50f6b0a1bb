/*
 * Looks up one soundtrack by unwrapping the id from the params and returns the repository's entity
 * or failure unchanged.
 */
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"

#include "feature/domain/repositories/soundtrack_repository.h"

GetSoundtrack::GetSoundtrack(std::shared_ptr<SoundtrackRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<SoundtrackEntity>> GetSoundtrack::call(IdParams params)
{
    auto operation = m_repository->getSoundtrack(params.id);
    co_return co_await std::move(operation);
}
