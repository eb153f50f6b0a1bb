#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/usecases/sound/query_params.h"

#include <QList>
#include <memory>

class SoundRepository;

// One page of a search: the search's own id doubles as the tag filter, kinds without an id
// are left out (they could match nothing).
class SearchSounds : public UseCaseWithParams<QList<SoundEntity>, QueryParams>
{
public:
    explicit SearchSounds(std::shared_ptr<SoundRepository> repository);
    QCoro::Task<Outcome<QList<SoundEntity>>> call(QueryParams params) override;

private:
    std::shared_ptr<SoundRepository> m_repository;
};
