/*
 * Fetches the moods with their counters and reduces them to counts keyed by title.
 */
#include "feature/domain/usecases/teg/get_count_moods.h"

#include "feature/domain/repositories/teg_repository.h"

GetCountMoods::GetCountMoods(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<TitleCounts>> GetCountMoods::call()
{
    auto operation = m_repository->getCountMoods();
    const auto outcome = co_await std::move(operation);
    // The failure has to be taken out and returned by itself, since the two outcomes hold
    // different value types.
    if (outcome.isFailure())
        co_return outcome.failure();
    TitleCounts counts;
    for (const MoodsSoundsEntity &mood : outcome.value())
        counts.insert(mood.mood.title, mood.counter);
    co_return counts;
}
