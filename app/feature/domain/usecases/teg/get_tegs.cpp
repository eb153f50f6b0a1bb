/*
 * Forwards a request for the tag list in a given locale to the repository and returns its outcome
 * unchanged.
 */
#include "feature/domain/usecases/teg/get_tegs.h"

#include "feature/domain/repositories/teg_repository.h"

GetTegs::GetTegs(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QList<TagsSoundsEntity>>> GetTegs::call(QLocale params)
{
    auto operation = m_repository->getCountTegs(std::move(params));
    co_return co_await std::move(operation);
}
