/*
 * Declares a use case that takes one statistic and resolves to success without a value, or to a
 * failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/usecases/sound/query_params_stats.h"

#include <QString>
#include <memory>

// Enough here, as std::shared_ptr accepts an incomplete type.
class SoundRepository;

// Reports one listen or download of an audio file.
class SendSoundStatistics : public UseCaseWithParams<Unit, QueryParamsStats>
{
public:
    explicit SendSoundStatistics(std::shared_ptr<SoundRepository> repository);
    QCoro::Task<VoidOutcome> call(QueryParamsStats params) override;

private:
    std::shared_ptr<SoundRepository> m_repository;
};
