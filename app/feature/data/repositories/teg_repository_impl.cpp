/*
 * Fetches tag suggestions, super tags, tags, moods and genres from one remote data source and
 * returns each list as an Outcome. All five methods start the call, then pass the operation to
 * mapFailures under WithNoFound. The three tag queries take a locale and hand it on; moods and
 * genres take none.
 */
#include "feature/data/repositories/teg_repository_impl.h"

#include "core/error/failure_mapping.h"
#include "feature/data/datasourses/teg_remote_data_sourse.h"

TegRepositoryImpl::TegRepositoryImpl(std::shared_ptr<TegRemoteDataSourse> remote)
    : m_remote(std::move(remote))
{
}

QCoro::Task<Outcome<QList<TagSuggestionEntity>>> TegRepositoryImpl::suggestTags(QString text,
                                                                                QLocale locale)
{
    // The text goes on as given: it is neither trimmed nor checked for being empty.
    auto operation = m_remote->suggestTags(std::move(text), std::move(locale));
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> TegRepositoryImpl::getSuperTags(QLocale locale)
{
    auto operation = m_remote->getSuperTags(std::move(locale));
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<TagsSoundsEntity>>> TegRepositoryImpl::getCountTegs(QLocale locale)
{
    auto operation = m_remote->getCountTegs(std::move(locale));
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<MoodsSoundsEntity>>> TegRepositoryImpl::getCountMoods()
{
    auto operation = m_remote->getCountMoods();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}

QCoro::Task<Outcome<QList<GenreSoundsEntity>>> TegRepositoryImpl::getGenres()
{
    auto operation = m_remote->getGenres();
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}
