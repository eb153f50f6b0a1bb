#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/search_type.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/usecases/sound/query_params_stats.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

// The catalogue's tracks as outcomes: failures for the data layer's exception kinds.
class SoundRepository
{
public:
    virtual ~SoundRepository() = default;

    // Every exception kind becomes a failure; a track that fails to parse still throws, so
    // the result list can show it as the page's error.
    virtual QCoro::Task<Outcome<QList<SoundEntity>>>
    searchSound(SearchTypePtr search, QList<int> tagIds, int langId, QList<int> libIds,
                QList<int> packIds, QList<int> typeIds) = 0;
    virtual QCoro::Task<Outcome<QStringList>> getAllSoundsTitles() = 0;
    virtual QCoro::Task<Outcome<QList<SoundEntity>>> getSoundsDownloadsHistory() = 0;
    virtual QCoro::Task<VoidOutcome> sendSoundStatistics(QueryParamsStats stats) = 0;
};
