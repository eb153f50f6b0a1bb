/*
 * Declares a parameterless use case that resolves to TitleCounts, a flatter form than the
 * repository's mood entities, or to a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/title_counts.h"

#include <QLocale>
#include <memory>

class TegRepository;

// Track counts by mood title.
class GetCountMoods : public UseCase<TitleCounts>
{
public:
    explicit GetCountMoods(std::shared_ptr<TegRepository> repository);
    QCoro::Task<Outcome<TitleCounts>> call() override;

private:
    std::shared_ptr<TegRepository> m_repository;
};
