#pragma once

#include "core/platform/usecase.h"

#include <QStringList>
#include <memory>

class SoundRepository;

// All file titles, for the autocomplete of the file-name search.
class GetSoundsTitles : public UseCase<QStringList>
{
public:
    explicit GetSoundsTitles(std::shared_ptr<SoundRepository> repository);
    QCoro::Task<Outcome<QStringList>> call() override;

private:
    std::shared_ptr<SoundRepository> m_repository;
};
