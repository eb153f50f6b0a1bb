#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/title_counts.h"

#include <QLocale>
#include <memory>

class TegRepository;

// Track counts by super-tag title, in the interface language.
class GetSuperTagsCount : public UseCaseWithParams<TitleCounts, QLocale>
{
public:
    explicit GetSuperTagsCount(std::shared_ptr<TegRepository> repository);
    QCoro::Task<Outcome<TitleCounts>> call(QLocale params) override;

private:
    std::shared_ptr<TegRepository> m_repository;
};
