/*
 * Hands the statistic to the sound repository and returns its outcome, leaving the kind
 * uninterpreted here.
 */
#include "feature/domain/usecases/sound/send_sound_statistics.h"

#include "feature/domain/repositories/sound_repository.h"

SendSoundStatistics::SendSoundStatistics(std::shared_ptr<SoundRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<VoidOutcome> SendSoundStatistics::call(QueryParamsStats params)
{
    auto operation = m_repository->sendSoundStatistics(std::move(params));
    // Awaited, so the caller learns of a failed report.
    co_return co_await std::move(operation);
}
