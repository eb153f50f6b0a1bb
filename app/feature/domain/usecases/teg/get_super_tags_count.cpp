/*
 * Fetches the super tags for a locale, wraps the request in failure mapping, and flattens the
 * result into counts keyed by title.
 */
#include "feature/domain/usecases/teg/get_super_tags_count.h"

#include "core/error/failure_mapping.h"
#include "feature/domain/repositories/teg_repository.h"

GetSuperTagsCount::GetSuperTagsCount(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<TitleCounts>> GetSuperTagsCount::call(QLocale params)
{
    // The repository already maps these kinds; this guards any repository that lets one by.
    auto operation = m_repository->getSuperTags(std::move(params));
    auto mapped = mapFailures(MapRule::WithNoFound, std::move(operation));
    const auto outcome = co_await std::move(mapped);
    // Two layers are checked in turn: the outer outcome comes from mapFailures, and its value is
    // the repository's own outcome.
    if (outcome.isFailure())
        co_return outcome.failure();
    // This is read until the loop ends, so outcome has to stay a named local.
    const auto &inner = outcome.value();
    if (inner.isFailure())
        co_return inner.failure();
    TitleCounts counts;
    for (const SuperTagSoundsEntity &tag : inner.value())
        counts.insert(tag.tag.title, tag.counter);
    co_return counts;
}
