/*
 * Awaits the genre list and returns the entities whole, not flattened into title counts as the
 * moods and tags are.
 */
#include "feature/domain/usecases/teg/get_genres.h"

#include "feature/domain/repositories/teg_repository.h"

GetGenres::GetGenres(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QList<GenreSoundsEntity>>> GetGenres::call()
{
    auto operation = m_repository->getGenres();
    co_return co_await std::move(operation);
}
