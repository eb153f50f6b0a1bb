/*
 * Moves the typed text and the locale out of the params into the repository call and returns its
 * outcome unchanged.
 */
#include "feature/domain/usecases/teg/suggest_tags.h"

#include "feature/domain/repositories/teg_repository.h"

SuggestTags::SuggestTags(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QList<TagSuggestionEntity>>> SuggestTags::call(SuggestParams params)
{
    auto operation = m_repository->suggestTags(std::move(params.text), std::move(params.locale));
    co_return co_await std::move(operation);
}
