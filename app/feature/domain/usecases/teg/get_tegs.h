#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/tags_sounds_entity.h"

#include <QList>
#include <QLocale>
#include <memory>

class TegRepository;

// Every tag with its track count, in the interface language.
class GetTegs : public UseCaseWithParams<QList<TagsSoundsEntity>, QLocale>
{
public:
    explicit GetTegs(std::shared_ptr<TegRepository> repository);
    QCoro::Task<Outcome<QList<TagsSoundsEntity>>> call(QLocale params) override;

private:
    std::shared_ptr<TegRepository> m_repository;
};
