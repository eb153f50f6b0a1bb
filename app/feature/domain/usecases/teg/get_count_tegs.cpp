/*
 * Requests the tags for a locale and flattens the entities into counts keyed by title.
 */
#include "feature/domain/usecases/teg/get_count_tegs.h"

#include "feature/domain/repositories/teg_repository.h"

GetCountTegs::GetCountTegs(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<TitleCounts>> GetCountTegs::call(QLocale params)
{
    auto operation = m_repository->getCountTegs(std::move(params));
    const auto outcome = co_await std::move(operation);
    if (outcome.isFailure())
        co_return outcome.failure();
    TitleCounts counts;
    // The key is the nested title text: a tag titled "piano" with counter 12 is inserted as
    // "piano", 12.
    for (const TagsSoundsEntity &tag : outcome.value())
        counts.insert(tag.title.title, tag.counter);
    co_return counts;
}
