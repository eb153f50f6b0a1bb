#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/super_tag_sounds_entity.h"

#include <QList>
#include <QLocale>
#include <memory>

class TegRepository;

// The super tags with their track counts, in the interface language.
class GetSuperTags : public UseCaseWithParams<QList<SuperTagSoundsEntity>, QLocale>
{
public:
    explicit GetSuperTags(std::shared_ptr<TegRepository> repository);
    QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> call(QLocale params) override;

private:
    std::shared_ptr<TegRepository> m_repository;
};
