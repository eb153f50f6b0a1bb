/*
 * Declares a repository of list queries about tags, moods and genres over one remote data source.
 */
#pragma once

#include "feature/domain/repositories/teg_repository.h"

#include <memory>

/* The full type is needed only where its methods are called, so the source file includes it. */
class TegRemoteDataSourse;

class TegRepositoryImpl : public TegRepository
{
public:
    explicit TegRepositoryImpl(std::shared_ptr<TegRemoteDataSourse> remote);

    QCoro::Task<Outcome<QList<TagSuggestionEntity>>> suggestTags(QString text,
                                                                 QLocale locale) override;
    QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> getSuperTags(QLocale locale) override;
    QCoro::Task<Outcome<QList<TagsSoundsEntity>>> getCountTegs(QLocale locale) override;
    /* Takes no locale, unlike the tag queries above. */
    QCoro::Task<Outcome<QList<MoodsSoundsEntity>>> getCountMoods() override;
    QCoro::Task<Outcome<QList<GenreSoundsEntity>>> getGenres() override;

private:
    std::shared_ptr<TegRemoteDataSourse> m_remote;
};
