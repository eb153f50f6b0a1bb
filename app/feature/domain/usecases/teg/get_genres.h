/*
 * Declares a parameterless use case that resolves to a list of genre entities or a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/genre_sounds_entity.h"

#include <QList>
#include <QLocale>
#include <memory>

// The pointer member needs just this; the .cpp includes the full type.
class TegRepository;

// The genres with their track counts.
class GetGenres : public UseCase<QList<GenreSoundsEntity>>
{
public:
    explicit GetGenres(std::shared_ptr<TegRepository> repository);
    QCoro::Task<Outcome<QList<GenreSoundsEntity>>> call() override;

private:
    std::shared_ptr<TegRepository> m_repository;
};
