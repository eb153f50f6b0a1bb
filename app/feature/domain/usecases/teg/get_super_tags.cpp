/*
 * Passes the locale to the repository and returns the super tags it yields, with their order and
 * titles untouched.
 */
#include "feature/domain/usecases/teg/get_super_tags.h"

#include "feature/domain/repositories/teg_repository.h"

GetSuperTags::GetSuperTags(std::shared_ptr<TegRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> GetSuperTags::call(QLocale params)
{
    auto operation = m_repository->getSuperTags(std::move(params));
    co_return co_await std::move(operation);
}
